// The emoji board: its grid from the board's width, the delete key closing
// every page, what touches report, paging with the dots, and removing one
// whole emoji from a text.
#include <gtest/gtest.h>

#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/input/qv_emoji_board_view.h"
#include "platform/ui/act.h"
#include "tests/messaging/kit/media/media_fixture.h"

namespace {

// The list repeats after 80 entries, because i % 80 keeps the code points between U+1F600 and
// U+1F64F. These all take four bytes in UTF-8: for i = 0 the shifts give F0 9F 98 80. An n of 0
// gives an empty list.
std::vector<std::string> faces(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        // U+1F600 onwards, written out as UTF-8.
        char32_t c = U'\U0001F600' + static_cast<char32_t>(i % 80);
        std::string s;
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
        out.push_back(s);
    }
    return out;
}

// Keeps the board's reports in order of arrival. A delete touch stays in the same list as an empty
// optional, so its place among the emoji touches can be checked.
struct Touches : QVEmojiViewDelegate {
    std::vector<std::optional<std::string>> emoji;
    int sends = 0;
    void didTouchEmojiView(QVEmojiBoardView&, const std::optional<std::string>& e) override {
        emoji.push_back(e);
    }
    void didSendButtonEvent(QVEmojiBoardView&, pf::Button&) override { ++sends; }
};

// The expected values follow from cells 44 wide: 320 holds 7 columns and leaves 12, so 6 on each
// side. A page has columns x 3 cells less one for the delete key, 7 x 3 - 1 = 20.
struct GridCase {
    const char* name;
    double width;
    int columns;
    double margin;
    int perPage;
};

class EmojiGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(EmojiGrid, ColumnsMarginAndKeysPerPageFollowTheWidth) {
    const auto& c = GetParam();
    QVEmojiBoardView board(pf::Rect(0, 0, c.width, 220), faces(50));
    EXPECT_EQ(board.emojiColumn(), c.columns);
    EXPECT_EQ(board.emojiRow(), 3);
    EXPECT_EQ(board.emojiMariginHorizontalMin(), c.margin);
    EXPECT_EQ(board.emojiMaxCountPerPage(), c.perPage);
    EXPECT_EQ(board.emojiTotal(), 50);
    // Adding perPage - 1 rounds the division up: 50 emoji at 20 a page give 69 / 20 = 3 pages, the
    // last one half full.
    EXPECT_EQ(board.emojiTotalPage(), (50 + c.perPage - 1) / c.perPage);
    EXPECT_EQ(board.emojiBackgroundView().contentSize().width,
              board.emojiTotalPage() * static_cast<int>(c.width));
    EXPECT_EQ(board.pageCtrl().numberOfPages(), board.emojiTotalPage());
}

