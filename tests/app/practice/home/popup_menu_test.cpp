// The pop-up menu the home page's add button opens.
#include <gtest/gtest.h>

#include "platform/ui/act.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/widgets/popup_menu.h"
#include "platform/ui/window.h"

namespace {

// Shows menus from rectangles in a window's root view and checks where the panel lands, what
// becomes of an earlier menu and what a chosen entry does. The menu on show and its tint are
// static state of pf::PopupMenu, so they would outlive a test; the fixture clears both afterwards,
// along with the interface state. A test shows a menu in the view that SetUp made, lays the view
// out, and only then reads frames or taps an entry by its text.
class PopupMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pf::resetInterfaceState();
        window_ = std::make_shared<pf::Window>(pf::Rect(0, 0, 375, 667));
        auto root = std::make_shared<pf::ViewController>();
        window_->setRootViewController(root);
        window_->makeKeyAndVisible();
        view_ = root->view();
    }
    void TearDown() override {
        pf::PopupMenu::dismissMenu();
        pf::PopupMenu::setTintColor(std::nullopt);
        pf::resetInterfaceState();
    }
    std::shared_ptr<pf::Window> window_;
    pf::ViewPtr view_;
};

TEST_F(PopupMenuTest, HangsBelowTheRectangleOrStandsAboveItWhenThereIsNoRoom) {
    auto below = pf::PopupMenu::showMenuInView(*view_, pf::Rect(300, 20, 25, 25), {{"一"}, {"二"}});
    view_->layoutIfNeeded();
    EXPECT_TRUE(below->pointsUp());
    // The rectangle ends at y 20 + 25 = 45, and the arrow fills the gap between there and the
    // panel.
    EXPECT_EQ(below->panel().frame().y(), 45 + pf::PopupMenu::kArrowSize);
    EXPECT_EQ(below->panel().frame().height(), 2 * pf::PopupMenu::kRowHeight);
    // It stays inside the view at the right edge.
    EXPECT_LE(below->panel().frame().maxX(), 375 - pf::PopupMenu::kMargin);

    // One menu at a time: a new one replaces it.
    auto above = pf::PopupMenu::showMenuInView(*view_, pf::Rect(20, 640, 25, 25), {{"三"}});
    // This rectangle ends at 640 + 25 = 665 in a window 667 high, which leaves 2 points below it,
    // so the menu has to stand above.
    view_->layoutIfNeeded();
    EXPECT_FALSE(below->isShown());
    EXPECT_EQ(pf::PopupMenu::shownMenu(), above);
    EXPECT_FALSE(above->pointsUp());
    EXPECT_EQ(above->panel().frame().maxY(), 640 - pf::PopupMenu::kArrowSize);
    EXPECT_EQ(above->panel().frame().x(), pf::PopupMenu::kMargin);
}

TEST_F(PopupMenuTest, ChoosingAnEntryClosesTheMenuThenRunsItsAction) {
    // Starts as true, so the check for false below passes only if the action ran and found no menu
    // on show.
    bool shownWhenRun = true;
    int runs = 0;
    pf::PopupMenu::setTintColor(pf::Color::red());
    auto menu = pf::PopupMenu::showMenuInView(*view_, pf::Rect(100, 100, 25, 25),
                                              {{"甲", nullptr, pf::TextAlignment::Left,
                                                [&] {
                                                    ++runs;
                                                    shownWhenRun =
                                                        pf::PopupMenu::shownMenu() != nullptr;
                                                }},
                                               {"乙"}});
    view_->layoutIfNeeded();
    EXPECT_EQ(menu->panel().backgroundColor(), pf::Color::red());
    // A tap on the panel between entries is no tap beside it.
    ASSERT_TRUE(pf::act::tapText(*view_, "甲"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(shownWhenRun);
    EXPECT_FALSE(menu->isShown());

    // An entry without an action only closes the menu.
    pf::PopupMenu::showMenuInView(*view_, pf::Rect(100, 100, 25, 25), {{"丙"}});
    ASSERT_TRUE(pf::act::tapText(*view_, "丙"));
    EXPECT_FALSE(pf::PopupMenu::shownMenu());
    EXPECT_EQ(runs, 1);
}

}  // namespace
