// The sample screen set driven as a person drives the application.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/dispatch.h"
#include "platform/media/text.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/dump.h"
#include "platform/ui/progress_hud.h"
#include "platform/ui/render.h"
#include "tests/platform/ui/sample_screens.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A fresh application for each test. It is launched by a member initializer, so the list's launch
// entries are already in the journal when the test body starts; tests about later steps drop them
// with a first takeJournal().
class SampleScreensTest : public test::UiTest {
  protected:
    // Copies the entries and empties the same vector. The screens share that vector, so putting a
    // new one in app_.journal would leave them writing to the old one.
    std::vector<std::string> takeJournal() {
        auto out = *app_.journal;
        app_.journal->clear();
        return out;
    }
    sample::App app_ = sample::launch({"豆豆", "咪咪", "旺财"});
};

TEST_F(SampleScreensTest, LaunchShowsTheFirstTabOnlyAndLoadsTheOtherLater) {
    EXPECT_THAT(takeJournal(),
                ElementsAre("List.viewDidLoad", "List.viewWillAppear", "List.viewDidAppear"));
    // The settings screen exists from launch, but its view is built only on the first visit to its
    // tab.
    EXPECT_FALSE(app_.settings->isViewLoaded());
    std::string screen = dumpScreen();
    EXPECT_THAT(screen, HasSubstr("\"豆豆\""));
    EXPECT_THAT(screen, HasSubstr("TabBarItem"));
    EXPECT_THAT(screen, HasSubstr("\"宠物 (selected)\""));
}

TEST_F(SampleScreensTest, PushAndPopCallTheLifeCycleInThePlatformOrder) {
    takeJournal();
    act::tapRow(app_.list->table(), {0, 1});
    // The detail's view loads before either screen hears of the change. Then both "will" calls
    // come before both "did" calls, with the leaving screen first in each pair.
    EXPECT_THAT(takeJournal(),
                ElementsAre("Detail.viewDidLoad", "List.viewWillDisappear", "Detail.viewWillAppear",
                            "List.viewDidDisappear", "Detail.viewDidAppear"));
    auto detail = app_.list->lastDetail.lock();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->pet(), "咪咪");
    EXPECT_EQ(app_.petsNav->topViewController(), detail.get());
    // The pushed screen hides the tab bar; the back button names the list.
    EXPECT_FALSE(app_.tabs->isTabBarShown());
    ASSERT_TRUE(app_.petsNav->navigationBar().backButton());
    EXPECT_EQ(app_.petsNav->navigationBar().backButton()->currentTitle(), "宠物");
    EXPECT_TRUE(showsText(*app_.window, "宠物名称: 咪咪"));
    // This local pointer owns the screen too. Unless it is let go here, the expired() check after
    // the pop would fail.
    detail.reset();

    act::goBack();
    // No List.viewDidLoad on the way back: the list kept its view while it was covered.
    EXPECT_THAT(takeJournal(), ElementsAre("Detail.viewWillDisappear", "List.viewWillAppear",
                                           "Detail.viewDidDisappear", "List.viewDidAppear"));
    EXPECT_TRUE(app_.tabs->isTabBarShown());
    // Popped and let go by the stack: nothing keeps the detail screen alive.
    EXPECT_TRUE(app_.list->lastDetail.expired());
    EXPECT_FALSE(showsText(*app_.window, "宠物名称"));
}

TEST_F(SampleScreensTest, TabSwitchDisappearsTheOldTabBeforeTheNewOneAppears) {
    takeJournal();
    act::tapTab(*app_.tabs, 1);
    // The settings view loads on this first visit, ahead of the appearance calls. The "will" and
    // "did" calls interleave as in a push.
    EXPECT_THAT(takeJournal(), ElementsAre("Settings.viewDidLoad", "List.viewWillDisappear",
                                           "Settings.viewWillAppear", "List.viewDidDisappear",
                                           "Settings.viewDidAppear"));
    EXPECT_EQ(app_.tabs->selectedIndex(), 1u);
    EXPECT_TRUE(showsText(*app_.window, "消息提醒"));
    EXPECT_FALSE(showsText(*app_.window, "豆豆"));

    act::toggle(app_.settings->soundSwitch());
    EXPECT_TRUE(app_.settings->soundSwitch().isOn());

    act::tapTab(*app_.tabs, 0);
    // Both views are loaded by now, so only the four appearance calls remain.
    EXPECT_THAT(takeJournal(), ElementsAre("Settings.viewWillDisappear", "List.viewWillAppear",
                                           "Settings.viewDidDisappear", "List.viewDidAppear"));
    // Tapping the shown tab changes nothing for a stack at its root.
    act::tapTab(*app_.tabs, 0);
    EXPECT_TRUE(takeJournal().empty());
}

