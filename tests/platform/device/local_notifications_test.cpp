// Local notifications on the virtual clock: firing when due, the banner
// while the application is not in front, the list kept in the home across
// launches, and the stored form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/device/local_notification_banner.h"
#include "platform/device/local_notifications.h"
#include "platform/foundation/application.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/window.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Schedules reminders, moves a virtual clock, and checks where each one ends up. In front, a due
// reminder goes to the handler that fills heard; in the background it shows as a banner and is
// heard only after a tap; after a relaunch, one that fell due meanwhile is listed as delivered
// while closed. The schedule, the banner and the application are shared state, reset around every
// test. The last tests take the stored JSON form alone, without clock or window.
LocalNotification reminder(const std::string& id, const std::string& body, double fireDate) {
    LocalNotification n;
    n.identifier = id;
    // Seconds since 1970, the same scale as the fixture's now().
    n.fireDate = fireDate;
    n.timeZone = "Asia/Shanghai";
    n.alertBody = body;
    n.alertAction = "查看";
    n.soundName = kLocalNotificationDefaultSound;
    return n;
}

// A file that cannot be opened gives an empty string, which decodes to an empty list. The tests
// that expect one or two stored reminders therefore fail if the file was not written.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LocalNotificationsTest : public test::VirtualTimeTest {
  protected:
    // The handler is set last, after the schedule has been reset and the window is up, so nothing
    // left by an earlier test can be heard.
    void SetUp() override {
        resetInterfaceState();
        LocalNotifications::reset();
        Application::shared().reset();
        window_ = std::make_shared<Window>(Screen::bounds());
        window_->setRootViewController(std::make_shared<ViewController>());
        window_->makeKeyAndVisible();
        deliver();
    }
    void TearDown() override {
        LocalNotificationBanner::dismiss();
        LocalNotifications::reset();
        // A block that runs may queue another, so the queue is drained until a pass finds nothing.
        // Only then are the application and the interface reset.
        while (drainMainQueue() > 0) {
        }
        Application::shared().reset();
        resetInterfaceState();
    }
    // As the program does at launch: what falls due reaches `heard`.
    void deliver() {
        // The alert body is optional. A reminder without one is heard as an empty string, so it
        // still counts in heard.
        deliverLocalNotificationsTo(
            [this](const LocalNotification& n) { heard.push_back(n.alertBody.value_or("")); });
    }
    // Moves only when a test advances the clock, so dates computed from it are met exactly.
    static double now() { return nowSecondsSince1970(); }

    std::shared_ptr<Window> window_;
    std::vector<std::string> heard;
};

TEST_F(LocalNotificationsTest, InFrontTheApplicationHearsOfAReminderWhenItFallsDue) {
    double t = now();
    LocalNotifications::scheduleLocalNotification(reminder("later", "术后复查", t + 120));
    LocalNotifications::scheduleLocalNotification(reminder("soon", "疫苗", t + 60));
    advance(seconds(59));
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_EQ(LocalNotifications::scheduledLocalNotifications().size(), 2u);

    // Brings the clock to exactly t + 60. A reminder is due at its moment, not only after it.
    advance(seconds(1));
    EXPECT_THAT(heard, ElementsAre("疫苗"));
    EXPECT_THAT(LocalNotifications::scheduledLocalNotifications(),
                ElementsAre(reminder("later", "术后复查", t + 120)));
    // In front, no banner covers the screen.
    EXPECT_EQ(LocalNotificationBanner::shown(), nullptr);

    advance(seconds(60));
    EXPECT_THAT(heard, ElementsAre("疫苗", "术后复查"));
    EXPECT_THAT(LocalNotifications::scheduledLocalNotifications(), IsEmpty());
    EXPECT_EQ(LocalNotifications::firedLocalNotifications().size(), 2u);
}

