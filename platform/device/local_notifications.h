#pragma once
// Local notifications: alerts the application asks the system to post at a
// given moment, while it runs or not. The system keeps what was scheduled
// until it is cancelled; posting happens outside the program here, so the
// scheduled list is all there is to read. Safe from any thread.
#include <mutex>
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

class LocalNotifications {
  public:
    // Adds one notification; an equal one scheduled before stays as well,
    // unless both carry the same identifier: then the new one replaces it.
    static void scheduleLocalNotification(LocalNotification notification) {
        Store& s = store();
        std::lock_guard lk(s.mu);
        if (!notification.identifier.empty()) {
            std::erase_if(s.scheduled, [&](const LocalNotification& n) {
                return n.identifier == notification.identifier;
            });
        }
        s.scheduled.push_back(std::move(notification));
    }
    // Withdraws the pending notification with that identifier; false when
    // none is pending.
    static bool cancelLocalNotification(const std::string& identifier) {
        if (identifier.empty()) return false;
        Store& s = store();
        std::lock_guard lk(s.mu);
        return std::erase_if(s.scheduled, [&](const LocalNotification& n) {
                   return n.identifier == identifier;
               }) > 0;
    }
    // Every notification scheduled and not cancelled, oldest first.
    static std::vector<LocalNotification> scheduledLocalNotifications() {
        Store& s = store();
        std::lock_guard lk(s.mu);
        return s.scheduled;
    }
    static void cancelAllLocalNotifications() {
        Store& s = store();
        std::lock_guard lk(s.mu);
        s.scheduled.clear();
    }
    // Nothing scheduled (tests).
    static void reset() { cancelAllLocalNotifications(); }

  private:
    struct Store {
        std::mutex mu;
        std::vector<LocalNotification> scheduled;
    };
    static Store& store() {
        static Store s;
        return s;
    }
};

}  // namespace pf
