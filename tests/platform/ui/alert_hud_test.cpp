/*
 * Checks two kinds of overlay end to end: alerts, in both the delegate and the controller form,
 * and the progress indicator. Alert tests show or present an alert on a live window, drive it by
 * button title through act, then read the outcome from AlertLog, the screen dump and the recorded
 * callbacks. Indicator tests go through ProgressHUD's static calls, moving time on with a virtual
 * clock where display times matter, and read back its state, status and history. Both AlertLog and
 * ProgressHUD are reached without an instance, so counts such as two entries or four history
 * records rely on each test starting from a clean log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/dispatch.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/control.h"
#include "platform/ui/dump.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each alert test a key window whose root controller is screen_. Tests present controllers
// from screen_, while AlertView::show() is called without naming a presenter.
class AlertTest : public test::UiTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first, before any controller or window is created.
        test::UiTest::SetUp();
        screen_ = std::make_shared<ViewController>();
        window_ = std::make_shared<Window>();
        window_->setRootViewController(screen_);
        window_->makeKeyAndVisible();
    }
    std::shared_ptr<ViewController> screen_;
    std::shared_ptr<Window> window_;
};

// Writes every delegate callback into one list, so a test checks the order across the three kinds
// as well as their arguments. Clicks are stored by title and dismissals by index, which ties the
// two together: "click 确定" followed by "will 1" shows that index 1 is 确定.
class Recorder : public AlertViewDelegate {
  public:
    void alertViewClickedButton(AlertView& a, int i) override {
        // The title is looked up through the alert passed in, so the alert must still answer for
        // its buttons during the click callback.
        calls.push_back("click " + a.buttonTitle(i));
    }
    void alertViewWillDismiss(AlertView&, int i) override {
        calls.push_back("will " + std::to_string(i));
    }
    void alertViewDidDismiss(AlertView&, int i) override {
        calls.push_back("did " + std::to_string(i));
    }
    std::vector<std::string> calls;
};

TEST_F(AlertTest, FreeStandingAlertsNumberTheCancelButtonFirst) {
    auto d = std::make_shared<Recorder>();
    {
        // The cancel title takes index 0 and the other titles follow from 1, so 取消 is 0 and 确定 is
        // 1. The local pointer ends with this block, before the button is pressed.
        auto alert = AlertView::make("提示", "号码不能为空", d, "取消", {"确定"});
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->buttonTitle(1), "确定");
        alert->show();
    }  // a shown alert keeps itself
    auto shown = AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->freeStanding);
    EXPECT_THAT(dumpScreen(), HasSubstr("Alert \"提示\" \"号码不能为空\" [取消] [确定]"));
    act::pressAlertButton("确定");
    // The click comes before both dismissal callbacks, and all three have arrived by the time
    // pressAlertButton returns.
    EXPECT_THAT(d->calls, ElementsAre("click 确定", "will 1", "did 1"));
    EXPECT_FALSE(AlertLog::visible());
    EXPECT_THAT(dumpScreen(), ::testing::Not(HasSubstr("号码不能为空")));
}

TEST_F(AlertTest, ASelfClosingAlertGoesWithoutAClick) {
    auto d = std::make_shared<Recorder>();
    auto alert = AlertView::make("JoinChatRoomFailed", std::nullopt, d, std::nullopt, {});
    alert->show();
    EXPECT_EQ(alert->numberOfButtons(), 0);
    // With no buttons there is nothing to press, so code closes the alert. Index 0 is accepted
    // although no button has it, and it is handed on to the will and did callbacks without a
    // click.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_THAT(d->calls, ElementsAre("will 0", "did 0"));
    EXPECT_FALSE(alert->isVisible());
    // The log keeps its entry after the alert has gone; an empty pressed tells a close from code
    // apart from a button press.
    EXPECT_FALSE(AlertLog::entries().back().pressed);
}

TEST_F(AlertTest, ActionSheetsAndTextFieldsInsideAlertsCanBeUsed) {
    std::string typed;
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertStyle::ActionSheet);
    sheet->addAction("拍照", AlertActionStyle::Default);
    sheet->addAction("删除", AlertActionStyle::Destructive);
    sheet->addAction("取消", AlertActionStyle::Cancel);
    screen_->presentViewController(sheet, true);
    auto shown = AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->style, AlertStyle::ActionSheet);
    // Buttons keep the order in which they were added, so index 1 is 删除.
    EXPECT_EQ(shown->buttons[1].style, AlertActionStyle::Destructive);
    // An unknown title throws and leaves the sheet open, which is why the next press can still
    // find 取消.
    EXPECT_THROW(act::pressAlertButton("不存在"), ActError);
    act::pressAlertButton("取消");
    EXPECT_EQ(screen_->presentedViewController(), nullptr);

    auto ask = AlertController::make("备注", std::nullopt);
    ask->addTextField([](TextField& f) { f.setPlaceholder("请输入"); });
    // The handler reads the field when the button is pressed, so it sees the text typed after this
    // line. Capturing ask by reference keeps the handler from holding a share in the controller
    // that holds the handler.
    ask->addAction("确定", AlertActionStyle::Default,
                   [&](AlertAction&) { typed = ask->textFields()[0]->text(); });
    screen_->presentViewController(ask, true);
    act::type(*ask->textFields()[0], "按时喂药");
    act::pressAlertButton("确定");
    EXPECT_EQ(typed, "按时喂药");
    // One entry for the sheet and one for the prompt; the failed press added none.
    EXPECT_EQ(AlertLog::entries().size(), 2u);
}

TEST_F(AlertTest, AHandlerThatShowsTheNextAlertFindsTheFirstClosed) {
    auto first = AlertController::make("第一", std::nullopt);
    // Presents from the same screen_ that held the first alert, so the first must have been taken
    // down before its handler runs.
    first->addAction("好", AlertActionStyle::Default, [this](AlertAction&) {
        auto second = AlertController::make("第二", std::nullopt);
        second->addAction("好");
        screen_->presentViewController(second, true);
    });
    screen_->presentViewController(first, true);
    act::pressAlertButton("好");
    auto shown = AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "第二");
    // Both alerts have a button titled 好, so this press works only if the lookup goes to the alert
    // now showing.
    act::pressAlertButton("好");
    EXPECT_FALSE(AlertLog::visible());
}

using HudTest = test::UiTest;

TEST_F(HudTest, CallsFromOtherThreadsArriveOnTheMainThreadInOrder) {
    std::thread worker([] {
        ProgressHUD::show("正在加载...");
        ProgressHUD::showError("加载失败");
    });
    // Joining first means both calls have returned before the check below, so the indicator is
    // still hidden because the main thread has not yet run the queued work, not because the worker
    // was slow.
    worker.join();
    EXPECT_FALSE(ProgressHUD::isVisible());  // nothing happens off the main thread
    ASSERT_TRUE(test::pumpUntil([] { return ProgressHUD::history().size() >= 2; }));
    EXPECT_EQ(ProgressHUD::history().size(), 2u);
    // The error was sent last, so ending in Error with its text shows the two calls were not
    // swapped.
    EXPECT_EQ(ProgressHUD::state(), ProgressHUDState::Error);
    EXPECT_EQ(ProgressHUD::status(), "加载失败");
}

TEST_F(HudTest, ANewDisplayKeepsTheOldTimerFromClosingIt) {
    VirtualClock clock;
    ProgressHUDAppearance a;
    a.statusColor = Color::darkGray();
    a.circleSize = 75;
    a.errorDisplayTime = std::chrono::seconds(1);
    ProgressHUD::setAppearance(a);
    ProgressHUD::showError("定位失败");
    // 600 ms leaves the error 400 ms short of its one second. The old timer would then fall due
    // 400 ms into the next two-second advance, while the progress display is up.
    test::advanceAndDrain(clock, std::chrono::milliseconds(600));
    ProgressHUD::show("正在更新...");
    test::advanceAndDrain(clock, std::chrono::seconds(2));
    EXPECT_EQ(ProgressHUD::state(), ProgressHUDState::Progress);
    // The appearance holds for every later display.
    EXPECT_EQ(ProgressHUD::appearance().statusColor, Color::darkGray());
    ProgressHUD::showError();
    // A display without text clears the status; 正在更新... does not carry over from the one before.
    EXPECT_EQ(ProgressHUD::status(), std::nullopt);
    // Advancing by exactly errorDisplayTime is enough to close the error.
    test::advanceAndDrain(clock, std::chrono::seconds(1));
    EXPECT_FALSE(ProgressHUD::isVisible());
    ProgressHUD::dismiss();  // nothing shows: nothing recorded
    // Three displays and one closing by the timer make four; the replaced error adds no closing
    // record of its own.
    EXPECT_EQ(ProgressHUD::history().size(), 4u);
}

// The indicator is modal while work is under way: "正在加载..." holds every
// touch off until it goes. Its success or error only reports what is done:
// a screen that just came, with "加载完成..." over it, takes a tap at once.
struct HeldTouch {
    // Becomes the last part of the test's name, so it must be unique and use only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    ProgressHUDState state;
    // Virtual milliseconds between showing the indicator and tapping.
    int afterMs;
    bool reaches;
};

// Runs the same touch check once for each HeldTouch row listed below.
class HudTouchTest : public test::UiTest, public ::testing::WithParamInterface<HeldTouch> {};

TEST_P(HudTouchTest, OnlyWorkUnderWayHoldsTouchesOff) {
    VirtualClock clock;
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    // Under the box's middle, where the indicator is drawn, and far from it.
    auto under = std::make_shared<Button>(Rect(120, 310, 135, 44));
    auto beside = std::make_shared<Button>(Rect(20, 600, 120, 44));
    int pressed = 0;
    for (const auto& b : {under, beside}) {
        b->addTarget(kTouchUpInside, [&pressed](Control&) { ++pressed; });
        window->addSubview(b);
    }
    switch (GetParam().state) {
        case ProgressHUDState::Progress:
            ProgressHUD::show("正在加载...");
            break;
        case ProgressHUDState::Success:
            ProgressHUD::showSuccess("加载完成...");
            break;
        case ProgressHUDState::Error:
            ProgressHUD::showError("加载失败");
            break;
        case ProgressHUDState::Hidden:
            break;
    }
    // Runs even for 0 ms, so the tap always follows a drain.
    test::advanceAndDrain(clock, std::chrono::milliseconds(GetParam().afterMs));
    for (const auto& b : {under, beside}) {
        if (GetParam().reaches) {
            EXPECT_TRUE(act::tap(*b));
        } else {
            // A held touch shows up as a throw from tap, not as a false return.
            EXPECT_THROW(act::tap(*b), ActError);
        }
    }
    // One press from each button, or none at all: a touch held off must not reach the handler
    // either.
    EXPECT_EQ(pressed, GetParam().reaches ? 2 : 0);
    // Closes whatever is still up, after which even the progress cases must let a tap through.
    ProgressHUD::dismiss();
    EXPECT_TRUE(act::tap(*beside));
}

INSTANTIATE_TEST_SUITE_P(
    Times, HudTouchTest,
    ::testing::Values(HeldTouch{"ProgressAtOnce", ProgressHUDState::Progress, 0, false},
                      HeldTouch{"ProgressAfterAMinute", ProgressHUDState::Progress, 60000, false},
                      HeldTouch{"SuccessAtOnce", ProgressHUDState::Success, 0, true},
                      HeldTouch{"SuccessAt300ms", ProgressHUDState::Success, 300, true},
                      HeldTouch{"SuccessAt1s", ProgressHUDState::Success, 1000, true},
                      HeldTouch{"ErrorAtOnce", ProgressHUDState::Error, 0, true},
                      HeldTouch{"ErrorAfterClosing", ProgressHUDState::Error, 1500, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HudTest, TheBoxLiesOverTheScreenBehindIt) {
    auto screen = std::make_shared<ViewController>();
    auto window = std::make_shared<Window>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    screen->view()->setBackgroundColor(Color::rgb255(0, 202, 126));
    // A white tint, as the schedule list and the work information set it.
    ProgressHUDAppearance a;
    a.backgroundTintColor = Color::white();
    a.backgroundFillColor = Color::white(0.9, 0.9);
    ProgressHUD::setAppearance(a);
    ProgressHUD::showSuccess("更新成功");
    ImagePtr picture = renderView(*window, 1);
    ASSERT_TRUE(picture);
    // Near the left edge, outside the box, the screen's own colour must come through unchanged, so
    // nothing dims the area around the box.
    EXPECT_EQ(picture->pixelAt(10, 300), Color::rgb255(0, 202, 126));
    // Samples 50 points left of the screen's centre; at scale 1 a point is one pixel.
    Color box = picture->pixelAt(static_cast<int>(Screen::bounds().width() / 2 - 50),
                                 static_cast<int>(Screen::bounds().height() / 2));
    // The screen behind has red 0 and blue 126/255, about 0.49, so values above 0.85 can come only
    // from the box.
    EXPECT_GT(box.r, 0.85);
    EXPECT_GT(box.b, 0.85);
}

}  // namespace
}  // namespace pf