// All four have an empty identifier and still stand side by side. Only a reminder with a real
// identifier replaces an earlier one of the same name.
TEST_F(LocalNotificationsTest, SeveralDueAtOnceFireInTheOrderOfTheirMoments) {
    double t = now();
    LocalNotifications::scheduleLocalNotification(reminder("", "third", t + 30));
    LocalNotifications::scheduleLocalNotification(reminder("", "first", t + 10));
    LocalNotifications::scheduleLocalNotification(reminder("", "second", t + 20));
    // A moment already past fires at the next turn.
    LocalNotifications::scheduleLocalNotification(reminder("", "past", t - 5));
    // Lets the main queue have a turn without moving the clock, which is enough for a reminder
    // whose moment has passed.
    advance(milliseconds(0));
    EXPECT_THAT(heard, ElementsAre("past"));
    // One jump makes three reminders due together. They are heard by date, at 10, 20 and 30
    // seconds, although they were scheduled as 30, 10, 20.
    advance(seconds(30));
    EXPECT_THAT(heard, ElementsAre("past", "first", "second", "third"));
}

TEST_F(LocalNotificationsTest, ACancelledOrReplacedReminderNeverFires) {
    double t = now();
    // Replaced by the next line, which has the same identifier. The old date at 10 seconds goes
    // with the old text.
    LocalNotifications::scheduleLocalNotification(reminder("a", "old text", t + 10));
    LocalNotifications::scheduleLocalNotification(reminder("a", "new text", t + 20));
    LocalNotifications::scheduleLocalNotification(reminder("b", "cancelled", t + 15));
    EXPECT_TRUE(LocalNotifications::cancelLocalNotification("b"));
    // Passes all three dates, 10, 15 and 20 seconds, so a replaced or cancelled reminder that was
    // still alive would be heard.
    advance(seconds(30));
    EXPECT_THAT(heard, ElementsAre("new text"));
}

TEST_F(LocalNotificationsTest, InTheBackgroundABannerShowsItAndATapBringsTheApplicationBack) {
    Application::shared().enterBackground();
    LocalNotifications::scheduleLocalNotification(reminder("r", "术后复查：小白", now() + 5));
    advance(seconds(5));
    // The application does not hear of it while it is in the background; that waits for the tap.
    EXPECT_THAT(heard, IsEmpty());
    View* banner = LocalNotificationBanner::shown();
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(banner->superview(), nullptr);
    // One view lies between the banner and the window. It must let touches outside the banner
    // through, which the hit test below checks.
    EXPECT_EQ(banner->superview()->superview(), window_.get());
    EXPECT_TRUE(showsText(*window_, "术后复查：小白"));
    EXPECT_TRUE(showsText(*window_, "查看"));
    window_->rootViewController()->view()->setBackgroundColor(Color::rgb255(70, 158, 202));
    EXPECT_TRUE(test::matchesSnapshot(*window_, "local-notification-banner"));
    // In window coordinates: 8 points free on the left, and 8 + 359 = 367 leaves 8 on the right of
    // a 375 point screen. It covers y 20 to 92, so the point at y 400 is well outside it.
    EXPECT_EQ(banner->convertRect(banner->bounds(), window_.get()), Rect(8, 20, 359, 72));
    // Beside the banner, touches reach the screen below.
    EXPECT_EQ(window_->hitTest({187, 400}), window_->rootViewController()->view().get());

    ASSERT_TRUE(act::tap(*banner));
    // The banner need not vanish within the tap itself, so the queue is pumped until it is gone.
    ASSERT_TRUE(test::pumpUntil([] { return LocalNotificationBanner::shown() == nullptr; }));
    EXPECT_EQ(Application::shared().applicationState(), Application::State::Active);
    EXPECT_THAT(heard, ElementsAre("术后复查：小白"));
    EXPECT_FALSE(showsText(*window_, "术后复查：小白"));
}

