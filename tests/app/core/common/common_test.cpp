// LDCommon, the timestamp texts and the page statistics.
#include <gtest/gtest.h>

#include <memory>

#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_common.h"
#include "app/core/common/ld_string_extension.h"
#include "app/core/common/ld_tally_helper.h"
#include "platform/foundation/date_format.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"

using nlohmann::json;

namespace {

// The time zone, the system version and the alert log belong to the whole program, so a test that
// changes them would reach into the next one. The fixture therefore keeps the zone it found, puts
// the version back to 9.0 and empties the log on both sides of a test.
class CommonTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        zone_ = pf::defaultTimeZoneId();
        pf::AlertLog::reset();
    }
    void TearDown() override {
        pf::setDefaultTimeZone(zone_);
        LDCommon::setSystemVersion("9.0");
        pf::AlertLog::reset();
        UiTest::TearDown();
    }
    std::string zone_;
};

TEST_F(CommonTest, DateTextsInTheCurrentTimeZone) {
    // An assertion, not an expectation: the texts below hold for this zone alone, eight hours
    // ahead of UTC.
    ASSERT_TRUE(pf::setDefaultTimeZone("Asia/Shanghai"));
    EXPECT_EQ(LDCommon::convertShortStringFromTimeInterval(0), "1970-01-01");
    EXPECT_EQ(LDCommon::convertStringFromTimeInterval(0), "1970-01-01 08:00:00");
    // The fraction is dropped, not rounded: 3661.9 seconds are 01:01:01 UTC, and eight hours more
    // give 09:01:01.
    EXPECT_EQ(LDCommon::convertTimeStringFromTimeInterval(3661.9), "09:01:01");
    double may = 1714521600;  // 2024-05-01 00:00 UTC
    EXPECT_EQ(LDCommon::convertStringFromDate(may), "2024-05-01 08:00:00");
    EXPECT_EQ(LDCommon::convertDateStringFromDate(may), "05-01");
    EXPECT_EQ(LDCommon::convertTimeStringFromDate(may), "08:00:00");
    EXPECT_EQ(LDCommon::convertToShortStringFromDate(may), "2024-05-01");
    EXPECT_EQ(LDStringExtension::convertStringFromTimestamp(1714521600), "2024-05-01 08:00:00");
    EXPECT_EQ(LDStringExtension::convertShortStringFromTimestamp(1714521600), "2024-05-01");
    EXPECT_EQ(LDStringExtension::convertStringFromDate(may), "2024-05-01 08:00:00");

    ASSERT_TRUE(pf::setDefaultTimeZone("America/New_York"));
    // Midnight UTC is 19:00 of the evening before in New York, so the date falls back a day. It
    // also shows that a change of zone takes effect after earlier calls have already formatted
    // texts.
    EXPECT_EQ(LDCommon::convertShortStringFromTimeInterval(0), "1969-12-31");
}

TEST_F(CommonTest, ThemeColours) {
    EXPECT_EQ(LDCommon::topBarBackgroundColor().red8(), 13);
    EXPECT_EQ(LDCommon::topBarBackgroundColor().green8(), 185);
    EXPECT_EQ(LDCommon::topBarBackgroundColor().blue8(), 252);
    EXPECT_EQ(LDCommon::textColor().red8(), 164);
    EXPECT_EQ(LDCommon::appThemeColor().blue8(), 164);
    EXPECT_EQ(LDCommon::appThemeColor().a, 1);
}

// With a screen and version 9.0 the alert belongs to that screen. The short form takes just the
// message; the title and both button texts are defaults.
TEST_F(CommonTest, AlertOverAScreen) {
    auto window = std::make_shared<pf::Window>();
    auto screen = std::make_shared<pf::ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    LDCommon::alertWithTag(screen.get(), "获取二维码失败");
    // The log is read after the main queue has run, since the alert may be put up from there.
    pf::drainMainQueue();
    auto shown = pf::AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->freeStanding);
    EXPECT_EQ(shown->title, "提示");
    EXPECT_EQ(shown->message, "获取二维码失败");
    ASSERT_EQ(shown->buttons.size(), 2u);
    // Confirm comes first here and cancel second; the free-standing alert below has them the other
    // way round, so code that goes by a button's index must know which kind it has.
    EXPECT_EQ(shown->buttons[0].title, "确定");
    EXPECT_EQ(shown->buttons[0].style, pf::AlertActionStyle::Default);
    EXPECT_EQ(shown->buttons[1].title, "取消");
    EXPECT_EQ(shown->buttons[1].style, pf::AlertActionStyle::Cancel);
    EXPECT_TRUE(pf::AlertLog::press("确定"));
    // Pressing is followed by another run of the queue before the log is expected to show nothing.
    pf::drainMainQueue();
    EXPECT_FALSE(pf::AlertLog::visible());
}

