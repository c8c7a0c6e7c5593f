// The date picker's wheels (what a pick keeps, bounds, events) and the
// sliding panel that carries it.
#include <gmock/gmock.h>

#include <memory>

#include "platform/foundation/date_format.h"
#include "platform/ui/act.h"
#include "platform/ui/widgets/date_picker.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"

namespace {

// 2016-03-01 09:30:00 in Beijing.
constexpr double kMorning = 1456795800;

// Every expected text here is a Beijing wall-clock time, so the fixture pins the default zone for
// the length of a test and puts the old one back afterwards. changes_ counts the kValueChanged
// events of picker_, which lets a test tell a pick by the person from a date set in code.
class DatePickerTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Saved before the next line replaces it, or TearDown would have nothing to return to.
        zone_ = pf::defaultTimeZoneId();
        pf::setDefaultTimeZone("Asia/Shanghai");
        picker_ = std::make_shared<pf::DatePicker>();
        picker_->addTarget(pf::kValueChanged, [this](pf::Control&) { ++changes_; });
    }
    // The default zone outlives the fixture, so it is restored here for whatever test runs next.
    void TearDown() override {
        pf::setDefaultTimeZone(zone_);
        UiTest::TearDown();
    }
    std::shared_ptr<pf::DatePicker> picker_;
    int changes_ = 0;
    std::string zone_;
};

TEST_F(DatePickerTest, StartsNowInTheDateAndTimeMode) {
    EXPECT_EQ(picker_->datePickerMode(), pf::DatePickerMode::DateAndTime);
    // The picker took its date in SetUp, a little before this reading of the clock, hence the few
    // seconds of tolerance.
    EXPECT_NEAR(picker_->date(), pf::nowSecondsSince1970(), 5);
}

TEST_F(DatePickerTest, APickKeepsWhatTheWheelsShowWithinTheBoundsAndTellsOnce) {
    // 42.7 seconds past 09:30 is picked, but the wheels show no seconds, so the date kept is
    // 09:30:00 exactly.
    picker_->pickDate(kMorning + 42.7);
    EXPECT_EQ(picker_->date(), kMorning);
    EXPECT_EQ(picker_->shownText(), "2016-03-01 09:30");
    EXPECT_EQ(changes_, 1);
    picker_->pickDate(kMorning + 10);  // the same minute: nothing turned
    EXPECT_EQ(changes_, 1);

    // Code sets the date as given, without an event.
    picker_->setDate(kMorning + 5);
    // Unlike a pick, setDate keeps the five seconds the wheels cannot show.
    EXPECT_EQ(picker_->date(), kMorning + 5);
    EXPECT_EQ(changes_, 1);

    picker_->setMinimumDate(kMorning);
    picker_->setMaximumDate(kMorning + 3600);
    // A day too early lands on the minimum itself, and below a day too late lands on the maximum,
    // 10:30.
    picker_->pickDate(kMorning - 86400);
    EXPECT_EQ(picker_->date(), kMorning);
    picker_->pickDate(kMorning + 86400);
    EXPECT_EQ(picker_->date(), kMorning + 3600);

    // The bounds have to go first: the midnight expected below lies before a minimum of 09:30, and
    // the 2020 date lies past the maximum.
    picker_->setMinimumDate(std::nullopt);
    picker_->setMaximumDate(std::nullopt);
    picker_->setDatePickerMode(pf::DatePickerMode::Date);
    picker_->pickDate(kMorning);
    EXPECT_EQ(picker_->shownText(), "2016-03-01");
    // In Date mode a pick drops the time of day, so 09:30 becomes midnight in the default zone.
    EXPECT_EQ(pf::formatDate(picker_->date(), "yyyy-MM-dd HH:mm:ss"), "2016-03-01 00:00:00");

    // Text that is no date is refused with false.
    EXPECT_FALSE(picker_->pickDateText("yesterday"));
    // The text picked next carries a time, which the Date mode does not show.
    picker_->setDatePickerMode(pf::DatePickerMode::DateAndTime);
    EXPECT_TRUE(picker_->pickDateText("2020-02-29 23:59"));
    EXPECT_EQ(pf::formatDate(picker_->date(), "yyyy-MM-dd HH:mm:ss"), "2020-02-29 23:59:00");
}

