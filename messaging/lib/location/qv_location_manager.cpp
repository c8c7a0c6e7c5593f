/*
 * Plays the part of the phone's location services: a scripted device holds the permission, the
 * prepared answer and the position, and the managers it makes pass them on to their delegates.
 * Changes are stored under the device's mutex, which is released before forEachManager reaches the
 * managers; these queue the delegate calls on the main queue. The device knows its managers weakly
 * while each manager holds the device strongly, so neither keeps the other alive in a cycle.
 * Positions and failures count only for the run of updates they were queued in; permission changes
 * reach stopped managers too.
 */
#include "messaging/lib/location/qv_location_manager.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/date_format.h"
#include "platform/foundation/dispatch.h"

namespace {

QVLocation fixAt(const QVLocationCoordinate& coordinate) {
    QVLocation location = QVLocation::initWithLatitude(coordinate.latitude, coordinate.longitude);
    location.horizontalAccuracy = 5;
    return location;
}

}  // namespace

class QVScriptedLocationDevice::Manager : public QVLocationManager,
                                          public std::enable_shared_from_this<Manager> {
  public:
    explicit Manager(std::shared_ptr<QVScriptedLocationDevice> device)
        : device_(std::move(device)) {}

    void setDelegate(std::weak_ptr<QVLocationManagerDelegate> delegate) override {
        std::lock_guard g(mu_);
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<QVLocationManagerDelegate> delegate() const {
        std::lock_guard g(mu_);
        return delegate_.lock();
    }
    void setDesiredAccuracy(double) override {}
    void setDistanceFilter(double) override {}
    QVLocationAuthorizationStatus authorizationStatus() const override {
        return device_->authorizationStatus();
    }
    void requestWhenInUseAuthorization() override { device_->requestAuthorization(); }

    void startUpdatingLocation() override {
        // Each start and each stop takes a new run number, which puts the blocks queued before it
        // out of date.
        unsigned run = ++run_;
        updating_ = true;
        auto status = device_->authorizationStatus();
        if (status == QVLocationAuthorizationStatus::Restricted ||
            status == QVLocationAuthorizationStatus::Denied) {
            report(run, [](Manager& m, QVLocationManagerDelegate& d) {
                d.locationManagerDidFailWithError(m, "access to location services is denied");
            });
            return;
        }
        std::optional<QVLocationCoordinate> at;
        {
            std::lock_guard g(device_->mu_);
            at = device_->location_;
        }
        // A position set before the start is reported without waiting for the next setLocation.
        if (at) reportLocation(*at);
    }
    void stopUpdatingLocation() override {
        ++run_;
        updating_ = false;
    }
    bool isUpdating() const { return updating_; }

    void reportLocation(const QVLocationCoordinate& at) {
        report(run_, [at](Manager& m, QVLocationManagerDelegate& d) {
            // The fix is built when the block runs, not when it is queued, so that its time is
            // that of the report.
            d.locationManagerDidUpdateLocations(m, {fixAt(at)});
        });
    }
    void reportFailure(const std::string& description) {
        report(run_, [description](Manager& m, QVLocationManagerDelegate& d) {
            d.locationManagerDidFailWithError(m, description);
        });
    }
    // Reports of an earlier run (before a stop) are dropped.
    void report(unsigned run, std::function<void(Manager&, QVLocationManagerDelegate&)> call) {
        pf::mainQueue().async([weak = weak_from_this(), run, call = std::move(call)] {
            auto self = weak.lock();
            // Both tests are needed. A block queued in run 1 is dropped after a stop (run 2) and
            // also after a restart (run 3), when updating_ is true again. A report made after the
            // stop carries the current number 2 and is held back by updating_.
            if (!self || !self->updating_ || self->run_ != run) return;
            if (auto d = self->delegate()) call(*self, *d);
        });
    }
    void reportStatus(QVLocationAuthorizationStatus status) {
        // No run or updating test here: a delegate may wait for the permission answer before it
        // starts updates, so a stopped manager has to pass it on.
        pf::mainQueue().async([weak = weak_from_this(), status] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate())
                d->locationManagerDidChangeAuthorizationStatus(*self, status);
        });
    }

  private:
    std::shared_ptr<QVScriptedLocationDevice> device_;
    mutable std::mutex mu_;
    std::weak_ptr<QVLocationManagerDelegate> delegate_;
    std::atomic<bool> updating_{false};
    std::atomic<unsigned> run_{0};
};

