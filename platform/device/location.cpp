#include "platform/device/location.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/dispatch.h"

namespace pf {

namespace {

struct State {
    bool allowWhenAsked = true;
    LocationAuthorizationStatus status = LocationAuthorizationStatus::NotDetermined;
    std::optional<Location> location;
    std::optional<int> failure;
    std::vector<Placemark> placemarks;
    std::optional<int> geocodeError;
    int geocodeRequests = 0;
    // Managers whose updates run.
    std::vector<std::weak_ptr<LocationManager>> running;
};

std::mutex gMu;

State& state() {
    static auto* s = new State;
    return *s;
}

bool allowed(LocationAuthorizationStatus s) {
    return s == LocationAuthorizationStatus::Always || s == LocationAuthorizationStatus::WhenInUse;
}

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
    last_ = location;
    if (d) d->locationManagerDidUpdateToLocation(*this, *location, old);
}

void Geocoder::reverseGeocodeLocation(const Location& location, Completion completion) {
    std::vector<Placemark> placemarks;
    std::optional<int> error;
    {
        std::lock_guard g(gMu);
        State& s = state();
        ++s.geocodeRequests;
        error = s.geocodeError;
        if (!error) placemarks = s.placemarks;
    }
    for (Placemark& p : placemarks) p.location = location;
    ++pending_;
    auto self = shared_from_this();
    DispatchQueue::main().async(
        [self, placemarks = std::move(placemarks), error, completion = std::move(completion)] {
            --self->pending_;
            if (completion) completion(placemarks, error);
        });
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

void LocationServices::reset() {
    std::lock_guard g(gMu);
    state() = State{};
}

}  // namespace pf