TEST_F(LocalNotificationsTest, AnUntouchedBannerGoesAfterFiveSecondsAndANewOneReplacesIt) {
    Application::shared().enterBackground();
    LocalNotifications::scheduleLocalNotification(reminder("a", "first", now() + 1));
    LocalNotifications::scheduleLocalNotification(reminder("b", "second", now() + 3));
    advance(seconds(1));
    EXPECT_TRUE(showsText(*window_, "first"));
    // The clock is now at 3 seconds. The second banner takes the first one's place after two of
    // its five seconds.
    advance(seconds(2));
    EXPECT_FALSE(showsText(*window_, "first"));
    EXPECT_TRUE(showsText(*window_, "second"));
    // At 7 seconds. The first banner's time would have ended at 6, and that must not take the
    // second one down.
    advance(seconds(4));
    EXPECT_NE(LocalNotificationBanner::shown(), nullptr);
    // At 8 seconds, five after the second banner appeared.
    advance(seconds(1));
    EXPECT_EQ(LocalNotificationBanner::shown(), nullptr);
    EXPECT_THAT(heard, IsEmpty());
}

TEST_F(LocalNotificationsTest, APresentedNotificationShowsAtOnce) {
    Application::shared().enterBackground();
    LocalNotification n;
    n.alertBody = "张伟：您好";
    // Needs neither a fire date nor an identifier, and does not pass through the schedule.
    LocalNotifications::presentLocalNotificationNow(n);
    advance(milliseconds(0));
    EXPECT_TRUE(showsText(*window_, "张伟：您好"));
    EXPECT_THAT(LocalNotifications::presentedLocalNotifications(), ElementsAre(n));
}

TEST_F(LocalNotificationsTest, WithoutADelivererNothingFiresOrLeavesTheList) {
    LocalNotifications::setFiringHandler(nullptr);
    LocalNotifications::scheduleLocalNotification(reminder("a", "A", now() + 1));
    // Well past the date, yet the reminder stays on the list: without a handler it is neither
    // fired nor lost.
    advance(seconds(10));
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_EQ(LocalNotifications::scheduledLocalNotifications().size(), 1u);
    // A deliverer set later hears of it at once.
    deliver();
    advance(milliseconds(0));
    EXPECT_THAT(heard, ElementsAre("A"));
}

TEST_F(LocalNotificationsTest, ARelaunchKeepsWhatIsPendingAndCountsWhatFellDueWhileClosed) {
    double t = now();
    LocalNotifications::scheduleLocalNotification(reminder("a", "due while closed", t + 30));
    LocalNotifications::scheduleLocalNotification(reminder("b", "due after the relaunch", t + 300));
    const auto file = test::testHome() / "Library" / "LocalNotifications.json";
    EXPECT_EQ(LocalNotifications::storeFile(), file);
    // Two entries are already in the file, so scheduling writes the home at once and does not wait
    // for the program to end.
    EXPECT_EQ(decodeLocalNotifications(readFile(file)).size(), 2u);

    // The program ends; time passes; a new launch reads the home.
    LocalNotifications::setFiringHandler(nullptr);
    // The handler was taken away first, as a closed program has none. From here on the schedule is
    // the one read back from the file.
    LocalNotifications::relaunch();
    advance(seconds(60));
    deliver();
    // Differs from the test above, where a handler set late still heard the overdue reminder.
    // After a relaunch, what fell due before the handler was set goes to deliveredWhileClosed()
    // instead.
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_THAT(LocalNotifications::deliveredWhileClosed(),
                ElementsAre(reminder("a", "due while closed", t + 30)));
    EXPECT_THAT(LocalNotifications::scheduledLocalNotifications(),
                ElementsAre(reminder("b", "due after the relaunch", t + 300)));
    // The reminder counted as delivered has left the file as well, so it cannot be counted again
    // at the next launch.
    EXPECT_EQ(decodeLocalNotifications(readFile(file)).size(), 1u);

    // 60 and 240 seconds make the 300 of the pending reminder. It fires in the new launch just
    // like one scheduled there.
    advance(seconds(240));
    EXPECT_THAT(heard, ElementsAre("due after the relaunch"));
    // Fired is gone from the home too: a third launch finds nothing.
    LocalNotifications::relaunch();
    EXPECT_THAT(LocalNotifications::scheduledLocalNotifications(), IsEmpty());
    EXPECT_THAT(LocalNotifications::deliveredWhileClosed(), IsEmpty());
}

