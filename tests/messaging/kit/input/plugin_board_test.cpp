// The plug-in board: items kept in order by tag, the paged four-by-two grid,
// updates and removals, and touches reporting the item's tag.
#include <gtest/gtest.h>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/input/qv_plugin_board_view.h"
#include "platform/ui/act.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

struct Clicks : QVPluginBoardViewDelegate {
    std::vector<int> tags;
    void pluginBoardViewClickedItemWithTag(QVPluginBoardView&, int tag) override {
        tags.push_back(tag);
    }
};

pf::ImagePtr icon(const std::string& name) {
    return QVKitUtility::imageNamed(name, kQVKitBundle);
}

// The chat screen's board with its three items.
std::shared_ptr<QVPluginBoardView> chatBoard() {
    auto board = std::make_shared<QVPluginBoardView>(pf::Rect(0, 0, 320, 190));
    board->insertItemWithImage(icon("actionbar_picture_icon"), QVKitLocalizedString("Album"), 1001);
    board->insertItemWithImage(icon("actionbar_camera_icon"), QVKitLocalizedString("Photo"), 1002);
    board->insertItemWithImage(icon("actionbar_location_icon"), QVKitLocalizedString("Location"),
                               1003);
    return board;
}

std::vector<int> tags(const QVPluginBoardView& board) {
    std::vector<int> out;
    for (auto& i : board.allItems()) out.push_back(i->tag());
    return out;
}

TEST(PluginBoard, TheGridPlacesFourAcrossTwoDownAndAPageOfEight) {
    auto board = chatBoard();
    // Six more items on top of the chat board's three make nine, one more than the eight cells of
    // a page.
    for (int t = 1004; t <= 1009; ++t) board->insertItemWithImage(nullptr, "x", t);
    ASSERT_EQ(board->allItems().size(), 9u);
    // Columns are 80 points apart and rows 92. Item 5, for example, is in column 5 % 4 = 1 of the
    // second row, so its origin is (80, 92).
    const double xs[] = {0, 80, 160, 240};
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(board->allItems()[r]->frame(), pf::Rect(xs[r % 4], r < 4 ? 0 : 92, 50, 70)) << r;
    // The ninth item opens the second page, out of reach with scrolling off.
    EXPECT_EQ(board->allItems()[8]->frame(), pf::Rect(320, 0, 50, 70));
    EXPECT_FALSE(board->isScrollEnabled());
    // Twelve fit a page by size, so nine items still make one page of content.
    EXPECT_EQ(board->contentSize(), (pf::Size{320, 190}));
    // Four more items make thirteen, one past the twelve that count as a page, so the content
    // grows to two widths of 320.
    for (int t = 1010; t <= 1013; ++t) board->insertItemWithImage(nullptr, "x", t);
    EXPECT_EQ(board->contentSize(), (pf::Size{640, 190}));
    // The insets move the whole grid in by 15 and 14.
    EXPECT_EQ(board->allItems()[0]->convertPoint({0, 0}, board.get()).x - board->contentOffset().x,
              15);
    // An unscrolled board rests at the negative insets, so a point at (0, 0) in the content
    // appears at (15, 14) on the board.
    EXPECT_EQ(board->contentOffset(), (pf::Point{-15, -14}));
}

TEST(PluginBoard, InsertingPastTheEndOrBeforeZeroAppends) {
    auto board = chatBoard();
    // With four arguments the third is the index and the last the tag. 99 and -1 both fall outside
    // the list, so 2001 and 2002 go to the end in call order, while 0 is a valid index and puts
    // 2003 first.
    board->insertItemWithImage(nullptr, "far", 99, 2001);
    board->insertItemWithImage(nullptr, "negative", -1, 2002);
    board->insertItemWithImage(nullptr, "first", 0, 2003);
    // A null item is dropped: index 1 is valid, yet the expected list has no entry for it.
    board->insertItem(nullptr, 1);
    EXPECT_EQ(tags(*board), (std::vector<int>{2003, 1001, 1002, 1003, 2001, 2002}));
}

