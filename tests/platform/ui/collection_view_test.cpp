/*
 * Checks a flow-layout collection view against a data source whose items are plain numbers. The
 * fixture joins one Items object to the view as both data source and delegate; a test changes the
 * numbers and then tells the view with reloadData(), insertItems(), deleteItems() or
 * reloadItems(). That order matters, because the view compares its count with the source's when
 * told of an insertion or deletion. Most checks rest on simple arithmetic: items 100 points high
 * in a view 250 high.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

using ::testing::ElementsAre;

class NumberCell : public CollectionViewCell {
  public:
    NumberCell() {
        label = std::make_shared<Label>();
        contentView().addSubview(label);
    }
    // Counts how often the cell came back from the reuse queue; a cell fresh from the factory
    // stays at 0.
    void prepareForReuse() override { ++reuses; }
    std::shared_ptr<Label> label;
    int reuses = 0;
};

// Items named by numbers, 100 points high unless a size says otherwise.
class Items : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
  public:
    std::vector<std::vector<int>> sections{{}};
    // Each request for a cell in order, so a test can tell that items off screen weren't asked
    // for.
    std::vector<IndexPath> asked;
    Size size{320, 100};
    double header = 0;
    std::vector<IndexPath> selected;

    std::optional<int> sectionCount;  // what the source claims, when not its sections' number

    int numberOfSectionsInCollectionView(CollectionView&) override {
        // The override lets a test claim a count that doesn't fit the sections, such as -1.
        return sectionCount.value_or(static_cast<int>(sections.size()));
    }
    int collectionViewNumberOfItems(CollectionView&, int s) override {
        return static_cast<int>(sections.at(static_cast<size_t>(s)).size());
    }
    CollectionViewCellPtr collectionViewCellForItem(CollectionView& cv, IndexPath p) override {
        asked.push_back(p);
        // The cast is unchecked and holds because SetUp registers "n" with a factory for
        // NumberCell.
        auto cell = std::static_pointer_cast<NumberCell>(cv.dequeueReusableCell("n", p));
        // Set on each request, since a reused cell still carries the number of its former item.
        cell->label->setText(std::to_string(
            sections.at(static_cast<size_t>(p.section)).at(static_cast<size_t>(p.item()))));
        return cell;
    }
    std::shared_ptr<CollectionReusableView> collectionViewSupplementaryView(CollectionView& cv,
                                                                            const std::string& kind,
                                                                            IndexPath p) override {
        return cv.dequeueReusableSupplementaryView(kind, "h", p);
    }
    std::optional<Size> collectionViewSizeForItem(CollectionView&, CollectionViewFlowLayout&,
                                                  IndexPath) override {
        return size;
    }
    std::optional<Size> collectionViewReferenceSizeForHeader(CollectionView&,
                                                             CollectionViewFlowLayout&,
                                                             int) override {
        return Size{320, header};
    }
    void collectionViewDidSelectItem(CollectionView&, IndexPath p) override {
        selected.push_back(p);
    }
};

class CollectionViewTest : public test::UiTest {
  protected:
    void SetUp() override {
        test::UiTest::SetUp();
        auto layout = std::make_shared<CollectionViewFlowLayout>();
        // Without spacing, item i starts at y 100 * i, which the expected offsets build on.
        layout->minimumLineSpacing = 0;
        view = std::make_shared<CollectionView>(Rect(0, 0, 320, 250), layout);
        view->registerCell("n", [] { return std::make_shared<NumberCell>(); });
        view->registerSupplementaryView(kCollectionElementKindSectionHeader, "h",
                                        [] { return std::make_shared<CollectionReusableView>(); });
        view->setDataSource(items);
        view->setDelegate(items);
    }
    // Gives each item its own index as its number, so after a later removal the text tells which
    // item has moved where.
    void fill(int n) {
        items->sections[0].clear();
        for (int i = 0; i < n; ++i) items->sections[0].push_back(i);
        view->reloadData();
    }
    std::vector<int> shown() {
        std::vector<int> out;
        // Collects positions, not the numbers on the cells, and leaves out the section.
        for (auto& p : view->indexPathsForVisibleItems()) out.push_back(p.item());
        return out;
    }
    std::shared_ptr<Items> items = std::make_shared<Items>();
    std::shared_ptr<CollectionView> view;
};

TEST_F(CollectionViewTest, AsksOnlyForItemsOnScreenAndReusesCellsWhenScrolling) {
    fill(50);
    EXPECT_THAT(shown(), ElementsAre(0, 1, 2));
    // Three cells cover the 250 points, the third in part, and none of the other 47 items was
    // asked for.
    EXPECT_EQ(items->asked.size(), 3u);
    EXPECT_EQ(view->contentSize().height, 5000);
    // Jumps to y 1000 to 1250, which items 10 to 12 cover. The first three cells leave the screen
    // and are taken up again for them.
    view->setContentOffset({0, 1000});
    EXPECT_THAT(shown(), ElementsAre(10, 11, 12));
    auto cell = std::static_pointer_cast<NumberCell>(view->cellForItem({0, 11}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->label->text(), "11");
    EXPECT_EQ(cell->reuses, 1);  // came back from the queue
    EXPECT_EQ(cell->frame(), Rect(0, 1100, 320, 100));
}

TEST_F(CollectionViewTest, FlowLayoutWrapsItemsIntoLinesAndPlacesTheHeader) {
    // Three items with two gaps fill the width exactly: 100 + 10 + 100 + 10 + 100 = 320, so the
    // fourth wraps. The first line starts at 30 + 10 = 40, the second at 40 + 40 + 5 = 85, and the
    // content ends at 85 + 40 + 10 = 135.
    items->size = {100, 40};
    items->header = 30;
    view->collectionViewLayout().minimumInteritemSpacing = 10;
    view->collectionViewLayout().minimumLineSpacing = 5;
    view->collectionViewLayout().sectionInset = {10, 0, 10, 0};
    fill(4);
    EXPECT_EQ(view->frameForHeader(0), Rect(0, 0, 320, 30));
    EXPECT_EQ(view->frameForItem({0, 0}), Rect(0, 40, 100, 40));
    EXPECT_EQ(view->frameForItem({0, 2}), Rect(220, 40, 100, 40));
    EXPECT_EQ(view->frameForItem({0, 3}), Rect(0, 85, 100, 40));
    EXPECT_EQ(view->contentSize().height, 135);
    view->layoutIfNeeded();
    int headers = 0;
    // The comparison adds 1 for each match. One header view must remain even though layout has run
    // more than once.
    for (auto& v : view->subviews()) headers += v->kind() == "CollectionReusableView";
    EXPECT_EQ(headers, 1);
}

TEST_F(CollectionViewTest, InsertDeleteAndReloadFollowTheDataSource) {
    fill(2);
    EXPECT_THAT(shown(), ElementsAre(0, 1));
    items->sections[0].push_back(7);
    view->insertItems({{0, 2}});
    EXPECT_THAT(shown(), ElementsAre(0, 1, 2));
    items->sections[0].erase(items->sections[0].begin());
    // The path names the item's place before the removal. The rest move up, so the item numbered 1
    // is now at position 0.
    view->deleteItems({{0, 0}});
    auto first = std::static_pointer_cast<NumberCell>(view->cellForItem({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->label->text(), "1");
    items->sections[0][0] = 42;
    // Asks the source for the cell again; changing the number alone doesn't touch the one on
    // screen.
    view->reloadItems({{0, 0}});
    first = std::static_pointer_cast<NumberCell>(view->cellForItem({0, 0}));
    EXPECT_EQ(first->label->text(), "42");
}

// An item the source gained is counted only once the view is told of it,
// whatever layout pass comes between: a caller comparing its own count with
// the view's before inserting sees the view's old one.
TEST_F(CollectionViewTest, ItemsTheSourceGainedCountOnlyOnceTheViewIsToldOfThem) {
    fill(2);
    EXPECT_THAT(shown(), ElementsAre(0, 1));
    items->sections[0].push_back(7);
    view->reloadItems({{0, 0}});
    view->collectionViewLayout().invalidateLayout();
    view->layoutIfNeeded();
    // Neither reloading another item nor a forced layout may take the third item in, or the
    // insertion that follows would be counted twice.
    EXPECT_EQ(view->numberOfItemsInSection(0), 2);
    EXPECT_THAT(shown(), ElementsAre(0, 1));
    view->insertItems({{0, 2}});
    EXPECT_EQ(view->numberOfItemsInSection(0), 3);
    EXPECT_THAT(shown(), ElementsAre(0, 1, 2));
    // One the source lost before the view is told is not laid out meanwhile.
    items->sections[0].pop_back();
    view->reloadItems({{0, 0}});
    // Losses work the other way round: the count falls to the source's 2 at once, so that no
    // layout asks for an item that is gone. The deletion reported afterwards is still accepted.
    EXPECT_EQ(view->numberOfItemsInSection(0), 2);
    view->deleteItems({{0, 2}});
    EXPECT_THAT(shown(), ElementsAre(0, 1));
    items->sections[0].push_back(8);
    // A full reload takes the source's count afresh, so the added item needs no insertItems().
    view->reloadData();
    EXPECT_EQ(view->numberOfItemsInSection(0), 3);
}

// A source that claims fewer than no sections shows nothing.
TEST_F(CollectionViewTest, ANegativeSectionCountShowsNothing) {
    fill(2);
    items->sectionCount = -1;
    view->reloadData();
    view->layoutIfNeeded();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(view->contentSize().height, 0);
}

// A chat at its end: the second-last message, a picture taller than the
// rest, deleted; the last comes down to the bottom edge, no band below it.
TEST_F(CollectionViewTest, ItemsRemovedAtTheEndLeaveNoBlankBandBelowTheLast) {
    struct Tall : Items {
        std::optional<Size> collectionViewSizeForItem(CollectionView&, CollectionViewFlowLayout&,
                                                      IndexPath p) override {
            // Goes by the item's number, not its place, so once number 8 is deleted, number 9
            // takes position 8 at the usual height.
            return sections[0].at(static_cast<size_t>(p.item())) == 8 ? Size{320, 240} : size;
        }
    };
    // Replaces the fixture's source, so the view must be given the new object in both roles before
    // it is filled.
    items = std::make_shared<Tall>();
    view->setDataSource(items);
    view->setDelegate(items);
    fill(10);
    view->scrollToItem({0, 9}, CollectionViewScrollPosition::Bottom, false);
    // Nine items of 100 and one of 240 make 1140; less the 250 on screen, the offset is 890.
    EXPECT_EQ(view->contentOffset().y, 1140 - 250);
    items->sections[0].erase(items->sections[0].begin() + 8);
    view->deleteItems({{0, 8}});
    EXPECT_EQ(view->contentSize().height, 900);
    // Staying at 890 would show just 10 points of content, so the offset is pulled back to 650,
    // where the last item ends at the bottom edge.
    EXPECT_EQ(view->contentOffset().y, 900 - 250);
    EXPECT_EQ(view->frameForItem({0, 8}).maxY(), view->contentOffset().y + 250);
    EXPECT_THAT(shown(), ElementsAre(6, 7, 8));
    // Emptied: the offset goes back to the top.
    fill(0);
    EXPECT_THAT(shown(), ElementsAre());
    EXPECT_EQ(view->contentOffset().y, 0);
}

TEST_F(CollectionViewTest, ADragShowsTheItemsItBringsInAsItGoes) {
    fill(50);
    view->beginDragging();
    view->dragBy(0, 120);
    // The visible span is now 120 to 370, so item 0 is gone and item 3 has come in, while the drag
    // is still going on.
    EXPECT_THAT(shown(), ElementsAre(1, 2, 3));
    view->dragBy(0, 1000);
    EXPECT_THAT(shown(), ElementsAre(11, 12, 13));
    view->endDragging();
    EXPECT_EQ(view->contentOffset().y, 1120);
}

TEST_F(CollectionViewTest, AnUpdateThatDisagreesWithTheDataSourceThrows) {
    fill(2);
    // The source still has two items, where two plus one inserted would need three.
    EXPECT_THROW(view->insertItems({{0, 2}}), std::logic_error);
    // Position 5 doesn't exist among the two items, and the name in the next check was not
    // registered.
    EXPECT_THROW(view->deleteItems({{0, 5}}), std::logic_error);
    EXPECT_THROW(view->dequeueReusableCell("unknown", {0, 0}), std::logic_error);
}

TEST_F(CollectionViewTest, ScrollsAnItemToTopOrBottomWithinTheInsets) {
    fill(10);
    view->scrollToItem({0, 9}, CollectionViewScrollPosition::Bottom, false);
    // Ten items make 1000 points, and the last one touches the bottom edge at 1000 - 250.
    EXPECT_EQ(view->contentOffset().y, 750);
    EXPECT_THAT(shown(), ElementsAre(7, 8, 9));
    view->scrollToItem({0, 3}, CollectionViewScrollPosition::Top, false);
    EXPECT_EQ(view->contentOffset().y, 300);
    view->setContentInset({50, 0, 0, 0});
    view->scrollToItem({0, 0}, CollectionViewScrollPosition::Top, false);
    // The top inset of 50 lets the content start below the edge, so the top is at -50 and not at
    // 0.
    EXPECT_EQ(view->contentOffset().y, -50);
    EXPECT_EQ(view->indexPathForItemAtPoint({5, 250}), (IndexPath{0, 2}));
    // The tap has to reach the delegate, and exactly once.
    EXPECT_TRUE(view->tapItem({0, 1}));
    EXPECT_THAT(items->selected, ElementsAre(IndexPath{0, 1}));
}

}  // namespace
}  // namespace pf
