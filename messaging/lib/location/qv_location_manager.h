#pragma once
// What location sharing needs of the phone's location services: a manager
// that, once started, reports the device's positions, failures and changes
// of the person's permission to its delegate. The program plugs the
// platform's services in through a QVLocationManagerFactory; the default is
// a scripted device (QVScriptedLocationDevice), as there is no positioning
// hardware here.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/lib/content/qv_location.h"

// The platform's numbering.
enum class QVLocationAuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

inline constexpr double kQVLocationAccuracyBest = -1;  // metres; the platform's best step
inline constexpr double kQVDistanceFilterNone = -1;

class QVLocationManager;

// Every operation is optional. Calls arrive on the main queue.
class QVLocationManagerDelegate {
  public:
    virtual ~QVLocationManagerDelegate() = default;
    // The newest position is the last one.
    virtual void locationManagerDidUpdateLocations(QVLocationManager&,
                                                   const std::vector<QVLocation>&) {}
    virtual void locationManagerDidFailWithError(QVLocationManager&,
                                                 const std::string& /*description*/) {}
    virtual void locationManagerDidChangeAuthorizationStatus(QVLocationManager&,
                                                             QVLocationAuthorizationStatus) {}
};

class QVLocationManager {
  public:
    virtual ~QVLocationManager() = default;
    // Not owned.
    virtual void setDelegate(std::weak_ptr<QVLocationManagerDelegate> delegate) = 0;
    virtual void setDesiredAccuracy(double metres) = 0;
    virtual void setDistanceFilter(double metres) = 0;
    virtual QVLocationAuthorizationStatus authorizationStatus() const = 0;
    // False where the platform has no such request.
    virtual bool canRequestWhenInUseAuthorization() const { return true; }
    // Asks the person; the answer reaches the delegate as a status change.
    virtual void requestWhenInUseAuthorization() = 0;
    virtual void startUpdatingLocation() = 0;
    // No report reaches the delegate after this.
    virtual void stopUpdatingLocation() = 0;
};

using QVLocationManagerFactory = std::function<std::shared_ptr<QVLocationManager>()>;

// A device whose permission answers, position and failures are set by hand
// (tests, the demo). Its managers report on the main queue, never inside the
// call that caused the report. Starts with permission not determined, access
// granted when asked, and no position.
class QVScriptedLocationDevice : public std::enable_shared_from_this<QVScriptedLocationDevice> {
  public:
    static std::shared_ptr<QVScriptedLocationDevice> create();
    // The device behind the default factory.
    static const std::shared_ptr<QVScriptedLocationDevice>& shared();

    std::shared_ptr<QVLocationManager> makeLocationManager();
    QVLocationManagerFactory factory();

    QVLocationAuthorizationStatus authorizationStatus() const;
    // As the person would change it in the settings: every manager's delegate
    // hears of it.
    void setAuthorizationStatus(QVLocationAuthorizationStatus status);
    // What the person answers when asked while the status is not determined.
    void setAuthorizationAnswer(bool allow);
    // The device's position (each fix is stamped with the time it is
    // reported), or none. Updating managers hear of a new one at once.
    void setLocation(std::optional<QVLocationCoordinate> coordinate);
    // Updating managers hear of a failure with this description.
    void failWithError(const std::string& description);
    // Managers whose updates run now.
    int updatingManagers() const;

  private:
    class Manager;
    friend class Manager;
    // Runs `report` on the main queue for each manager that wants it.
    void forEachManager(bool updatingOnly, const std::function<void(Manager&)>& report);
    void requestAuthorization();

    mutable std::mutex mu_;
    QVLocationAuthorizationStatus status_ = QVLocationAuthorizationStatus::NotDetermined;
    bool allow_ = true;
    std::optional<QVLocationCoordinate> location_;
    std::vector<std::weak_ptr<Manager>> managers_;
};
