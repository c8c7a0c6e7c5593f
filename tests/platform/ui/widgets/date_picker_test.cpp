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

class DatePickerTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        zone_ = pf::defaultTimeZoneId();
        pf::setDefaultTimeZone("Asia/Shanghai");
        picker_ = std::make_shared<pf::DatePicker>();
        picker_->addTarget(pf::kValueChanged, [this](pf::Control&) { ++changes_; });
    }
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
    EXPECT_NEAR(picker_->date(), pf::nowSecondsSince1970(), 5);
}

TEST_F(DatePickerTest, APickKeepsWhatTheWheelsShowWithinTheBoundsAndTellsOnce) {
    picker_->pickDate(kMorning + 42.7);
    EXPECT_EQ(picker_->date(), kMorning);
    EXPECT_EQ(picker_->shownText(), "2016-03-01 09:30");
    EXPECT_EQ(changes_, 1);
    picker_->pickDate(kMorning + 10);  // the same minute: nothing turned
    EXPECT_EQ(changes_, 1);

    // Code sets the date as given, without an event.
    picker_->setDate(kMorning + 5);
    EXPECT_EQ(picker_->date(), kMorning + 5);
    EXPECT_EQ(changes_, 1);

    picker_->setMinimumDate(kMorning);
    picker_->setMaximumDate(kMorning + 3600);
    picker_->pickDate(kMorning - 86400);
    EXPECT_EQ(picker_->date(), kMorning);
    picker_->pickDate(kMorning + 86400);
    EXPECT_EQ(picker_->date(), kMorning + 3600);

    picker_->setMinimumDate(std::nullopt);
    picker_->setMaximumDate(std::nullopt);
    picker_->setDatePickerMode(pf::DatePickerMode::Date);
    picker_->pickDate(kMorning);
    EXPECT_EQ(picker_->shownText(), "2016-03-01");
    EXPECT_EQ(pf::formatDate(picker_->date(), "yyyy-MM-dd HH:mm:ss"), "2016-03-01 00:00:00");

    EXPECT_FALSE(picker_->pickDateText("yesterday"));
    picker_->setDatePickerMode(pf::DatePickerMode::DateAndTime);
    EXPECT_TRUE(picker_->pickDateText("2020-02-29 23:59"));
    EXPECT_EQ(pf::formatDate(picker_->date(), "yyyy-MM-dd HH:mm:ss"), "2020-02-29 23:59:00");
}

TEST_F(DatePickerTest, ThePanelWaitsBelowTheScreenAndSlidesUpToTheFront) {
    auto root = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
    auto panel = std::make_shared<pf::DatePickerPanel>(pf::Rect(0, 667, 375, 350));
    root->addSubview(panel);
    auto above = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
    root->addSubview(above);

    EXPECT_EQ(panel->backgroundColor(), pf::Color::white());
    EXPECT_EQ(panel->cancelButton().frame(), pf::Rect(15, 5, 50, 30));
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
    EXPECT_THAT(lines, ::testing::ElementsAre(pf::Rect(0, 0, 375, 0.5), pf::Rect(0, 40, 375, 0.5)));
    EXPECT_EQ(panel->datePicker().frame(), pf::Rect(30, 50.5, 315, 180));

    EXPECT_FALSE(panel->isShown());
    panel->show();
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(panel->frame(), pf::Rect(0, 317, 375, 350));
    EXPECT_EQ(root->subviews().back().get(), panel.get());
    panel->close();
    EXPECT_FALSE(panel->isShown());
    EXPECT_EQ(panel->frame(), pf::Rect(0, 667, 375, 350));
}

}  // namespace