// Margins are cut to whole points: 375 - 8 x 44 = 23 gives 11, not 11.5. At 319 seven columns
// would leave only 11, so six are used and the remaining 55 gives 27 on each side.
INSTANTIATE_TEST_SUITE_P(
    Widths, EmojiGrid,
    ::testing::Values(GridCase{"Narrow", 320, 7, 6, 20}, GridCase{"Medium", 375, 8, 11, 23},
                      GridCase{"Wide", 414, 9, 9, 26},
                      // A remainder of 11 or less gives up one column for a wider margin.
                      GridCase{"RemainderEleven", 319, 6, 27, 17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmojiBoard, AFullPageEndsWithItsDeleteKeyAndOneMoreEmojiOpensASecondPage) {
    // Twenty emoji and the delete key fill all 7 x 3 cells at this width, so this is the largest
    // list that still fits one page.
    QVEmojiBoardView full(pf::Rect(0, 0, 320, 220), faces(20));
    EXPECT_EQ(full.emojiTotalPage(), 1);
    ASSERT_EQ(full.deleteKeys().size(), 1u);
    // Last row (y 2 x 44 + 16), six points lower, at the right margin.
    EXPECT_EQ(full.deleteKeys()[0]->frame(), pf::Rect(320 - 6 - 44, 104 + 6, 35, 23));
    // Index 19 is row 2, column 5 (2 x 7 + 5). The cell after it, at x 6 + 6 x 44 = 270, is the
    // one the delete key takes.
    EXPECT_EQ(full.emojiKeys()[19]->frame(), pf::Rect(6 + 5 * 44 + 4, 104, 35, 35));

    QVEmojiBoardView more(pf::Rect(0, 0, 320, 220), faces(21));
    EXPECT_EQ(more.emojiTotalPage(), 2);
    ASSERT_EQ(more.deleteKeys().size(), 2u);
    EXPECT_EQ(more.emojiKeys()[20]->frame(), pf::Rect(320 + 6 + 4, 16, 35, 35));
    // The second page holds a single emoji, so its delete key sits in the first row, at the right
    // margin and not next to the emoji.
    EXPECT_EQ(more.deleteKeys()[1]->frame(), pf::Rect(320 + 320 - 6 - 44, 16 + 6, 35, 23));
    // The scrolling part is 178 high because the 42 points of the send button come off the board's
    // 220.
    EXPECT_EQ(more.emojiBackgroundView().contentSize(), (pf::Size{640, 178}));
}

TEST(EmojiBoard, TouchesReportTheEmojiNoEmojiForDeleteAndTheSendButton) {
    auto list = faces(3);
    QVEmojiBoardView board(pf::Rect(0, 0, 375, 220), list);
    auto touches = std::make_shared<Touches>();
    board.setDelegate(touches);
    ASSERT_TRUE(pf::act::tap(*board.emojiKeys()[1]));
    ASSERT_TRUE(pf::act::tap(*board.deleteKeys()[0]));
    ASSERT_TRUE(pf::act::tap(board.sendButton()));
    // The send tap adds nothing here: it is reported through its own callback and counted in
    // sends.
    ASSERT_EQ(touches->emoji.size(), 2u);
    EXPECT_EQ(touches->emoji[0], list[1]);
    EXPECT_EQ(touches->emoji[1], std::nullopt);
    EXPECT_EQ(touches->sends, 1);
    EXPECT_EQ(board.sendButton().frame(), pf::Rect(375 - 80, 220 - 42, 80, 42));
    EXPECT_EQ(board.sendButton().currentTitle(), QVKitLocalizedString("Send"));

    // A delegate that implements nothing, and then none at all: nobody hears.
    auto silent = std::make_shared<QVEmojiViewDelegate>();
    // The base class can be created as it is, so a delegate may leave out the callbacks it has no
    // use for.
    board.setDelegate(silent);
    EXPECT_TRUE(pf::act::tap(*board.emojiKeys()[0]));
    board.setDelegate({});
    EXPECT_TRUE(pf::act::tap(board.sendButton()));
    // The count is still 2 because the first delegate stops hearing as soon as another one is set.
    EXPECT_EQ(touches->emoji.size(), 2u);
}

TEST(EmojiBoard, TheListFileGivesTheKeysInFileOrder) {
    auto list = QVEmojiBoardView::loadEmojiList();
    // More than 40 emoji need at least two pages at this width (23 a page), so the order below is
    // also checked across a page break.
    ASSERT_GT(list.size(), 40u);
    // Without a list argument the board fills itself from the same list that loadEmojiList
    // returns.
    QVEmojiBoardView board(pf::Rect(0, 0, 375, 220));
    EXPECT_EQ(board.faceEmojiArray(), list);
    ASSERT_EQ(board.emojiKeys().size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(board.emojiKeys()[i]->title(), list[i]) << i;
}

TEST(EmojiBoard, NoEmojiOrNoRoomGivesAnEmptyBoardThatStillSends) {
    for (double width : {375.0, 50.0}) {
        // At width 50 one column would leave 6, which is under 12, so even that column is given up
        // and five faces find no place. At 375 the list itself is empty.
        QVEmojiBoardView board(pf::Rect(0, 0, width, 220), width < 56 ? faces(5) : faces(0));
        EXPECT_TRUE(board.emojiKeys().empty()) << width;
        EXPECT_TRUE(board.deleteKeys().empty()) << width;
        EXPECT_EQ(board.emojiTotalPage(), 0) << width;
        auto touches = std::make_shared<Touches>();
        board.setDelegate(touches);
        EXPECT_TRUE(pf::act::tap(board.sendButton()));
        EXPECT_EQ(touches->sends, 1) << width;
    }
}

TEST(EmojiBoard, SwipingSetsTheDotsAndTappingTheDotsTurnsThePage) {
    // Sixty emoji at 20 a page fill exactly three pages, at offsets 0, 320 and 640.
    QVEmojiBoardView board(pf::Rect(0, 0, 320, 220), faces(60));
    ASSERT_EQ(board.emojiTotalPage(), 3);
    auto& scroll = board.emojiBackgroundView();
    EXPECT_EQ(board.pageCtrl().currentPage(), 0);
    // Each swipe lets go short of the next page; paging settles on it.
    pf::act::drag(scroll, 290, 0);
    pf::act::drag(scroll, 290, 0);
    EXPECT_EQ(scroll.contentOffset().x, 640);
    EXPECT_EQ(board.pageCtrl().currentPage(), 2);

    // Setting the page and then sending the value change stands in for a finger on the dots. The
    // scroll view must follow to page 1 at x 320.
    board.pageCtrl().setCurrentPage(1);
    board.pageCtrl().sendActions(pf::kValueChanged);
    EXPECT_EQ(scroll.contentOffset().x, 320);
}

TEST(EmojiPageControl, TheCurrentDotShowsTheActiveImage) {
    QVEmojiPageControl dots(pf::Rect(0, 0, 320, 5));
    ASSERT_TRUE(dots.activeImage);
    ASSERT_TRUE(dots.inactiveImage);
    // A new control starts on its second page.
    EXPECT_EQ(dots.currentPage(), 1);
    dots.setNumberOfPages(3);
    dots.setCurrentPage(2);
    EXPECT_EQ(dots.dotImage(2), dots.activeImage);
    EXPECT_EQ(dots.dotImage(0), dots.inactiveImage);
    EXPECT_EQ(dots.dotImage(1), dots.inactiveImage);
}

// text goes in, and left is what must remain after one removal.
struct DeleteCase {
    const char* name;
    std::string text;
    std::string left;
};

class RemoveLastCharacter : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(RemoveLastCharacter, RemovesOneWholeCharacter) {
    EXPECT_EQ(QVRemoveLastCharacter(GetParam().text), GetParam().left);
}

// One visible character can be several code points, and all of them must go together. The thumb
// and its skin tone are two, the flag is two, and the family is three people with two joiners, 18
// bytes in UTF-8. An empty text stays empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, RemoveLastCharacter,
    ::testing::Values(DeleteCase{"Empty", "", ""}, DeleteCase{"Latin", "ab", "a"},
                      DeleteCase{"Hanzi", "你好", "你"}, DeleteCase{"Face", "a\U0001F600", "a"},
                      DeleteCase{"SkinTone", "\U0001F600\U0001F44D\U0001F3FD", "\U0001F600"},
                      DeleteCase{"Flag", "x\U0001F1E8\U0001F1F3", "x"},
                      DeleteCase{"JoinedFamily", "x\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                 "x"},
                      DeleteCase{"HeartWithSelector", "\u2764\uFE0F", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmojiBoard, RendersTheBoard) {
    auto board = std::make_shared<QVEmojiBoardView>(pf::Rect(0, 0, 375, 220));
    // Only the writing of the picture is checked, not its pixels.
    auto path = media_test::writeShot(*board, "emoji_board");
    ASSERT_TRUE(path);
}

}  // namespace
