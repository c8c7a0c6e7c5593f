// The count badge, the section index of tables and the search bar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/act.h"
#include "platform/ui/badge_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"

namespace pf::test {
namespace {

using BadgeIndexSearchTest = UiTest;

TEST_F(BadgeIndexSearchTest, ABadgeHidesWithoutTextAndGrowsToTheLeft) {
    BadgeView badge;
    EXPECT_TRUE(badge.isHidden());
    // Puts the right edge at 100 plus kHeight, the edge that has to hold while longer text widens
    // the badge to the left.
    badge.setFrame({100, 10, BadgeView::kHeight, BadgeView::kHeight});
    badge.setText("7");
    EXPECT_FALSE(badge.isHidden());
    // Short text doesn't make the badge narrower than it is high, so a single digit keeps it
    // round.
    EXPECT_EQ(badge.frame().width(), BadgeView::kHeight);
    badge.setText("12345");
    EXPECT_GT(badge.frame().width(), BadgeView::kHeight);
    EXPECT_EQ(badge.frame().maxX(), 100 + BadgeView::kHeight) << "the right edge stays";
    badge.setText("");
    EXPECT_TRUE(badge.isHidden());
}

// Four sections of five rows. The headers and the index read the same titles, so position 2 is "B"
// in both.
class Sections : public TableViewDataSource {
  public:
    int numberOfSectionsInTableView(TableView&) override { return 4; }
    int tableViewNumberOfRows(TableView&, int) override { return 5; }
    TableViewCellPtr tableViewCellForRow(TableView&, IndexPath) override {
        return std::make_shared<TableViewCell>();
    }
    std::optional<std::string> tableViewTitleForHeader(TableView&, int s) override {
        // An unknown section throws here instead of giving a wrong title.
        return titles.at(static_cast<size_t>(s));
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return titles; }
    std::vector<std::string> titles{"#", "A", "B", "Z"};
};

TEST_F(BadgeIndexSearchTest, TheSectionIndexShowsItsTitlesAndATouchBringsTheSectionUp) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 300});
    auto source = std::make_shared<Sections>();
    table->setDataSource(source);
    table->layoutIfNeeded();
    EXPECT_THAT(table->sectionIndexTitles(), ::testing::ElementsAre("#", "A", "B", "Z"));
    EXPECT_TRUE(table->tapSectionIndex(2));
    table->layoutIfNeeded();
    // The touched section's header ends up exactly at the top edge of the table.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForHeader(2).minY());
    // Nine is past the four titles, so the touch is refused.
    EXPECT_FALSE(table->tapSectionIndex(9));
    struct NoIndex : Sections {
        // Keeps the sections and headers and drops just the index, so an empty result can't come
        // from an empty table.
        std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {}; }
    };
    auto plain = std::make_shared<NoIndex>();
    table->setDataSource(plain);
    table->reloadData();
    EXPECT_TRUE(table->sectionIndexTitles().empty());
}

// Puts all callbacks into one list, so that their order is checked along with their content.
class Heard : public SearchBarDelegate {
  public:
    void searchBarTextDidBeginEditing(SearchBar&) override { events.push_back("begin"); }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override {
        events.push_back("change " + text);
    }
    void searchBarSearchButtonClicked(SearchBar&) override { events.push_back("search"); }
    std::vector<std::string> events;
};

TEST_F(BadgeIndexSearchTest, TheSearchBarTellsEditingChangesAndTheSearchKey) {
    auto window = std::make_shared<Window>();
    auto bar = std::make_shared<SearchBar>();
    auto heard = std::make_shared<Heard>();
    bar->setDelegate(heard);
    window->addSubview(bar);
    window->makeKeyAndVisible();
    act::tap(bar->searchField());
    // Typed one character at a time: "ab" gives two changes, each with the whole text so far.
    act::type(bar->searchField(), "ab");
    // The return key reaches the delegate as the search button and leaves the text in place.
    act::pressReturn(bar->searchField());
    EXPECT_THAT(heard->events, ::testing::ElementsAre("begin", "change a", "change ab", "search"));
    EXPECT_EQ(bar->text(), "ab");
}

}  // namespace
}  // namespace pf::test
