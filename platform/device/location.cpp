/*
 * Plays the part of positioning hardware and a geocoder from one shared, mutex-guarded state,
 * which the scripting calls fill and the managers and geocoders read. Position reports are queued
 * on the main queue and read the state only on arrival, while a geocoding request copies its
 * scripted answer at the time of the call. With a service set, requests are fetched on a global
 * queue and their results return to the main queue.
 */
#include "platform/device/location.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/json_reading.h"
#include "platform/foundation/url_fetch.h"

namespace pf {

namespace {

constexpr double kEarthRadius = 6371000;
constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) {
    return degrees * kPi / 180;
}

}  // namespace

// Haversine formula. One degree along a meridian gives about 111195 metres. Longitudes either side
// of 180 need no special case: 179 and -179 differ by 358 degrees, and the squared sine of half
// that, 179, equals that of 1 degree.
double distanceBetween(const Coordinate& a, const Coordinate& b) {
    double dLat = radians(b.latitude - a.latitude), dLon = radians(b.longitude - a.longitude);
    double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(radians(a.latitude)) * std::cos(radians(b.latitude)) * std::sin(dLon / 2) *
                   std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points, where asin would return NaN;
    // the clamp prevents it.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

bool isValidCoordinate(const Coordinate& c) {
    return c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180;
}

namespace {

struct State {
    bool allowWhenAsked = true;
    LocationAuthorizationStatus status = LocationAuthorizationStatus::NotDetermined;
    std::optional<Location> location;
    std::optional<int> failure;
    std::vector<Placemark> placemarks;
    std::optional<int> geocodeError;
    int geocodeRequests = 0;
    // The surroundings' service, when one answers in place of the script.
    std::optional<std::string> service;
    // Managers whose updates run.
    std::vector<std::weak_ptr<LocationManager>> running;
};

std::mutex gMu;

// Callers hold gMu for as long as they use the reference. The object is never freed, so work still
// running on a queue at exit finds it intact.
State& state() {
    static auto* s = new State;
    return *s;
}

std::optional<Coordinate> coordinateOf(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto lat = j.find("latitude"), lon = j.find("longitude");
    if (lat == j.end() || lon == j.end() || !lat->is_number() || !lon->is_number())
        return std::nullopt;
    Coordinate c{lat->get<double>(), lon->get<double>()};
    if (!isValidCoordinate(c)) return std::nullopt;
    return c;
}

std::string withoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

bool allowed(LocationAuthorizationStatus s) {
    return s == LocationAuthorizationStatus::Always || s == LocationAuthorizationStatus::WhenInUse;
}

// A status already settled stays as it is: after WhenInUse is granted, asking for Always changes
// nothing, nor does asking again after a refusal.
void askOnce(LocationAuthorizationStatus granted) {
    std::lock_guard g(gMu);
    State& s = state();
    if (s.status != LocationAuthorizationStatus::NotDetermined) return;
    s.status = s.allowWhenAsked ? granted : LocationAuthorizationStatus::Denied;
}

// Queues a report to `manager` for the run that is current now.
void queueReport(const std::shared_ptr<LocationManager>& manager) {
    std::weak_ptr<LocationManager> weak = manager;
    DispatchQueue::main().async([weak, run = manager->currentRun()] {
        if (auto m = weak.lock()) m->deliver(run);
    });
}

}  // namespace

LocationManager::LocationManager() = default;

LocationManager::~LocationManager() = default;

void LocationManager::requestAlwaysAuthorization() {
    askOnce(LocationAuthorizationStatus::Always);
}

void LocationManager::requestWhenInUseAuthorization() {
    askOnce(LocationAuthorizationStatus::WhenInUse);
}

LocationAuthorizationStatus LocationManager::authorizationStatus() {
    std::lock_guard g(gMu);
    return state().status;
}

void LocationManager::startUpdatingLocation() {
    if (updating_) return;
    updating_ = true;
    // The number tells apart runs that updating_ alone cannot: start makes it 1, stop 2, start 3,
    // so a report still queued from run 1 is dropped though updates are on again.
    ++run_;
    auto self = shared_from_this();
    {
        std::lock_guard g(gMu);
        state().running.push_back(self);
    }
    queueReport(self);
}

void LocationManager::stopUpdatingLocation() {
    if (!updating_) return;
    updating_ = false;
    ++run_;
    std::lock_guard g(gMu);
    auto& running = state().running;
    // Also sweeps out managers destroyed while updating, since the destructor does not take them
    // off the list.
    std::erase_if(running, [this](const std::weak_ptr<LocationManager>& w) {
        auto m = w.lock();
        return !m || m.get() == this;
    });
}

void LocationManager::deliver(unsigned run) {
    if (!updating_ || run != run_) return;
    LocationAuthorizationStatus status;
    std::optional<Location> location;
    std::optional<int> failure;
    {
        // Copied out under the lock, which must be free again before the delegate runs: a delegate
        // that calls stopUpdatingLocation would otherwise lock the non-recursive gMu a second time
        // on the same thread.
        std::lock_guard g(gMu);
        status = state().status;
        location = state().location;
        failure = state().failure;
    }
    auto d = delegate_.lock();
    // Without a delegate the report is lost, as it would be on the phone.
    if (!allowed(status)) {
        if (d) d->locationManagerDidFailWithError(*this, kLocationErrorDenied);
        return;
    }
    if (failure || !location) {
        if (d)
            d->locationManagerDidFailWithError(*this,
                                               failure.value_or(kLocationErrorLocationUnknown));
        return;
    }
    std::optional<Location> old = last_;
    // Set before the call so that location() inside the delegate already gives the new position.
    // It outlives a stop, so the first position reported in the next run comes with it as the old
    // one.
    last_ = location;
    if (d) d->locationManagerDidUpdateToLocation(*this, *location, old);
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
    std::vector<Placemark> placemarks;
    std::optional<int> error;
    std::optional<std::string> service;
    {
        std::lock_guard g(gMu);
        State& s = state();
        ++s.geocodeRequests;
        service = s.service;
        error = s.geocodeError;
        if (!error) placemarks = s.placemarks;
    }
    ++pending_;
    auto self = shared_from_this();
    auto answer = [self, completion = std::move(completion)](const std::vector<Placemark>& found,
                                                             std::optional<int> failed) {
        // Counted down before the completion runs, so isGeocoding() is already false inside it
        // unless other requests wait. The captured self keeps the geocoder alive until then.
        --self->pending_;
        if (completion) completion(found, failed);
    };
    if (service) {
        char query[96];
        std::snprintf(query, sizeof query, "/reverse?latitude=%.6f&longitude=%.6f",
                      location.coordinate.latitude, location.coordinate.longitude);
        std::string url = *service + query;
        // The answer, with what it holds, goes back whole to the main thread.
        DispatchQueue::global().async([url, answer = std::move(answer)]() mutable {
            FetchedURL fetched = fetchURL(url);
            std::optional<std::vector<Placemark>> found;
            if (fetched.ok) found = placemarksFromAnswer(fetched.body);
            DispatchQueue::main().async([found = std::move(found), answer = std::move(answer)] {
                if (found) {
                    answer(*found, std::nullopt);
                } else {
                    answer({}, kLocationErrorNetwork);
                }
            });
        });
        return;
    }
    // Scripted placemarks take the position asked about; those from the service keep the
    // coordinates it sent.
    for (Placemark& p : placemarks) p.location = location;
    DispatchQueue::main().async(
        [placemarks = std::move(placemarks), error, answer] { answer(placemarks, error); });
}

// An empty list is a valid answer with nothing found, distinct from nullopt, which
// reverseGeocodeLocation reports as kLocationErrorNetwork.
std::optional<std::vector<Placemark>> placemarksFromAnswer(std::string_view body) {
    nlohmann::json reply = parseJSONBounded(body);
    if (!reply.is_object()) return std::nullopt;
    auto list = reply.find("placemarks");
    if (list == reply.end() || !list->is_array()) return std::nullopt;
    std::vector<Placemark> out;
    for (const auto& j : *list) {
        auto at = coordinateOf(j);
        if (!at) continue;
        Placemark p;
        p.location.coordinate = *at;
        // Only texts are an address's entries.
        if (auto address = j.find("address"); address != j.end() && address->is_object()) {
            for (const auto& [key, value] : address->items()) {
                if (value.is_string()) p.addressDictionary[key] = value;
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

void LocationServices::setAuthorizationAnswer(bool allow) {
    std::lock_guard g(gMu);
    state().allowWhenAsked = allow;
}

void LocationServices::setAuthorizationStatus(LocationAuthorizationStatus status) {
    std::lock_guard g(gMu);
    state().status = status;
}

void LocationServices::setCurrentLocation(std::optional<Location> location) {
    // Strong references gathered under the lock keep the managers alive while reports are queued
    // after it is released. Since deliver reads the position on arrival, moving to A and then B
    // before the main queue runs gives two reports of B, the second with B as the old position
    // too.
    std::vector<std::shared_ptr<LocationManager>> running;
    {
        std::lock_guard g(gMu);
        State& s = state();
        s.location = location;
        for (auto& w : s.running) {
            if (auto m = w.lock()) running.push_back(std::move(m));
        }
    }
    if (!location) return;
    for (auto& m : running) queueReport(m);
}

std::optional<Location> LocationServices::currentLocation() {
    std::lock_guard g(gMu);
    return state().location;
}

void LocationServices::setFailure(std::optional<int> errorCode) {
    std::lock_guard g(gMu);
    state().failure = errorCode;
}

void LocationServices::setPlacemarks(std::vector<Placemark> placemarks) {
    std::lock_guard g(gMu);
    state().placemarks = std::move(placemarks);
}

void LocationServices::setGeocodeError(std::optional<int> errorCode) {
    std::lock_guard g(gMu);
    state().geocodeError = errorCode;
}

int LocationServices::geocodeRequests() {
    std::lock_guard g(gMu);
    return state().geocodeRequests;
}

void LocationServices::useService(std::optional<std::string> baseAddress) {
    if (baseAddress) baseAddress = withoutTrailingSlash(*baseAddress);
    {
        std::lock_guard g(gMu);
        state().service = baseAddress;
    }
    if (!baseAddress) return;
    DispatchQueue::global().async([url = *baseAddress + "/position"] {
        FetchedURL fetched = fetchURL(url);
        auto at = fetched.ok ? coordinateOf(parseJSONBounded(fetched.body)) : std::nullopt;
        // Without a usable answer the device keeps the position it had.
        if (!at) return;
        DispatchQueue::main().async([at] { setCurrentLocation(Location{*at}); });
    });
}

void LocationServices::reset() {
    std::lock_guard g(gMu);
    // Replaces the whole state at once, also dropping the service and the list of running
    // managers.
    state() = State{};
}

}  // namespace pf
