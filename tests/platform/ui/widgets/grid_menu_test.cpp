// The grid menu: items in a square grid centred where asked, a choice
// closes it with the item's index, a tap beside the panel closes it with
// none.
#include <gmock/gmock.h>

#include <memory>
#include <optional>

#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/widgets/grid_menu.h"
#include "tests/platform/ui/ui_test.h"

namespace {

// Keeps what the menu reports, with the two ways of closing held apart: a choice fills chosen and
// title, a plain dismissal only raises dismissed.
class Chooser : public pf::GridMenuDelegate {
  public:
    void gridMenuWillDismissWithSelectedItem(pf::GridMenu& menu, const pf::GridMenuItem& item,
                                             size_t index) override {
        chosen = index;
        title = item.title;
        // Asked during the call, since afterwards the menu is closed either way.
        shownWhileTold = menu.isShown();
    }
    void gridMenuWillDismiss(pf::GridMenu&) override { ++dismissed; }
    // Empty until a choice is heard, which index 0 could not express.
    std::optional<size_t> chosen;
    std::string title;
    // Starts true, so a false value proves that the callback ran.
    bool shownWhileTold = true;
    int dismissed = 0;
};

class GridMenuTest : public pf::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        root_ = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 667));
        chooser_ = std::make_shared<Chooser>();
    }
    // n may be 3 at most, the number of titles.
    std::shared_ptr<pf::GridMenu> menu(size_t n) {
        std::vector<pf::GridMenuItem> items;
        const char* titles[] = {"男", "女", "未知"};
        for (size_t i = 0; i < n; ++i) {
            items.push_back({pf::Image::filled({20, 20}, pf::Color::red()), titles[i]});
        }
        auto m = std::make_shared<pf::GridMenu>(items);
        m->setDelegate(chooser_);
        return m;
    }
    std::shared_ptr<pf::View> root_;
    std::shared_ptr<Chooser> chooser_;
};

TEST_F(GridMenuTest, ItemsLieInASquareGridCentredWhereAsked) {
    auto two = menu(2);
    two->showInViewCenter(*root_, root_->bounds().center());
    root_->layoutIfNeeded();
    EXPECT_TRUE(two->isShown());
    // The menu itself covers the whole view; only its panel is the size of the grid. That is how
    // it receives taps beside the panel.
    EXPECT_EQ(two->frame(), root_->bounds());
    // Two cells of 100 in one row, centred on (187.5, 333.5): left 187.5 - 100, top 333.5 - 50.
    EXPECT_EQ(two->panel().frame(), pf::Rect(87.5, 283.5, 200, 100));
    ASSERT_EQ(two->itemViews().size(), 2u);
    // Item frames count from the panel's corner, not the root's.
    EXPECT_EQ(two->itemViews()[1]->frame(), pf::Rect(100, 0, 100, 100));
    EXPECT_EQ(two->itemViews()[1]->titleLabel().text(), "女");
    EXPECT_TRUE(two->itemViews()[1]->imageView().image());

    auto three = menu(3);
    three->showInViewCenter(*root_, {100, 200});
    root_->layoutIfNeeded();
    // Three items need a second row, so the panel is 200 x 200 and its corner lies 100 left of and
    // above (100, 200).
    EXPECT_EQ(three->panel().frame(), pf::Rect(0, 100, 200, 200));
    EXPECT_EQ(three->itemViews()[2]->frame(), pf::Rect(0, 100, 100, 100));
}

TEST_F(GridMenuTest, AChoiceClosesTheMenuWithTheItemsIndex) {
    auto m = menu(2);
    m->showInViewCenter(*root_, root_->bounds().center());
    EXPECT_TRUE(pf::act::tapText(*root_, "女"));
    EXPECT_EQ(chooser_->chosen, 1u);
    EXPECT_EQ(chooser_->title, "女");
    // The menu is already closed when the delegate hears of the choice.
    EXPECT_FALSE(chooser_->shownWhileTold);
    EXPECT_FALSE(m->isShown());
    // A choice is not reported a second time as a plain dismissal.
    EXPECT_EQ(chooser_->dismissed, 0);
}

TEST_F(GridMenuTest, ATapBesideThePanelClosesWithoutAChoiceAndAGapInsideDoesNothing) {
    auto m = menu(3);
    m->showInViewCenter(*root_, root_->bounds().center());
    root_->layoutIfNeeded();
    // The empty fourth place of the 2 x 2 grid belongs to the panel.
    pf::Rect panel = m->panel().frame();
    // The fourth cell spans 100 to 200 both ways, so 150 is its middle. The panel takes the tap,
    // hence true, and stays open.
    EXPECT_TRUE(pf::act::tap(*m, {panel.x() + 150, panel.y() + 150}));
    EXPECT_TRUE(m->isShown());
    EXPECT_EQ(chooser_->dismissed, 0);

    // Well outside the panel, whose left edge is at 87.5.
    EXPECT_TRUE(pf::act::tap(*m, {10, 10}));
    EXPECT_FALSE(m->isShown());
    EXPECT_EQ(chooser_->dismissed, 1);
    EXPECT_EQ(chooser_->chosen, std::nullopt);
}

}  // namespace
