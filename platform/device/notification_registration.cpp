#include "platform/device/notification_registration.h"

#include <mutex>

namespace pf {

namespace {

struct State {
    std::mutex mu;
    bool supportsSettings = true;
    std::vector<NotificationRegistration::Registration> registrations;
};

State& state() {
    static auto* s = new State;
    return *s;
}

}  // namespace

bool NotificationRegistration::supportsUserNotificationSettings() {
    std::lock_guard g(state().mu);
    return state().supportsSettings;
}

void NotificationRegistration::setSupportsUserNotificationSettings(bool on) {
    std::lock_guard g(state().mu);
    state().supportsSettings = on;
}

void NotificationRegistration::registerUserNotificationSettings(
    unsigned types, std::vector<std::string> categories) {
    std::lock_guard g(state().mu);
    state().registrations.push_back(
        {Registration::Kind::UserNotificationSettings, types, std::move(categories)});
}

void NotificationRegistration::registerForRemoteNotificationTypes(unsigned types) {
    std::lock_guard g(state().mu);
    state().registrations.push_back({Registration::Kind::RemoteNotifications, types, {}});
}

std::vector<NotificationRegistration::Registration> NotificationRegistration::registrations() {
    std::lock_guard g(state().mu);
    return state().registrations;
}

void NotificationRegistration::reset() {
    std::lock_guard g(state().mu);
    state().registrations.clear();
    state().supportsSettings = true;
}

}  // namespace pf
