/*
 * Exercises TableView with a data source that records what the table asks for and what it reports.
 * The fixture's table is 440 points tall and its rows are 44 by default, so ten rows fill it
 * exactly, and most expected offsets follow from those two numbers. Tests change the rows in the
 * data source first and then tell the table through a reload, an update or a simulated gesture.
 * The recorded requests show whether cells were kept, reused or made.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class NumberedCell : public TableViewCell {
  public:
    using TableViewCell::TableViewCell;
    // Counts how often the table hands this cell out again; a freshly made cell stays at zero.
    void prepareForReuse() override { ++reuses; }
    int reuses = 0;
};

// Rows named by their numbers, in sections; records what the table asks.
class Rows : public TableViewDataSource, public TableViewDelegate {
  public:
    // Starts with one empty section, so a test can assign sections[0] directly.
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<IndexPath> asked;
    std::vector<IndexPath> selected;
    std::vector<IndexPath> deselected;
    std::vector<IndexPath> committed;
    // When set, this is the height of row 0 in every section, not just in the first.
    std::optional<double> tallRow;
    bool editable = true;
    bool refuseSelection = false;
    int made = 0;

    int numberOfSectionsInTableView(TableView&) override {
        return static_cast<int>(sections.size());
    }
    int tableViewNumberOfRows(TableView&, int s) override {
        return static_cast<int>(sections.at(static_cast<size_t>(s)).size());
    }
    TableViewCellPtr tableViewCellForRow(TableView& t, IndexPath ip) override {
        asked.push_back(ip);
        auto cell = t.dequeueReusableCell("row");
        // No factory is registered for "row", so an empty reuse queue gives null and the cell is
        // made here. The identifier passed to it lets a later dequeue find it again.
        if (!cell) {
            ++made;
            cell = std::make_shared<NumberedCell>(TableViewCellStyle::Value1, "row");
        }
        cell->textLabel().setText(
            sections.at(static_cast<size_t>(ip.section)).at(static_cast<size_t>(ip.row)));
        return cell;
    }
    std::optional<std::string> tableViewTitleForHeader(TableView&, int s) override {
        // Only section 1 has a title, so only it gets a header.
        return s == 1 ? std::optional<std::string>("B") : std::nullopt;
    }
    bool tableViewCanEditRow(TableView&, IndexPath) override { return editable; }
    void tableViewCommitEditing(TableView& t, TableViewCellEditingStyle, IndexPath ip) override {
        committed.push_back(ip);
        auto& rows = sections[static_cast<size_t>(ip.section)];
        // The row must leave the data before deleteRows, which checks the new count against the
        // change.
        rows.erase(rows.begin() + ip.row);
        t.deleteRows({ip});
    }
    std::optional<double> tableViewHeightForRow(TableView&, IndexPath ip) override {
        if (tallRow && ip.row == 0) return *tallRow;
        // No value leaves the row at the table's own height, 44 points in these tests.
        return std::nullopt;
    }
    std::optional<IndexPath> tableViewWillSelectRow(TableView&, IndexPath ip) override {
        if (refuseSelection) return std::nullopt;
        return ip;
    }
    void tableViewDidSelectRow(TableView&, IndexPath ip) override { selected.push_back(ip); }
    void tableViewDidDeselectRow(TableView&, IndexPath ip) override { deselected.push_back(ip); }
    // What the scroll delegate heard, with the offset it read.
    std::vector<std::string> scrolls;
    void note(const char* what, ScrollView& sv) {
        // The offset is read during the callback and cut to whole points, so each entry tells
        // where the list stood at that moment.
        scrolls.push_back(std::string(what) + " " + std::to_string(int(sv.contentOffset().y)));
    }
    void scrollViewWillBeginDragging(ScrollView& sv) override { note("begin", sv); }
    void scrollViewDidScroll(ScrollView& sv) override { note("scroll", sv); }
    void scrollViewDidEndDragging(ScrollView& sv, bool decelerate) override {
        note(decelerate ? "end+settle" : "end", sv);
    }
};

// Gives n consecutive numbers as texts: numbers(3, 10) is "10", "11", "12".
std::vector<std::string> numbers(int n, int from = 0) {
    std::vector<std::string> out;
    for (int i = from; i < from + n; ++i) out.push_back(std::to_string(i));
    return out;
}

class TableTest : public test::UiTest {
  protected:
    void SetUp() override {
        test::UiTest::SetUp();
        table_ = std::make_shared<TableView>(Rect(0, 0, 320, 440));
        rows_ = std::make_shared<Rows>();
        table_->setDataSource(rows_);
        table_->setDelegate(rows_);
    }
    // Texts of the visible rows from top to bottom, read from the cells and not from the data
    // source, so they show what the table really displays.
    std::vector<std::string> shownTexts() {
        std::vector<std::string> out;
        for (auto& ip : table_->indexPathsForVisibleRows()) {
            out.push_back(table_->cellForRow(ip)->textLabel().text());
        }
        return out;
    }
    std::shared_ptr<TableView> table_;
    std::shared_ptr<Rows> rows_;
};

TEST_F(TableTest, OnlyRowsOnScreenAreAskedForAndCellsAreReused) {
    rows_->sections[0] = numbers(100);
    table_->reloadData();
    EXPECT_EQ(table_->numberOfRows(0), 100);
    // 100 rows of 44 points make 4400, and 440 / 44 gives the ten visible rows. Each is asked for
    // exactly once.
    EXPECT_EQ(table_->contentSize().height, 4400);
    EXPECT_EQ(table_->visibleCells().size(), 10u);
    EXPECT_EQ(rows_->asked.size(), 10u);
    EXPECT_EQ(rows_->asked.back(), (IndexPath{0, 9}));

    // 880 / 44 = 20, so row 20 lands exactly on the top edge and row 29 ends at the bottom edge.
    act::drag(*table_, 0, 880);  // twenty rows further
    EXPECT_EQ(table_->contentOffset().y, 880);
    EXPECT_EQ(shownTexts().front(), "20");
    EXPECT_EQ(shownTexts().back(), "29");
    // The cells that left the screen came back for the new rows.
    EXPECT_LE(rows_->made, 12);
    act::tapRow(*table_, {0, 95});
    // Row 95 was off screen, so the tap first scrolls just far enough to show it whole: its lower
    // edge, 96 * 44 = 4224, meets the bottom of the view at offset 3784.
    EXPECT_EQ(table_->contentOffset().y, 96 * 44 - 440);
    EXPECT_THAT(rows_->selected, ElementsAre(IndexPath{0, 95}));
    EXPECT_LE(rows_->made, 12);
}

TEST_F(TableTest, HeightsAndSectionTitlesShapeTheContent) {
    rows_->sections = {numbers(2), numbers(3, 10)};
    rows_->tallRow = 100;
    table_->reloadData();
    // Section 0 takes 100 + 44 = 144 points, the header of section 1 adds 22, and so its first row
    // starts at 166.
    EXPECT_EQ(table_->rectForRow({0, 0}), Rect(0, 0, 320, 100));
    EXPECT_EQ(table_->rectForRow({0, 1}), Rect(0, 100, 320, 44));
    // Section 1 starts with its 22-point title header.
    EXPECT_EQ(table_->rectForHeader(1), Rect(0, 144, 320, 22));
    EXPECT_EQ(table_->rectForRow({1, 0}), Rect(0, 166, 320, 100));
    // Section 1 has only three rows; a row that does not exist gives an empty rectangle and no
    // error.
    EXPECT_EQ(table_->rectForRow({1, 5}), Rect());
    EXPECT_THAT(dumpViewTree(*table_), HasSubstr("TableSectionHeader (0,144 320x22)"));
    EXPECT_EQ(table_->indexPathForRowAtPoint({5, 170}), (IndexPath{1, 0}));
}

TEST_F(TableTest, SelectionAsksTheDelegateAndMovesFromRowToRow) {
    rows_->sections[0] = numbers(5);
    act::tapRow(*table_, {0, 1});
    act::tapRow(*table_, {0, 3});
    EXPECT_THAT(rows_->selected, ElementsAre(IndexPath{0, 1}, IndexPath{0, 3}));
    EXPECT_THAT(rows_->deselected, ElementsAre(IndexPath{0, 1}));
    EXPECT_TRUE(table_->cellForRow({0, 3})->isSelected());
    EXPECT_FALSE(table_->cellForRow({0, 1})->isSelected());
    rows_->refuseSelection = true;
    // A refused tap throws, and the earlier selection of row 3 stays.
    EXPECT_THROW(act::tapRow(*table_, {0, 2}), ActError);
    EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_THROW(act::tapRow(*table_, {0, 9}), ActError);
    // A reload drops the selection.
    table_->reloadData();
    EXPECT_FALSE(table_->indexPathForSelectedRow());
}

TEST_F(TableTest, SwipeToDeleteCommitsAndTheRowsCloseUp) {
    rows_->sections[0] = numbers(4);
    // Rows supplies no title of its own, so the table's default is returned.
    EXPECT_EQ(act::swipeToDelete(*table_, {0, 1}), "Delete");
    EXPECT_THAT(rows_->committed, ElementsAre(IndexPath{0, 1}));
    EXPECT_THAT(shownTexts(), ElementsAre("0", "2", "3"));
    rows_->editable = false;
    EXPECT_THROW(act::swipeToDelete(*table_, {0, 0}), ActError);
    EXPECT_EQ(rows_->committed.size(), 1u);
}

TEST_F(TableTest, BatchUpdatesKeepCellsAndCheckTheCounts) {
    rows_->sections[0] = {"a", "b", "c"};
    // Lays the table out so that its cells exist: cellB can be fetched, and the requests made so
    // far can be cleared.
    table_->layoutIfNeeded();
    auto cellB = table_->cellForRow({0, 1});
    rows_->asked.clear();
    // Insert at the top and delete "c", in one batch.
    rows_->sections[0] = {"new", "a", "b"};
    table_->beginUpdates();
    table_->insertRows({{0, 0}});
    // Deletions in a batch use the positions from before it and insertions those from after it. So
    // row 2 means "c", although "b" stands there in the new data. The count holds: 3 + 1 - 1 = 3.
    table_->deleteRows({{0, 2}});
    table_->endUpdates();
    EXPECT_THAT(shownTexts(), ElementsAre("new", "a", "b"));
    EXPECT_EQ(table_->cellForRow({0, 2}), cellB);  // moved down, not remade
    // Only the inserted row is asked for; the others keep their cells.
    EXPECT_THAT(rows_->asked, ElementsAre(IndexPath{0, 0}));

    // A count that does not add up is the caller's fault, and loud.
    rows_->sections[0].push_back("x");
    rows_->sections[0].push_back("y");
    // The table knew three rows and hears of one insertion, so it expects four, but the data
    // source reports five.
    EXPECT_THROW(table_->insertRows({{0, 3}}), std::logic_error);
    // The table then follows the data source again.
    EXPECT_THAT(shownTexts(), ElementsAre("new", "a", "b", "x", "y"));
    EXPECT_THROW(table_->deleteRows({{0, 9}}), std::logic_error);
    EXPECT_EQ(table_->numberOfSections(), 1);

    rows_->sections.push_back({"s1"});
    table_->insertSections({1});
    EXPECT_EQ(table_->numberOfSections(), 2);
    rows_->sections[0] = {"a", "new", "b", "x", "y"};
    // The source position is the one before the move and the target the one after it: "a" goes
    // from row 1 to row 0, as the data source already has it.
    table_->moveRow({0, 1}, {0, 0});
    EXPECT_THAT(shownTexts(), ElementsAre("a", "new", "b", "x", "y", "s1"));
}

TEST_F(TableTest, ReloadingARowMakesANewCellForIt) {
    rows_->sections[0] = {"a", "b"};
    table_->layoutIfNeeded();
    rows_->sections[0][1] = "B";
    rows_->asked.clear();
    table_->reloadRows({{0, 1}});
    EXPECT_THAT(rows_->asked, ElementsAre(IndexPath{0, 1}));
    EXPECT_THAT(shownTexts(), ElementsAre("a", "B"));
    // The cast holds because Rows makes no other kind of cell. One reuse shows that this cell came
    // through the reuse queue and was not newly made.
    auto* reused = static_cast<NumberedCell*>(table_->cellForRow({0, 1}).get());
    EXPECT_EQ(reused->reuses, 1);
}

TEST_F(TableTest, ADragFollowsEachMoveAndStaysWhereTheFingerLetsGo) {
    rows_->sections[0] = numbers(100);
    table_->reloadData();
    table_->layoutIfNeeded();
    table_->beginDragging();
    EXPECT_TRUE(table_->isDragging());
    // Each move shows its rows at once, before the finger lets go.
    table_->dragBy(0, 50);
    EXPECT_EQ(table_->contentOffset().y, 50);
    // Row 0 ends at 44, so at offset 50 row 1 is the first one visible.
    EXPECT_EQ(shownTexts().front(), "1");
    table_->dragBy(0, 440);
    // At offset 490 the view spans 490 to 930. Row 11 covers 484 to 528 and row 21 covers 924 to
    // 968, so both are partly visible and count.
    EXPECT_EQ(shownTexts().front(), "11");
    EXPECT_EQ(shownTexts().back(), "21");
    // A list no wider than its view does not drift sideways.
    table_->dragBy(30, -10);
    EXPECT_EQ(table_->contentOffset(), (Point{0, 480}));
    table_->endDragging();
    EXPECT_FALSE(table_->isDragging());
    EXPECT_EQ(table_->contentOffset().y, 480);
    EXPECT_THAT(rows_->scrolls,
                ElementsAre("begin 0", "scroll 50", "scroll 490", "scroll 480", "end 480"));

    // Held past the end the list follows; let go, it comes back to its last row.
    rows_->scrolls.clear();
    table_->beginDragging();
    table_->dragBy(0, 4000);
    // The furthest resting offset is 4400 - 440 = 3960, but while held the list goes on to 480 +
    // 4000 = 4480. The end of the drag is reported at that offset, before the scroll back.
    EXPECT_EQ(table_->contentOffset().y, 4480);
    table_->endDragging();
    EXPECT_EQ(table_->contentOffset().y, 4400 - 440);
    EXPECT_THAT(rows_->scrolls,
                ElementsAre("begin 480", "scroll 4480", "end+settle 4480", "scroll 3960"));

    // A list that does not bounce stops at its ends while held.
    table_->setBounces(false);
    table_->beginDragging();
    table_->dragBy(0, 100);
    EXPECT_EQ(table_->contentOffset().y, 3960);
    table_->dragBy(0, -5000);
    EXPECT_EQ(table_->contentOffset().y, 0);
    table_->endDragging();
    // Moves without a finger down move nothing.
    table_->dragBy(0, 100);
    EXPECT_EQ(table_->contentOffset().y, 0);
}

TEST_F(TableTest, RowsRemovedAtTheEndLeaveNoBlankBandBelowTheLast) {
    rows_->sections[0] = numbers(30);
    table_->reloadData();
    table_->layoutIfNeeded();
    // At the end: rows 20..29 fill the 440 points.
    table_->setContentOffset({0, 30 * 44 - 440});
    // The second-last row deleted: the last comes down to the bottom edge.
    act::swipeToDelete(*table_, {0, 28});
    table_->layoutIfNeeded();
    // 29 rows of 44 points make 1276, so the furthest offset falls from 880 to 836. The last row
    // keeps its text "29" but is now row 28.
    EXPECT_EQ(table_->contentSize().height, 29 * 44);
    EXPECT_EQ(table_->contentOffset().y, 29 * 44 - 440);
    EXPECT_EQ(shownTexts().back(), "29");
    EXPECT_EQ(table_->rectForRow({0, 28}).maxY(), table_->contentOffset().y + 440);
    // Fewer rows than fill the view: back to the top.
    rows_->sections[0] = numbers(3);
    table_->reloadData();
    table_->layoutIfNeeded();
    EXPECT_EQ(table_->contentOffset().y, 0);
    EXPECT_THAT(shownTexts(), ElementsAre("0", "1", "2"));

    // A list in the middle of its rows keeps its place.
    rows_->sections[0] = numbers(30);
    table_->reloadData();
    table_->layoutIfNeeded();
    table_->setContentOffset({0, 200});
    act::swipeToDelete(*table_, {0, 5});
    table_->layoutIfNeeded();
    // Offset 200 is still within the shorter content, so nothing needs correcting.
    EXPECT_EQ(table_->contentOffset().y, 200);
    // Deleted while held past its end, the list stays under the finger
    // until it lets go.
    table_->setContentOffset({0, 29 * 44 - 440});
    table_->beginDragging();
    table_->dragBy(0, 20);
    rows_->sections[0].pop_back();
    table_->deleteRows({{0, 28}});
    table_->layoutIfNeeded();
    // The list stays at 836 + 20 = 856 although 28 rows allow only 792; the correction waits for
    // endDragging().
    EXPECT_EQ(table_->contentOffset().y, 29 * 44 - 440 + 20);
    table_->endDragging();
    EXPECT_EQ(table_->contentOffset().y, 28 * 44 - 440);
}

TEST_F(TableTest, CellsLayOutTheirStandardViews) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "x");
    cell->setFrame(Rect(0, 0, 320, 44));
    cell->textLabel().setText("姓名");
    cell->detailTextLabel()->setText("张三");
    cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
    cell->layoutIfNeeded();
    // The disclosure indicator takes 33 points from the content view, leaving 287. The detail text
    // ends 15 points before that edge, at 272.
    EXPECT_EQ(cell->contentView().frame().width(), 320 - 33);
    EXPECT_EQ(cell->textLabel().frame().x(), 15);
    EXPECT_NEAR(cell->detailTextLabel()->frame().maxX(), 320 - 33 - 15, 1e-9);
    // A cell made without a style has no detail label, so callers must expect null.
    EXPECT_EQ(std::make_shared<TableViewCell>()->detailTextLabel(), nullptr);
    EXPECT_EQ(table_->dequeueReusableCell("unknown"), nullptr);
    table_->registerCell("made", [] { return std::make_shared<TableViewCell>(); });
    auto made = table_->dequeueReusableCell("made");
    ASSERT_TRUE(made);
    // The factory gives its cell no identifier; the table sets the registered one, so the cell can
    // return to the right reuse queue.
    EXPECT_EQ(made->reuseIdentifier(), "made");
}

}  // namespace
}  // namespace pf
