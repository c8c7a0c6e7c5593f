#pragma once
// Location services: a manager that reports the device's position to its
// delegate, and reverse geocoding of a position into placemarks. There is
// no positioning hardware here: what the device finds, whether the person
// allows access, and what the geocoder answers are scripted through
// LocationServices (by tests and the demo). Everything runs on the main
// thread; answers arrive on the main queue, never inside the call that
// asked for them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pf {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

struct Location {
    Coordinate coordinate;
    // Metres; negative when the position is not valid.
    double horizontalAccuracy = 5;
    friend bool operator==(const Location&, const Location&) = default;
};

// Metres between two coordinates on the earth's surface (great circle).
double distanceBetween(const Coordinate& a, const Coordinate& b);
bool isValidCoordinate(const Coordinate& c);

enum class LocationAuthorizationStatus { NotDetermined, Restricted, Denied, Always, WhenInUse };

// Error codes of the manager's failures.
inline constexpr int kLocationErrorLocationUnknown = 0;  // no position could be found
inline constexpr int kLocationErrorDenied = 1;           // the person refused access
inline constexpr int kLocationErrorNetwork = 2;          // geocoding could not reach its service

// Desired accuracies (metres; the negative ones are the platform's own steps).
inline constexpr double kLocationAccuracyBestForNavigation = -2;
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyHundredMeters = 100;
inline constexpr double kDistanceFilterNone = -1;

class LocationManager;

// Optional operations; the defaults ignore the event.
class LocationManagerDelegate {
  public:
    virtual ~LocationManagerDelegate() = default;
    // A new position; `oldLocation` is the one reported before by this
    // manager, if any.
    virtual void locationManagerDidUpdateToLocation(
        LocationManager&, const Location& /*newLocation*/,
        const std::optional<Location>& /*oldLocation*/) {}
    virtual void locationManagerDidFailWithError(LocationManager&, int /*errorCode*/) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
  public:
    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // Not owned.
    void setDelegate(std::weak_ptr<LocationManagerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }

    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }
    double distanceFilter() const { return distanceFilter_; }
    void setDistanceFilter(double metres) { distanceFilter_ = metres; }

    // Asks the person once (while the status is not determined); the
    // scripted answer decides.
    void requestAlwaysAuthorization();
    void requestWhenInUseAuthorization();
    static LocationAuthorizationStatus authorizationStatus();

    // Starts reporting: with access refused, the delegate hears
    // kLocationErrorDenied; else the device's position when it has one, or
    // kLocationErrorLocationUnknown. While updates run, every later position
    // the device moves to is reported too. Must be called on a manager held
    // by a shared_ptr.
    void startUpdatingLocation();
    // No report reaches the delegate after this, also none already queued.
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return updating_; }
    std::optional<Location> location() const { return last_; }

    // Reports the device's current state to the delegate, when the updates
    // of run `run` still go on (reports are queued with the run they
    // belong to; each start and stop begins a new one).
    void deliver(unsigned run);
    unsigned currentRun() const { return run_; }

  private:
    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kLocationAccuracyBest;
    double distanceFilter_ = kDistanceFilterNone;
    bool updating_ = false;
    // Counts starts and stops.
    unsigned run_ = 0;
    std::optional<Location> last_;
};

// One answer of reverse geocoding: the address as a dictionary with the
// platform's keys ("Country", "State", "City", "SubLocality", "Street",
// "Name", ...).
struct Placemark {
    Location location;
    nlohmann::json addressDictionary = nlohmann::json::object();
};

class Geocoder : public std::enable_shared_from_this<Geocoder> {
  public:
    // The placemarks found (possibly none), or an error code.
    using Completion = std::function<void(const std::vector<Placemark>&, std::optional<int>)>;

    // Answers on the main queue with what LocationServices scripts; the
    // geocoder keeps itself alive until it has answered.
    void reverseGeocodeLocation(const Location& location, Completion completion);
    bool isGeocoding() const { return pending_ > 0; }

  private:
    int pending_ = 0;
};

// The placemarks of a geocoding service's answer ({"placemarks": [{"latitude",
// "longitude", "address": {...}}, ...]}); places without a valid position
// are left out. None when the bytes are no such answer.
std::optional<std::vector<Placemark>> placemarksFromAnswer(std::string_view body);

// What the device and the outside services answer. Starts as: access
// allowed when asked, no position, no placemarks.
class LocationServices {
  public:
    // The person's answer when asked for access.
    static void setAuthorizationAnswer(bool allow);
    // Sets the status directly (as the person would in the settings).
    static void setAuthorizationStatus(LocationAuthorizationStatus status);
    // The device's position, or none when it cannot find one. Running
    // managers hear of a new position at once.
    static void setCurrentLocation(std::optional<Location> location);
    static std::optional<Location> currentLocation();
    // A failure the device reports instead of a position (none: report the
    // position, or kLocationErrorLocationUnknown without one).
    static void setFailure(std::optional<int> errorCode);
    // What reverse geocoding answers, for any position.
    static void setPlacemarks(std::vector<Placemark> placemarks);
    static void setGeocodeError(std::optional<int> errorCode);
    // How many reverse geocodings were asked for.
    static int geocodeRequests();
    // The surroundings' service at `baseAddress` (the sandbox's geocoder):
    // reverse geocoding asks it (GET /reverse?latitude=..&longitude=..)
    // in place of the scripted answer, and the device moves to the position
    // it gives (GET /position), fetched on a global queue. None: scripted
    // answers again.
    static void useService(std::optional<std::string> baseAddress);
    // Back to the start state.
    static void reset();
};

}  // namespace pf