TEST_F(LocalNotificationsTest, ARepeatingReminderStaysWithItsNextMoment) {
    double t = now();
    auto daily = reminder("d", "每日查房", t + 10);
    daily.repeatInterval = LocalNotificationRepeat::Day;
    LocalNotifications::scheduleLocalNotification(daily);
    advance(seconds(10));
    EXPECT_THAT(heard, ElementsAre("每日查房"));
    auto left = LocalNotifications::scheduledLocalNotifications();
    ASSERT_EQ(left.size(), 1u);
    // The next date is counted from the planned one, one day of 86400 seconds later, and the same
    // entry stays on the list.
    EXPECT_EQ(left[0].fireDate, t + 10 + 86400);
}

TEST(LocalNotificationStore, TheStoredFormIsAJsonListOfTheFields) {
    LocalNotification n = reminder("schedule.5001", "复诊", 1717200000);
    n.userInfo = {{"k", 1}};
    n.applicationIconBadgeNumber = 2;
    n.repeatInterval = LocalNotificationRepeat::Week;
    // Nothing is set here, which shows what the form leaves out: the optional fields vanish, while
    // identifier and timeZone are written even when empty.
    LocalNotification bare;
    const std::string stored = encodeLocalNotifications({n, bare});
    // The exact text matters because files from earlier launches are read back. Keys are in
    // alphabetical order, and the date is written as a floating point number.
    EXPECT_EQ(stored,
              "[\n"
              " {\n"
              "  \"alertAction\": \"查看\",\n"
              "  \"alertBody\": \"复诊\",\n"
              "  \"badge\": 2,\n"
              "  \"fireDate\": 1717200000.0,\n"
              "  \"identifier\": \"schedule.5001\",\n"
              "  \"repeat\": \"week\",\n"
              "  \"soundName\": \"default\",\n"
              "  \"timeZone\": \"Asia/Shanghai\",\n"
              "  \"userInfo\": {\n"
              "   \"k\": 1\n"
              "  }\n"
              " },\n"
              " {\n"
              "  \"identifier\": \"\",\n"
              "  \"timeZone\": \"\"\n"
              " }\n"
              "]");
    EXPECT_THAT(decodeLocalNotifications(stored), ElementsAre(n, bare));
    // Nesting past the bound drops the whole list.
    EXPECT_THAT(decodeLocalNotifications("[{\"userInfo\":" + std::string(100, '[') +
                                         std::string(100, ']') + "}]"),
                IsEmpty());
}

struct StoredCase {
    const char* name;
    const char* stored;
    // How many reminders remain. A bad entry is dropped alone, so one good and one bad give 1,
    // while text that is not JSON, or not a list, gives 0.
    size_t kept;
};

class LocalNotificationStoreCases : public ::testing::TestWithParam<StoredCase> {};

// A field that is present but unusable costs the whole entry, not just that field: a date given as
// text, a date of 1e300, an unknown repeat, or a badge of 4294967296, which is 2 to the power of
// 32.
TEST_P(LocalNotificationStoreCases, WhatCannotBeReadIsSkipped) {
    EXPECT_EQ(decodeLocalNotifications(GetParam().stored).size(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, LocalNotificationStoreCases,
    ::testing::Values(StoredCase{"Empty", "", 0}, StoredCase{"NotJson", "[{\"fireDate\":", 0},
                      StoredCase{"AnObject", "{\"identifier\":\"a\"}", 0},
                      StoredCase{"NotObjects", "[1, \"a\", null, []]", 0},
                      StoredCase{"OneGoodOneBad",
                                 "[{\"identifier\":\"a\",\"fireDate\":10},{\"identifier\":7}]", 1},
                      StoredCase{"FireDateAsText", "[{\"fireDate\":\"tomorrow\"}]", 0},
                      StoredCase{"FireDateBeyondTheCalendar",
                                 "[{\"fireDate\":1e300,\"repeat\":\"month\"}]", 0},
                      StoredCase{"UnknownRepeat", "[{\"repeat\":\"fortnight\"}]", 0},
                      StoredCase{"BadgeTooLarge", "[{\"badge\":4294967296}]", 0}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pf