TEST_F(SampleScreensTest, SwipeToDeleteReachesTheDataSource) {
    // swipeToDelete returns the title of the delete button, here the one the list gives in
    // tableViewTitleForDeleteConfirmation.
    std::string title = act::swipeToDelete(app_.list->table(), {0, 0});
    EXPECT_EQ(title, "删除");
    EXPECT_THAT(app_.list->commits, ElementsAre(IndexPath{0, 0}));
    EXPECT_THAT(app_.list->pets(), ElementsAre("咪咪", "旺财"));
    EXPECT_EQ(app_.list->table().numberOfRows(0), 2);
    std::string screen = dumpScreen();
    EXPECT_THAT(screen, Not(HasSubstr("豆豆")));
    EXPECT_THAT(screen, HasSubstr("咪咪"));
    // The remaining rows moved up and show their new positions' pets.
    auto first = app_.list->table().cellForRow({0, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textLabel().text(), "咪咪");
}

TEST_F(SampleScreensTest, AnAlertButtonHandlerRunsOnceAndTheAlertBlocksTheScreen) {
    auto item = app_.list->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    act::tapBarButton(*item);
    auto shown = AlertLog::visible();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "提示");
    EXPECT_EQ(shown->message, "确定删除全部宠物吗?");
    ASSERT_EQ(shown->buttons.size(), 2u);
    // Buttons are listed in the order they were added, so the cancel button comes second.
    EXPECT_EQ(shown->buttons[1].style, AlertActionStyle::Cancel);
    EXPECT_THAT(dumpScreen(), HasSubstr("Alert \"提示\" \"确定删除全部宠物吗?\" [确定] [取消]"));
    // The list appears to stay behind an alert: no disappearing.
    EXPECT_TRUE(app_.list->isAppeared());
    EXPECT_THROW(act::tapRow(app_.list->table(), {0, 0}), ActError);

    act::pressAlertButton("确定");
    EXPECT_EQ(app_.list->clearedCount, 1);
    EXPECT_FALSE(AlertLog::visible());
    // The first press closed the alert, so a second finds nothing to press and throws. The count
    // staying at one shows that the handler did not run again.
    EXPECT_THROW(act::pressAlertButton("确定"), ActError);
    EXPECT_EQ(app_.list->clearedCount, 1);
    ASSERT_EQ(AlertLog::entries().size(), 1u);
    EXPECT_EQ(AlertLog::entries()[0].pressed, "确定");
    EXPECT_EQ(app_.list->table().numberOfRows(0), 0);
}

TEST_F(SampleScreensTest, TheProgressIndicatorShowsTheSaveAndClosesAfterItsTime) {
    // Made before the save so that the indicator's closing time runs on virtual time and the test
    // need not wait for it.
    VirtualClock clock;
    act::tapRow(app_.list->table(), {0, 2});
    auto detail = app_.list->lastDetail.lock();
    ASSERT_TRUE(detail);
    act::tap(detail->saveButton());
    // The success block is still waiting on the main queue, which nothing has run since the tap.
    EXPECT_EQ(ProgressHUD::state(), ProgressHUDState::Progress);
    EXPECT_EQ(ProgressHUD::status(), "正在保存...");
    EXPECT_THAT(dumpScreen(), HasSubstr("ProgressHUD progress \"正在保存...\""));
    // The indicator covers the screen: the person cannot tap again.
    EXPECT_THROW(act::tap(detail->saveButton()), ActError);

    ASSERT_TRUE(test::pumpUntil([] { return ProgressHUD::state() == ProgressHUDState::Success; }));
    EXPECT_EQ(ProgressHUD::status(), "保存成功");
    // Brackets the closing time: still visible 1400 ms after the success was seen, gone at 1600
    // ms. Changing how long the indicator stays may mean moving both steps.
    test::advanceAndDrain(clock, std::chrono::milliseconds(1400));
    EXPECT_TRUE(ProgressHUD::isVisible());
    test::advanceAndDrain(clock, std::chrono::milliseconds(200));
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_THAT(ProgressHUD::history(),
                ElementsAre(ProgressHUDEvent{ProgressHUDState::Progress, "正在保存..."},
                            ProgressHUDEvent{ProgressHUDState::Success, "保存成功"},
                            ProgressHUDEvent{ProgressHUDState::Hidden, std::nullopt}));
    // With the indicator gone, the same button takes taps again.
    EXPECT_TRUE(act::tap(detail->saveButton()));
}