TEST_F(CommonTest, FreeStandingAlertBeforeVersionEightOrWithoutAScreen) {
    auto window = std::make_shared<pf::Window>();
    auto screen = std::make_shared<pf::ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // A screen is still passed below, so the version alone decides: 7.1 is before 8 and the screen
    // goes unused.
    LDCommon::setSystemVersion("7.1");
    LDCommon::alertWithTag(screen.get(), "旧系统");
    pf::drainMainQueue();
    auto shown = pf::AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->freeStanding);
    EXPECT_EQ(shown->title, "提示");
    ASSERT_EQ(shown->buttons.size(), 2u);
    EXPECT_EQ(shown->buttons[0].title, "取消");
    EXPECT_EQ(shown->buttons[1].title, "确定");
    // Closes the first alert, so that the one found visible further down is the second.
    EXPECT_TRUE(pf::AlertLog::press("取消"));

    LDCommon::setSystemVersion("9.0");
    // The version is 9.0 again, which leaves the null screen as the one reason for a free-standing
    // alert. This form also names its own title, message and button texts.
    LDCommon::alertWithTag(nullptr, "T", "M", "好", "不");
    pf::drainMainQueue();
    shown = pf::AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->freeStanding);
    EXPECT_EQ(shown->title, "T");
    EXPECT_TRUE(pf::AlertLog::press("好"));
}

TEST_F(CommonTest, ScalingAndSnapshots) {
    auto photo = pf::Image::filled({400, 300}, pf::Color::green());
    // The result takes exactly the size asked for, not the proportions of the source: 400 by 300
    // becomes 120 by 120.
    auto square = LDCommon::imageWithImage(photo, {120, 120});
    ASSERT_TRUE(square);
    EXPECT_EQ(square->widthPixels(), 120);
    EXPECT_EQ(square->heightPixels(), 120);
    // A target without width, or no source at all, gives null, so callers must check the result
    // before using it.
    EXPECT_EQ(LDCommon::imageWithImage(photo, {0, 120}), nullptr);
    EXPECT_EQ(LDCommon::imageWithImage(nullptr, {1, 1}), nullptr);

    // The bar starts above the top edge, at y = -20. The picture goes by the view's size and not
    // its place, so it still has all 64 rows.
    auto bar = std::make_shared<pf::View>(pf::Rect(0, -20, 375, 64));
    bar->setBackgroundColor(LDCommon::topBarBackgroundColor());
    auto picture = LDCommon::convertViewToImage(*bar);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->widthPixels(), 375);
    EXPECT_EQ(picture->heightPixels(), 64);
    // A pixel inside the picture carries the bar's blue, 252, which shows that the view was drawn
    // and not just measured.
    EXPECT_EQ(picture->pixelAt(10, 10).blue8(), 252);
    pf::View empty;
    EXPECT_EQ(LDCommon::convertViewToImage(empty), nullptr);
}

// Screens named as the application's.
class LDPetViewController : public pf::ViewController {};
class LDLoginViewController : public pf::ViewController {};
class LDPersonSettingViewController : public pf::ViewController {};
// A screen that is not the application's own: showing it must add no page call of its own.
class KitScreen : public pf::ViewController {};

// Puts a recording client in the shared place, so that the tests can compare the calls that
// screens and events cause, in order and in full.
class PageStatisticsTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        recorder_ = std::make_shared<LDRecordingAnalyticsClient>();
        LDAnalyticsClient::setShared(recorder_);
        LDTallyHelper::installScreenHook();
        // A second hook would make each page count twice, and the exact lists below would no
        // longer match.
        LDTallyHelper::installScreenHook();  // once only
    }
    void TearDown() override {
        // The shared client outlives a test; without this, later tests would go on writing to this
        // recorder.
        LDAnalyticsClient::setShared(nullptr);
        UiTest::TearDown();
    }
    std::shared_ptr<LDRecordingAnalyticsClient> recorder_;
};

