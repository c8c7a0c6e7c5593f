#pragma once
// What the phone shows when a local notification falls due while the
// application is not in front: a banner across the top of the screen with
// the application's name and the alert's text, for a few seconds above
// whatever the screen shows. A tap on it brings the application to the
// front and hands the notification on. Main thread.
#include <functional>

#include "platform/device/local_notifications.h"
#include "platform/foundation/clock.h"

namespace pf {

class View;

class LocalNotificationBanner {
  public:
    // How long a banner stays on the platform clock.
    static constexpr Duration kShownFor = seconds(5);

    // Shows `notification` in place of any banner shown; `opened` runs when
    // the person taps it. Nothing shows without a key window.
    static void show(const LocalNotification& notification,
                     std::function<void(const LocalNotification&)> opened);
    // The banner on the screen, if any.
    static View* shown();
    static void dismiss();
};

// What the system does with each local notification from now on when it
// falls due (or is presented): while the application is active, `didReceive`
// hears of it; otherwise a banner shows it, and a tap on the banner brings
// the application to the front, which then hears of it.
void deliverLocalNotificationsTo(std::function<void(const LocalNotification&)> didReceive);

}  // namespace pf