std::shared_ptr<QVScriptedLocationDevice> QVScriptedLocationDevice::create() {
    return std::make_shared<QVScriptedLocationDevice>();
}

const std::shared_ptr<QVScriptedLocationDevice>& QVScriptedLocationDevice::shared() {
    // Allocated once and never freed, so the device still exists for code that runs while static
    // objects are destroyed at exit.
    static const auto* device = new std::shared_ptr<QVScriptedLocationDevice>(create());
    return *device;
}

std::shared_ptr<QVLocationManager> QVScriptedLocationDevice::makeLocationManager() {
    auto manager = std::make_shared<Manager>(shared_from_this());
    std::lock_guard g(mu_);
    std::erase_if(managers_, [](const std::weak_ptr<Manager>& m) { return m.expired(); });
    managers_.push_back(manager);
    return manager;
}

QVLocationManagerFactory QVScriptedLocationDevice::factory() {
    return [device = shared_from_this()] { return device->makeLocationManager(); };
}

QVLocationAuthorizationStatus QVScriptedLocationDevice::authorizationStatus() const {
    std::lock_guard g(mu_);
    return status_;
}

void QVScriptedLocationDevice::setAuthorizationStatus(QVLocationAuthorizationStatus status) {
    {
        std::lock_guard g(mu_);
        status_ = status;
    }
    forEachManager(false, [status](Manager& m) { m.reportStatus(status); });
}

void QVScriptedLocationDevice::setAuthorizationAnswer(bool allow) {
    std::lock_guard g(mu_);
    allow_ = allow;
}

void QVScriptedLocationDevice::requestAuthorization() {
    QVLocationAuthorizationStatus status;
    {
        std::lock_guard g(mu_);
        // Once the status holds an answer, a further request changes nothing and reports nothing.
        if (status_ != QVLocationAuthorizationStatus::NotDetermined) return;
        status = allow_ ? QVLocationAuthorizationStatus::AuthorizedWhenInUse
                        : QVLocationAuthorizationStatus::Denied;
    }
    // Called after the block has released mu_, because setAuthorizationStatus locks it again and a
    // std::mutex cannot be locked twice by one thread.
    setAuthorizationStatus(status);
}

void QVScriptedLocationDevice::setLocation(std::optional<QVLocationCoordinate> coordinate) {
    {
        std::lock_guard g(mu_);
        location_ = coordinate;
    }
    if (coordinate) {
        forEachManager(true, [at = *coordinate](Manager& m) { m.reportLocation(at); });
    }
}

void QVScriptedLocationDevice::failWithError(const std::string& description) {
    forEachManager(true, [description](Manager& m) { m.reportFailure(description); });
}

int QVScriptedLocationDevice::updatingManagers() const {
    std::lock_guard g(mu_);
    return static_cast<int>(std::count_if(managers_.begin(), managers_.end(), [](const auto& w) {
        auto m = w.lock();
        return m && m->isUpdating();
    }));
}

void QVScriptedLocationDevice::forEachManager(bool updatingOnly,
                                              const std::function<void(Manager&)>& report) {
    // Strong pointers are gathered under mu_ and used after its release, so no manager dies during
    // its report and `report` may call back into the device. It runs on the caller's thread; the
    // hop to the main queue happens inside the manager.
    std::vector<std::shared_ptr<Manager>> managers;
    {
        std::lock_guard g(mu_);
        for (const auto& w : managers_) {
            if (auto m = w.lock()) managers.push_back(std::move(m));
        }
    }
    for (const auto& m : managers) {
        if (!updatingOnly || m->isUpdating()) report(*m);
    }
}
