/*
 * Records in process memory which notification kinds were asked for. Both register calls append to
 * one shared list, which is read back as a copy, and neither consults the settings flag. One mutex
 * guards the list and the flag.
 */
#include "platform/device/notification_registration.h"

#include <mutex>

namespace pf {

namespace {

struct RegistrationState {
    std::mutex mu;
    bool supportsSettings = true;
    std::vector<NotificationRegistration::Registration> registrations;
};

// Hands out the state unlocked: take mu before touching the other fields. The mutex is not
// recursive, so a method holding it must not call another that locks it.
RegistrationState& registrationState() {
    // Never deleted, so calls made during static destruction still find a live mutex.
    static auto* s = new RegistrationState;
    return *s;
}

}  // namespace

bool NotificationRegistration::supportsUserNotificationSettings() {
    std::lock_guard g(registrationState().mu);
    return registrationState().supportsSettings;
}

void NotificationRegistration::setSupportsUserNotificationSettings(bool on) {
    std::lock_guard g(registrationState().mu);
    registrationState().supportsSettings = on;
}

void NotificationRegistration::registerUserNotificationSettings(
    unsigned types, std::vector<std::string> categories) {
    std::lock_guard g(registrationState().mu);
    registrationState().registrations.push_back(
        {Registration::Kind::UserNotificationSettings, types, std::move(categories)});
}

void NotificationRegistration::registerForRemoteNotificationTypes(unsigned types) {
    std::lock_guard g(registrationState().mu);
    // The mask is stored unchecked: badge with alert is 1 | 4 = 5.
    registrationState().registrations.push_back(
        {Registration::Kind::RemoteNotifications, types, {}});
}

std::vector<NotificationRegistration::Registration> NotificationRegistration::registrations() {
    std::lock_guard g(registrationState().mu);
    // The copy is complete before the guard unlocks, so later registrations or a reset leave the
    // caller's list alone.
    return registrationState().registrations;
}

void NotificationRegistration::reset() {
    std::lock_guard g(registrationState().mu);
    registrationState().registrations.clear();
    registrationState().supportsSettings = true;
}

}  // namespace pf
