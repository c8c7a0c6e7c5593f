#pragma once
// Registering the kinds of notification the application wants to show. The
// system keeps what was asked for; nothing is delivered here.
#include <string>
#include <vector>

namespace pf {

enum UserNotificationType : unsigned {
    kUserNotificationNone = 0,
    kUserNotificationBadge = 1u << 0,
    kUserNotificationSound = 1u << 1,
    kUserNotificationAlert = 1u << 2,
};

class NotificationRegistration {
  public:
    // Whether the system offers registering user-notification settings
    // (older systems only register for remote notifications). True unless a
    // test plays an older system.
    static bool supportsUserNotificationSettings();
    static void setSupportsUserNotificationSettings(bool on);

    static void registerUserNotificationSettings(unsigned types,
                                                 std::vector<std::string> categories);
    static void registerForRemoteNotificationTypes(unsigned types);

    struct Registration {
        enum class Kind { UserNotificationSettings, RemoteNotifications };
        Kind kind = Kind::UserNotificationSettings;
        unsigned types = 0;
        std::vector<std::string> categories;
    };
    // Every registration since the last reset, oldest first.
    static std::vector<Registration> registrations();
    // No registrations, and the settings are offered again.
    static void reset();
};

}  // namespace pf
