/*
 * Fills one reusable notification with the given text and payload and hands it to the platform for
 * immediate presentation. The mutex is held from the first field to the hand-over, so two posting
 * threads cannot mix their fields.
 */
#include "messaging/kit/entry/qv_local_notification.h"

#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/date_format.h"

QVLocalNotification& QVLocalNotification::defaultCenter() {
    static auto* center = new QVLocalNotification;
    return *center;
}

void QVLocalNotification::postLocalNotification(const std::string& text,
                                                const nlohmann::json& userInfo) {
    std::lock_guard hold(mu_);
    // The object survives between posts, so a field not written again below would carry over the
    // previous message's value.
    if (!localNotification_) localNotification_.emplace();
    pf::LocalNotification& n = *localNotification_;
    n.timeZone = pf::defaultTimeZoneId();
    n.repeatInterval = pf::LocalNotificationRepeat::Day;
    n.alertAction = QVKitLocalizedString("LocalNotificationShow");
    n.alertBody = text;
    n.fireDate = pf::nowSecondsSince1970();
    n.userInfo = userInfo;
    n.soundName = pf::kLocalNotificationDefaultSound;
    pf::LocalNotifications::presentLocalNotificationNow(n);
}