TEST_F(SampleScreensTest, APushIsDrawnPartWayUntilItsTimeHasPassed) {
    VirtualClock clock;
    // Taken before the tap, as the reference for where the list's pixels stood.
    ImagePtr before = renderView(*app_.window);
    act::tapRow(app_.list->table(), {0, 1});
    // The detail is the screen at once, for the code and for the person's taps.
    EXPECT_TRUE(showsText(*app_.window, "宠物名称: 咪咪"));
    // The list is still drawn where it was, under the new bar and without the
    // tab bar that the detail hides.
    ImagePtr start = renderView(*app_.window);
    // The window is 375 points wide, so width / 2 is 187; at height 200 that point lies within the
    // list, below the bar. Equal colours there mean the push has not yet moved anything at time
    // zero.
    int width = start->widthPixels();
    EXPECT_EQ(start->pixelAt(width / 2, 200), before->pixelAt(width / 2, 200));
    test::advanceAndDrain(clock, std::chrono::milliseconds(175));
    ImagePtr middle = renderView(*app_.window);
    // Writes the half-way picture for a person to look at when the variable names a directory; the
    // checks do not depend on it.
    if (const char* dir = std::getenv("PEMO_SCREENSHOTS"))
        middle->writePNG(std::string(dir) + "/push_middle.png");
    // This brings the total to 350 ms. The push must be over by then, because finishAnimations()
    // below may not change a single pixel.
    test::advanceAndDrain(clock, std::chrono::milliseconds(175));
    ImagePtr end = renderView(*app_.window);
    // The half-way frame must differ from both ends; a push that jumped straight to its end would
    // fail here.
    EXPECT_NE(middle->pixels(), end->pixels());
    EXPECT_NE(middle->pixels(), before->pixels());
    finishAnimations();
    EXPECT_EQ(renderView(*app_.window)->pixels(), end->pixels());
}

TEST_F(SampleScreensTest, AScreenRendersToAPngOfItsSizeShowingItsChineseText) {
    auto png = test::testHome() / "pets.png";
    ASSERT_TRUE(writeViewPNG(*app_.window, png.string()));
    ImagePtr img = Image::fromFile(png.string());
    ASSERT_TRUE(img);
    // One pixel per point at the default scale, which is why the label's coordinates can be used
    // as pixel positions below.
    EXPECT_EQ(img->widthPixels(), 375);
    EXPECT_EQ(img->heightPixels(), 667);

    // The first row's name label: dark glyph pixels inside its frame.
    auto cell = app_.list->table().cellForRow({0, 0});
    ASSERT_TRUE(cell);
    Label& name = cell->textLabel();
    // Glyphs missing from the font could still leave dark marks, so the pixel count below would
    // not notice them; this check does.
    EXPECT_EQ(unknownGlyphCount(name.text(), name.font()), 0);
    // A null target converts to window coordinates, and the picture was drawn from the window.
    Rect r = name.convertRect(name.bounds(), nullptr);
    int dark = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
            Color c = img->pixelAt(x, y);
            // All three channels must be low, so a strongly coloured pixel does not count as text.
            if (c.r < 0.4 && c.g < 0.4 && c.b < 0.4) ++dark;
        }
    }
    EXPECT_GT(dark, 30);
    // Beside the text, past its measured width, the row is blank.
    double textRight = r.minX() + measureText(name.text(), name.font(), {1000, 100}).width;
    // Measured with 1000 points of room so that the name does not wrap. The scan starts 2 pixels
    // past the text to miss its soft edge and covers 58 columns.
    int beside = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = static_cast<int>(textRight) + 2; x < static_cast<int>(textRight) + 60; ++x) {
            Color c = img->pixelAt(x, y);
            if (c.r < 0.4) ++beside;
        }
    }
    EXPECT_EQ(beside, 0);
}

}  // namespace
}  // namespace pf
