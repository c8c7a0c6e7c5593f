// Signing out from the settings of the running application: nothing meant
// for the former doctor reaches the device any more.
#include <gmock/gmock.h>

#include "app/core/login/ld_login_view_controller.h"
#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/schedule/ld_schedule_reminders.h"
#include "app/practice/settings/ld_personal_setting_view_controller.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/device/local_notifications.h"
#include "platform/ui/act.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/core/shell/shell_fixture.h"

namespace shelltest {
namespace {

// Signs a running application out through its settings screen and checks what is left of the
// former session. One test plants a token, a reminder and a second notification once both sign-ins
// have finished, taps the sign-out button, then looks at the messaging client, the cloud
// connection, the notification list and the old tab bar. The notification list is shared by the
// whole process, so the teardown resets it before the base fixture's own teardown.
class SignOutTest : public ShellTest {
  protected:
    void TearDown() override {
        pf::LocalNotifications::reset();
        ShellTest::TearDown();
    }
};

TEST_F(SignOutTest, EndsMessagingCallsAndRemindersAndLetsTheFormerScreensGo) {
    storeDemoAccount();
    ASSERT_TRUE(launch());
    ASSERT_NE(tabs(), nullptr);
    waitForSignIns();
    ASSERT_TRUE(cloud_.waitForSignedIn(1));
    // The messaging library as a connection leaves it.
    QVIMClient& messaging = QVIMClient::sharedQVIMClient();
    messaging.setCurrentToken(kDoctorToken);
    messaging.setConnectionStatus(QVConnectionStatus_Connected);
    // A schedule reminder of this doctor, and a notification of someone else's.
    pf::LocalNotification reminder;
    reminder.identifier = LDScheduleReminders::identifierFor(5001);
    reminder.alertBody = "复诊";
    pf::LocalNotifications::scheduleLocalNotification(reminder);
    pf::LocalNotification other;
    other.identifier = "other";
    pf::LocalNotifications::scheduleLocalNotification(other);

    // Held weakly, so that the test itself does not keep the old tab bar alive and the last check
    // can tell whether anything else does.
    std::weak_ptr<pf::ViewController> formerTabs = tabs()->shared_from_this();
    auto* nav = dynamic_cast<pf::NavigationController*>(tabs()->viewControllers().at(3).get());
    ASSERT_NE(nav, nullptr);
    pf::act::tapTab(*tabs(), 3);
    ASSERT_TRUE(pf::act::tapText(*nav->topViewController()->view(), "设置"));
    auto* settings = dynamic_cast<LDPersonalSettingViewController*>(nav->topViewController());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(pf::act::tap(*settings->loginOutButton));

    ASSERT_NE(dynamic_cast<LDLoginViewController*>(root()), nullptr);
    EXPECT_EQ(messaging.getConnectionStatus(), QVConnectionStatus_SignedOut);
    EXPECT_EQ(messaging.currentToken(), std::nullopt);
    EXPECT_EQ(pf::CommCloudClient::sharedDevice().connectionState(), pf::kCommCloudStateFailed);
    ASSERT_TRUE(cloud_.waitForSignedIn(0));
    EXPECT_EQ(cloud_.pushEvent({{"event", "incomingCall"}, {"callId", "c9"}}), 0);
    // Exactly one notification may remain: the reminder is gone, and the other one proves that the
    // list was not simply emptied.
    EXPECT_THAT(pf::LocalNotifications::scheduledLocalNotifications(),
                ::testing::ElementsAre(other));
    EXPECT_EQ(LDAppTabBarConfigure::sharedInstance().mainTabBarController(), nullptr);
    // Work still queued may hold the former screens, so the queue is run until a pass finds
    // nothing; only then does the weak pointer give a fair answer.
    while (pf::drainMainQueue() > 0) {
    }
    EXPECT_TRUE(formerTabs.expired());
}

}  // namespace
}  // namespace shelltest