TEST_F(DatePickerTest, ThePanelWaitsBelowTheScreenAndSlidesUpToTheFront) {
    auto root = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
    auto panel = std::make_shared<pf::DatePickerPanel>(pf::Rect(0, 667, 375, 350));
    root->addSubview(panel);
    auto above = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
    // Added after the panel and as large as the root, this view covers it until show() moves the
    // panel to the end of the subviews.
    root->addSubview(above);

    EXPECT_EQ(panel->backgroundColor(), pf::Color::white());
    EXPECT_EQ(panel->cancelButton().frame(), pf::Rect(15, 5, 50, 30));
    // The same margin of 15 on the right: 375 - 15 - 50 = 310.
    EXPECT_EQ(panel->confirmButton().frame(), pf::Rect(310, 5, 50, 30));
    for (pf::Button* b : {&panel->cancelButton(), &panel->confirmButton()}) {
        EXPECT_EQ(b->backgroundColor(), pf::Color::rgb255(26, 144, 228));
        EXPECT_EQ(b->layer().cornerRadius, 5);
    }
    EXPECT_EQ(panel->cancelButton().currentTitle(), "取消");
    EXPECT_EQ(panel->confirmButton().currentTitle(), "确定");
    std::vector<pf::Rect> lines;
    for (const auto& v : panel->subviews()) {
        if (v->backgroundColor() == pf::Color::rgb255(144, 144, 144)) lines.push_back(v->frame());
    }
    // The lines are found by their colour alone; ElementsAre also demands that there are exactly
    // two, in this order.
    EXPECT_THAT(lines, ::testing::ElementsAre(pf::Rect(0, 0, 375, 0.5), pf::Rect(0, 40, 375, 0.5)));
    // 30 points are left free on either side, 375 - 60 = 315, and the top lies 10 points under the
    // second line, which ends at 40.5.
    EXPECT_EQ(panel->datePicker().frame(), pf::Rect(30, 50.5, 315, 180));

    EXPECT_FALSE(panel->isShown());
    panel->show();
    EXPECT_TRUE(panel->isShown());
    // 667 - 350 = 317: the panel's lower edge meets the root's.
    EXPECT_EQ(panel->frame(), pf::Rect(0, 317, 375, 350));
    EXPECT_EQ(root->subviews().back().get(), panel.get());
    panel->close();
    EXPECT_FALSE(panel->isShown());
    // Closing brings back the frame the panel was built with, ready for another show().
    EXPECT_EQ(panel->frame(), pf::Rect(0, 667, 375, 350));
}

// ---- turning the wheels by hand

// The default picker is 320 x 216: the day wheel over x 0..160, the hour
// wheel over 160..240, the minute wheel over 240..320; the selected row's
// middle at y 108, rows 36 points apart.
struct Touch {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // x chooses the wheel. Equal y0 and y1 mean a tap there, different ones a vertical swipe from
    // y0 to y1.
    double x, y0, y1;
    const char* shown;  // after the touch; kMorning shows "2016-03-01 09:30"
};

// Runs on DatePickerTest's picker, zone and event counter, once for each Touch in the list below.
class DatePickerTouch : public DatePickerTest, public ::testing::WithParamInterface<Touch> {};

TEST_P(DatePickerTouch, TurnsTheWheelUnderTheFinger) {
    const Touch& t = GetParam();
    // Raises no event, so changes_ is still 0 when the touch begins.
    picker_->setDate(kMorning);
    bool tap = t.y0 == t.y1;
    bool took = tap ? pf::act::tap(*picker_, {t.x, t.y0})
                    : pf::act::swipe(*picker_, {t.x, t.y0}, {t.x, t.y1});
    EXPECT_TRUE(took);
    EXPECT_EQ(picker_->shownText(), t.shown);
    // However many rows a touch turns, it tells once; one that leaves the text as it was tells
    // nothing.
    EXPECT_EQ(changes_, std::string(t.shown) == "2016-03-01 09:30" ? 0 : 1);
}

// A finger moving up 36 points turns one row forward. The hour swipe from 200 to -340 is 15 rows:
// 9 + 15 = 24 comes round to 00 and the day stays. The minute swipe down 1116 is 31 rows back: 30
// - 31 comes round to 59 and the hour stays. 16 points are under half a row, 18. The far drag
// stops at 100000 rows, which is 40 beyond whole rounds of 60, so 30 - 40 comes round to 50.
INSTANTIATE_TEST_SUITE_P(
    Wheels, DatePickerTouch,
    ::testing::Values(Touch{"DayUpOneRow", 80, 120, 84, "2016-03-02 09:30"},
                      Touch{"DayDownTwoRowsIntoTheLeapDay", 80, 60, 132, "2016-02-28 09:30"},
                      Touch{"HourUpThree", 200, 150, 42, "2016-03-01 12:30"},
                      Touch{"HourGoesRoundWithinItsDay", 200, 200, -340, "2016-03-01 00:30"},
                      Touch{"MinuteGoesRoundWithinItsHour", 280, 0, 1116, "2016-03-01 09:59"},
                      Touch{"LessThanHalfARowTurnsNothing", 280, 108, 92, "2016-03-01 09:30"},
                      Touch{"TapOneRowBelow", 280, 144, 144, "2016-03-01 09:31"},
                      Touch{"TapTwoRowsAbove", 200, 36, 36, "2016-03-01 07:30"},
                      Touch{"TapOnTheSelectedRow", 80, 110, 110, "2016-03-01 09:30"},
                      // As far as a page may send: a hundred thousand rows at most.
                      Touch{"AFarDragIsBounded", 280, 108, 1e300, "2016-03-01 09:50"}),
    [](const ::testing::TestParamInfo<Touch>& info) { return std::string(info.param.name); });