TEST_F(PageStatisticsTest, ApplicationScreensReportTheirPages) {
    auto window = std::make_shared<pf::Window>();
    auto owners = std::make_shared<LDPetViewController>();
    auto nav = std::make_shared<pf::NavigationController>(owners);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    pf::drainMainQueue();
    // The first screen has an entry in the table, so its page begin is followed by an event. The
    // navigation controller around it adds no call.
    std::vector<LDServiceCall> expected = {
        {"pageBegin", "LDPetViewController", nullptr},
        {"event", "ControllerEventId", json{{"lumidorf_main_tab_pet_master", "底部宠主"}}},
    };
    EXPECT_EQ(recorder_->calls(), expected);

    recorder_->clear();
    // The covered page ends before the new one begins. The login screen has no entry in the table,
    // so no event follows.
    nav->pushViewController(std::make_shared<LDLoginViewController>(), false);
    pf::drainMainQueue();
    expected = {{"pageEnd", "LDPetViewController", nullptr},
                {"pageBegin", "LDLoginViewController", nullptr}};
    EXPECT_EQ(recorder_->calls(), expected);

    recorder_->clear();
    nav->pushViewController(std::make_shared<KitScreen>(), false);
    // Push and pop leave the login screen where it was, yet it was covered for a moment: its page
    // ends and begins again, with nothing in between for the other screen.
    nav->popViewController(false);
    pf::drainMainQueue();
    expected = {{"pageEnd", "LDLoginViewController", nullptr},
                {"pageBegin", "LDLoginViewController", nullptr}};
    EXPECT_EQ(recorder_->calls(), expected);

    recorder_->clear();
    nav->pushViewController(std::make_shared<LDPersonSettingViewController>(), false);
    pf::drainMainQueue();
    auto calls = recorder_->calls();
    // Page end, page begin, then the event; the assertion guards the index 2 used next.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].value, (json{{"lumidorf_pet_master_person_info", "个人资料"}}));
}

TEST_F(PageStatisticsTest, TableAndEvents) {
    LDTallyHelper& t = LDTallyHelper::sharedInstance();
    EXPECT_EQ(t.viewControllers().size(), 21u);
    EXPECT_EQ(t.getDataWithKey("LDMyReport"), (json{{"lumidorf_my_report", "报表"}}));
    // A key without an entry gives an empty result, and so a page without an event.
    EXPECT_FALSE(t.getDataWithKey("LDMyHomeViewController")) << "the report screen sends nothing";
    EXPECT_EQ(t.getDataWithKey("LDCallStatusViewController"),
              (json{{"lumidorf_pet_master_item_select", "拨打宠主电话"}}));
    EXPECT_EQ(t.getDataWithKey("LDJournalViewController"),
              (json{{"lumidorf_main_tab_infomation", "底部资讯"}}));
    EXPECT_FALSE(t.getDataWithKey("LDLoginViewController"));
    // No attributes means no call: the list below holds just the event of the next line.
    t.eventWithAttributes(nullptr);
    t.eventWithAttributes({{"lumidorf_information_daily", "日报"}});
    std::vector<LDServiceCall> expected = {
        {"event", "ControllerEventId", json{{"lumidorf_information_daily", "日报"}}}};
    EXPECT_EQ(recorder_->calls(), expected);
}

}  // namespace

TEST(RecordingClientsTest, KeepOnlyTheMostRecentCalls) {
    LDRecordingAnalyticsClient analytics;
    // The recorder drops its oldest calls when full. With 250 more than it can hold, page0 to
    // page249 are gone and page250 is the first one left.
    const size_t total = LDCallRecorder::kCapacity + 250;
    for (size_t i = 0; i < total; ++i) analytics.beginLogPageView("page" + std::to_string(i));
    auto calls = analytics.calls();
    ASSERT_EQ(calls.size(), LDCallRecorder::kCapacity);
    EXPECT_EQ(calls.front().name, "page250");
    EXPECT_EQ(calls.back().name, "page" + std::to_string(total - 1));

    LDRecordingCrashReportClient crashes;
    for (size_t i = 0; i < total; ++i) crashes.setLogEnabled(i % 2 == 0);
    // The crash report recorder is held to the same limit.
    EXPECT_EQ(crashes.calls().size(), LDCallRecorder::kCapacity);
}