TEST(PluginBoard, RemovingATagClosesTheGap) {
    auto board = chatBoard();
    board->removeItemWithTag(1002);
    EXPECT_EQ(tags(*board), (std::vector<int>{1001, 1003}));
    // 1003 moves from index 2 to index 1, so its x goes from 160 to 80.
    EXPECT_EQ(board->allItems()[1]->frame(), pf::Rect(80, 0, 50, 70));
    ASSERT_EQ(board->allItems()[1]->superview(), board.get());
}

TEST(PluginBoard, RemovingATagRemovesEveryItemWithIt) {
    auto board = std::make_shared<QVPluginBoardView>(pf::Rect(0, 0, 320, 190));
    // The 7s stand in adjacent pairs, at the start and in the middle. A loop that erased one item
    // and then stepped on would skip the second of each pair.
    for (int t : {7, 7, 8, 7, 7, 9}) board->insertItemWithImage(nullptr, "x", t);
    board->removeItemWithTag(7);
    EXPECT_EQ(tags(*board), (std::vector<int>{8, 9}));
    // The removed cells must also leave the view tree, not just the item list.
    EXPECT_EQ(board->subviews().size(), 2u);
}

TEST(PluginBoard, RemovingAndUpdatingByIndexIgnoreBadIndices) {
    auto board = chatBoard();
    // With three items, index 3 is the first one past the end.
    board->removeItemAtIndex(3);
    board->removeItemAtIndex(-1);
    board->updateItemAtIndex(5, nullptr, std::string("nowhere"));
    EXPECT_EQ(tags(*board), (std::vector<int>{1001, 1002, 1003}));
    board->removeItemAtIndex(0);
    EXPECT_EQ(tags(*board), (std::vector<int>{1002, 1003}));
    board->removeAllItems();
    EXPECT_TRUE(board->allItems().empty());
    // No items means no pages, so the width falls to 0 while the height stays that of the board.
    EXPECT_EQ(board->contentSize(), (pf::Size{0, 190}));
}

TEST(PluginBoard, AnUpdateChangesOnlyWhatIsGiven) {
    auto board = chatBoard();
    auto oldImage = board->allItems()[1]->image();
    ASSERT_TRUE(oldImage);
    // A null image or an empty optional title means "keep the present value", so these calls
    // change the title alone and then the image alone.
    board->updateItemAtIndex(1, nullptr, std::string("Camera"));
    EXPECT_EQ(board->allItems()[1]->title(), "Camera");
    EXPECT_EQ(board->allItems()[1]->image(), oldImage);

    auto newImage = icon("actionbar_picture_icon");
    board->updateItemWithTag(1003, newImage, std::nullopt);
    EXPECT_EQ(board->allItems()[2]->image(), newImage);
    EXPECT_EQ(board->allItems()[2]->title(), QVKitLocalizedString("Location"));
    // The cell shows the new values at its next layout.
    board->layoutIfNeeded();
    board->allItems()[1]->layoutIfNeeded();
    EXPECT_EQ(board->allItems()[1]->label().text(), "Camera");
    EXPECT_EQ(board->allItems()[1]->imageView().frame(), pf::Rect(0, 0, 50, 50));
    // The picture's 50 points, a gap of 5 and the label's 15 add up to the cell's height of 70.
    EXPECT_EQ(board->allItems()[1]->label().frame(), pf::Rect(0, 55, 50, 15));
}

TEST(PluginBoard, TouchingAnItemReportsItsTag) {
    auto board = chatBoard();
    auto clicks = std::make_shared<Clicks>();
    board->setPluginBoardDelegate(clicks);
    ASSERT_TRUE(pf::act::tap(*board->allItems()[2]));
    // tapItem takes an index, not a tag: 0 reports 1001, and 3 is past the end, so it returns
    // false and reports nothing.
    EXPECT_TRUE(board->tapItem(0));
    EXPECT_FALSE(board->tapItem(3));
    EXPECT_EQ(clicks->tags, (std::vector<int>{1003, 1001}));
}

TEST(PluginBoard, RendersTheChatScreensBoard) {
    auto board = chatBoard();
    ASSERT_TRUE(media_test::writeShot(*board, "plugin_board"));
}

}  // namespace
