#pragma once
// Local notifications: alerts the application asks the system to post at a
// given moment, while it runs or not, or to present at once. The system keeps
// what was scheduled until it falls due or is cancelled, in a file under the
// program's home, so a later launch finds what an earlier one scheduled.
//
// Once a firing handler is set (the program does this at launch), a
// notification fires on the main queue when the platform clock reaches its
// fire date; a notification that fell due while no program ran counts as
// delivered while closed and does not fire. Safe from any thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pf {

// The sound name that asks for the system's own notification sound.
inline constexpr const char* kLocalNotificationDefaultSound = "default";

enum class LocalNotificationRepeat { None, Minute, Hour, Day, Week, Month, Year };

struct LocalNotification {
    // Names the notification so that it can be replaced or withdrawn; empty
    // for none.
    std::string identifier;
    // Seconds since 1970; none posts at once.
    std::optional<double> fireDate;
    // The zone the fire date is read in (empty: the moment as given).
    std::string timeZone;
    std::optional<std::string> alertBody;
    // The title of the button that opens the application.
    std::optional<std::string> alertAction;
    std::optional<std::string> soundName;
    // Null when there is none.
    nlohmann::json userInfo;
    int applicationIconBadgeNumber = 0;
    LocalNotificationRepeat repeatInterval = LocalNotificationRepeat::None;

    friend bool operator==(const LocalNotification&, const LocalNotification&) = default;
};

// The stored form of a list of notifications, and back. Reading skips
// entries it cannot make sense of; bytes that are no such list give none.
std::string encodeLocalNotifications(const std::vector<LocalNotification>& list);
std::vector<LocalNotification> decodeLocalNotifications(std::string_view stored);

class LocalNotifications {
  public:
    // Runs on the main thread with each notification that falls due or is
    // presented, in fire-date order.
    using FiringHandler = std::function<void(const LocalNotification&)>;

    // Adds one notification; an equal one scheduled before stays as well,
    // unless both carry the same identifier: then the new one replaces it.
    static void scheduleLocalNotification(LocalNotification notification);
    // Withdraws the pending notification with that identifier; false when
    // none is pending.
    static bool cancelLocalNotification(const std::string& identifier);
    // Every notification scheduled, not cancelled and not yet due, oldest
    // first.
    static std::vector<LocalNotification> scheduledLocalNotifications();
    static void cancelAllLocalNotifications();
    // Shows one notification now, whatever its fire date.
    static void presentLocalNotificationNow(LocalNotification notification);
    // Every notification presented, oldest first.
    static std::vector<LocalNotification> presentedLocalNotifications();
    // Scheduled notifications that fired while this program ran, in order.
    static std::vector<LocalNotification> firedLocalNotifications();
    // Scheduled notifications whose moment passed while no program ran
    // (found at launch).
    static std::vector<LocalNotification> deliveredWhileClosed();

    // From now on due notifications fire to `handler` (none: nothing fires
    // and nothing is taken off the list). Any thread.
    static void setFiringHandler(FiringHandler handler);

    // Where the list is kept: "Library/LocalNotifications.json" in the home.
    static std::filesystem::path storeFile();

    // Forgets what is in memory, as a new launch would: the next use reads
    // the home's file again (tests; the firing handler stays).
    static void relaunch();
    // Nothing scheduled, presented or fired in memory, no handler; the next
    // use reads the home's file (tests).
    static void reset();
};

}  // namespace pf