TEST_F(DatePickerTest, TheWheelsShowTheirRowsInEachMode) {
    picker_->setDate(kMorning);
    EXPECT_EQ(picker_->numberOfColumns(), 3);
    // The second argument counts rows from the selected one, negative above it.
    EXPECT_EQ(picker_->columnText(0, 0), "3月1日 周二");
    EXPECT_EQ(picker_->columnText(0, -1), "2月29日 周一");
    EXPECT_EQ(picker_->columnText(1, 2), "11");
    // 31 rows above minute 30 is one before 0, so the wheel shows 59.
    EXPECT_EQ(picker_->columnText(2, -31), "59");
    picker_->setDate(pf::nowSecondsSince1970());
    // The current day is named by a word in place of its date.
    EXPECT_EQ(picker_->columnText(0, 0), "今天");

    picker_->setDatePickerMode(pf::DatePickerMode::Date);
    picker_->setDate(*pf::parseDate("2016-01-31", "yyyy-MM-dd"));
    EXPECT_EQ(picker_->columnText(0, 0), "2016年");
    EXPECT_EQ(picker_->columnText(1, -1), "12月");  // the month wheel goes round its year
    EXPECT_EQ(picker_->columnText(2, 1), "1日");    // and the day wheel round its month
    // A day the new month lacks falls to its last.
    picker_->turn(1, 1);
    // 31 January turned on by one month would be 31 February; 2016 is a leap year, so the day
    // becomes 29.
    EXPECT_EQ(picker_->shownText(), "2016-02-29");
    picker_->turn(0, 1);
    // The year wheel does the same: 2017 has no 29 February.
    EXPECT_EQ(picker_->shownText(), "2017-02-28");
    picker_->turn(2, -1);
    EXPECT_EQ(picker_->shownText(), "2017-02-27");
    // One event for each of the three turns; the setDate and mode changes before them add none.
    EXPECT_EQ(changes_, 3);

    picker_->setDatePickerMode(pf::DatePickerMode::Time);
    EXPECT_EQ(picker_->numberOfColumns(), 2);
    EXPECT_EQ(picker_->columnAt(100), 0);
    EXPECT_EQ(picker_->columnAt(300), 1);
    // Turned past its bounds, a wheel stops at them.
    picker_->setDatePickerMode(pf::DatePickerMode::DateAndTime);
    picker_->setDate(kMorning);
    picker_->setMaximumDate(kMorning + 120);
    // Ten rows on would be 09:40, but the maximum is 09:32.
    picker_->turn(2, 10);
    EXPECT_EQ(picker_->shownText(), "2016-03-01 09:32");
}

TEST_F(DatePickerTest, ArrowKeysTurnThePickerOnScreen) {
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(std::make_shared<pf::ViewController>());
    window->makeKeyAndVisible();
    auto view = window->rootViewController()->view();
    // One picker waits below the screen in its panel; the other shows.
    auto panel = std::make_shared<pf::DatePickerPanel>(pf::Rect(0, 667, 375, 350));
    // Given the same date as picker_, so a key that reached the wrong picker would show in its
    // text.
    panel->datePicker().setDate(kMorning);
    view->addSubview(picker_);
    view->addSubview(panel);
    picker_->setDate(kMorning);
    using pf::ArrowKey;
    EXPECT_TRUE(pf::act::pressArrowKey(ArrowKey::Down));  // the day wheel first
    EXPECT_EQ(picker_->shownText(), "2016-03-02 09:30");
    // Two steps go from the day wheel over the hour wheel to the minute wheel.
    pf::act::pressArrowKey(ArrowKey::Right);
    pf::act::pressArrowKey(ArrowKey::Right);
    pf::act::pressArrowKey(ArrowKey::Right);  // stays on the last wheel
    pf::act::pressArrowKey(ArrowKey::Up);
    EXPECT_EQ(picker_->shownText(), "2016-03-02 09:29");
    // The day and the minute each turned once; moving between wheels is no change of the date.
    EXPECT_EQ(changes_, 2);
    EXPECT_EQ(panel->datePicker().shownText(), "2016-03-01 09:30");
    // A touch chooses the wheel the keys turn.
    pf::act::tap(*picker_, {200, 108});
    // The tap at x 200 hit the hour wheel on its selected row: it turned nothing but took the keys
    // from the minute wheel, so 09 becomes 10.
    pf::act::pressArrowKey(ArrowKey::Down);
    EXPECT_EQ(picker_->shownText(), "2016-03-02 10:29");

    // Shown, the panel's picker is the front one.
    panel->show();
    // The panel's picker starts on its own day wheel, whatever wheel was chosen in the other.
    pf::act::pressArrowKey(ArrowKey::Down);
    EXPECT_EQ(panel->datePicker().shownText(), "2016-03-02 09:30");
    picker_->removeFromSuperview();
    panel->close();
    // One picker is removed and the other is below the screen again, so no picker takes the key.
    EXPECT_FALSE(pf::act::pressArrowKey(ArrowKey::Down));
}

}  // namespace
