// The kept layout of an edited text: after every edit its lines, height,
// carets and hit tests are those of the same text laid out afresh; and a
// fresh one agrees with measuring, the caret and the hit test of the whole
// text.
#include "platform/media/text_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pf {
namespace {

const Font kFont = Font::system(16);
constexpr double kWidth = 225;  // the chat input box's lines

// `n` characters of [a-z0-9] without a break opportunity, as pasted.
std::string unbroken(size_t n, uint32_t seed) {
    std::mt19937 r(seed);
    const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += chars[r() % 36];
    return s;
}

std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

std::string words(size_t times) {
    return repeated("deworming every three months keeps the puppy healthy ", times);
}

std::string chinese(size_t times) {
    return repeated("今天狗狗吃得很好，谢谢医生。疫苗下周再打吗？", times);
}

std::string shortLines(size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

// The start of the character at or before byte `at`.
size_t characterStart(const std::string& s, size_t at) {
    at = std::min(at, s.size());
    while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

// Character starts to look at: all of a short text, else every n-th and
// those around `near`.
std::vector<size_t> probes(const std::string& s, size_t near) {
    std::vector<size_t> out;
    size_t step = std::max<size_t>(1, s.size() / 40);
    for (size_t i = 0; i <= s.size(); i += step) out.push_back(characterStart(s, i));
    for (size_t i = near > 12 ? near - 12 : 0; i <= std::min(s.size(), near + 12); ++i)
        out.push_back(characterStart(s, i));
    out.push_back(s.size());
    return out;
}

// Everything the layout answers equals what a fresh layout of `text` does.
void expectAsFresh(const TextLayout& kept, const std::string& text, size_t near,
                   const std::string& what) {
    SCOPED_TRACE(what);
    TextLayout fresh;
    fresh.reset(text, kFont, TextAlignment::Natural, kWidth);
    ASSERT_EQ(kept.lineCount(), fresh.lineCount());
    for (size_t i = 0; i < fresh.lineCount(); ++i) {
        TextLayout::Line a = kept.line(i), b = fresh.line(i);
        // The piece layout measures a line it broke itself and one Pango
        // wrapped up to a point apart; which it does depends on the text
        // around, so only the width may differ, by that.
        ASSERT_NEAR(a.width, b.width, 1) << i;
        a.width = b.width;
        ASSERT_EQ(a, b) << i;
    }
    EXPECT_EQ(kept.height(), fresh.height());
    for (size_t i : probes(text, near)) ASSERT_EQ(kept.caretRect(i), fresh.caretRect(i)) << i;
    // Hit tests in each looked-at line, between lines and past the ends.
    for (size_t i : probes(text, near)) {
        Rect c = fresh.caretRect(i);
        for (Point p : {Point{c.x() + 1, c.midY()}, Point{c.x() + 3, c.maxY() + 0.5}})
            ASSERT_EQ(kept.characterIndexAtPoint(p), fresh.characterIndexAtPoint(p))
                << p.x << "," << p.y;
    }
    ASSERT_EQ(kept.characterIndexAtPoint({5, fresh.height() + 2}), std::nullopt);
}

struct EditCase {
    const char* name;
    std::string text;
    double where;        // of the text's length, snapped to a character
    const char* marker;  // if not empty: at its next start from there
    size_t removed;
    std::string inserted;
};

class TextLayoutEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextLayoutEdit, LaysOutAsAFreshLayoutOfTheNewText) {
    const EditCase& c = GetParam();
    std::string text = c.text;
    TextLayout kept;
    kept.reset(text, kFont, TextAlignment::Natural, kWidth);
    expectAsFresh(kept, text, 0, "before");
    // The edit and its undoing, twice over, each checked.
    for (int round = 0; round < 2; ++round) {
        size_t at = characterStart(text, static_cast<size_t>(c.where * text.size()));
        if (*c.marker) at = std::min(text.find(c.marker, at), text.size());
        size_t end = characterStart(text, at + c.removed);
        std::string removed = text.substr(at, end - at);
        text.replace(at, end - at, c.inserted);
        kept.replace(text, at, end - at, c.inserted.size());
        expectAsFresh(kept, text, at, "edited");
        text.replace(at, c.inserted.size(), removed);
        kept.replace(text, at, c.inserted.size(), removed.size());
        expectAsFresh(kept, text, at, "undone");
    }
    EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextLayoutEdit,
    ::testing::Values(
        EditCase{"WordsTypedAtTheStart", words(40), 0, "", 0, "x"},
        EditCase{"WordsTypedInTheMiddle", words(40), 0.5, "", 0, "x"},
        EditCase{"WordsTypedAtTheEnd", words(40), 1, "", 0, "x"},
        EditCase{"WordsDeletedAtTheStart", words(40), 0, "", 1, ""},
        EditCase{"WordsSpaceDeletedInTheMiddle", words(40), 0.5, " ", 1, ""},
        EditCase{"WordsLineBreakInTheMiddle", words(40), 0.5, "", 0, "\n"},
        EditCase{"WordsSpaceInTheMiddleOfAWord", words(40), 0.5, "uppy", 0, " "},
        EditCase{"UnbrokenTypedAtTheStart", unbroken(6000, 1), 0, "", 0, "w"},
        EditCase{"UnbrokenTypedInTheMiddle", unbroken(6000, 2), 0.5, "", 0, "w"},
        EditCase{"UnbrokenTypedAtTheEnd", unbroken(6000, 3), 1, "", 0, "w"},
        EditCase{"UnbrokenDeletedInTheMiddle", unbroken(6000, 4), 0.5, "", 1, ""},
        EditCase{"UnbrokenSpaceInTheMiddle", unbroken(6000, 5), 0.5, "", 0, " "},
        EditCase{"UnbrokenLineBreakInTheMiddle", unbroken(6000, 6), 0.5, "", 0, "\n"},
        EditCase{"UniformRunTypedInTheMiddle", std::string(6000, 'a'), 0.5, "", 0, "i"},
        EditCase{"ChineseTypedInTheMiddle", chinese(100), 0.5, "", 0, "猫"},
        EditCase{"ChineseDeletedAtTheEnd", chinese(100), 1, "", 3, ""},
        EditCase{"ShortLinesTypedInTheMiddle", shortLines(500), 0.5, "", 0, "z"},
        EditCase{"ShortLinesSplit", shortLines(500), 0.5, "ne ", 0, "\n"},
        EditCase{"ShortLinesJoined", shortLines(500), 0.25, "\n", 1, ""},
        EditCase{"ShortLinesBreakAtALineStart", shortLines(500), 0.75, "line", 0, "\n"},
        EditCase{"ShortLinesRangeOverThreeLines", shortLines(500), 0.4, "", 30, "pasted"},
        EditCase{"PasteIntoWords", words(20), 0.5, "", 0, unbroken(5000, 7)},
        EditCase{"PasteLinesIntoUnbroken", unbroken(3000, 8), 0.3, "", 0, shortLines(200)},
        EditCase{"DeleteAll", words(10) + "\n" + chinese(5), 0, "", 100000, ""},
        EditCase{"TypedIntoEmpty", "", 0, "", 0, "a"},
        EditCase{"LineBreakJoinsAReturn", "one\rtwo\rthree\rfour", 0, "two", 0, "\n"},
        EditCase{"ReturnBeforeALineBreak", "one\ntwo\nthree", 0, "\n", 0, "\r"},
        EditCase{"LineBreakOfAReturnDeleted", "one\r\ntwo\r\nthree", 0, "\ntwo", 1, ""},
        EditCase{"ParagraphSeparators", repeated("para \u2029", 50) + words(5), 0.5, "", 0, "q"},
        EditCase{"LineSeparators", repeated("line \u2028", 50) + words(5), 0.5, "", 0, "q"},
        EditCase{"RightToLeftTyped", words(5) + "\nשלום עולם " + words(5), 0.6, "", 0, "א"},
        EditCase{"RightToLeftPasted", words(10) + "\n1234\n" + words(10), 0.3, "", 0, "مرحبا"},
        EditCase{"EmojiAndMarks", repeated("👍🏽e\u0301👨‍👩‍👧 ", 80), 0.5, "", 0,
                 "👍"}),
    [](const auto& info) { return std::string(info.param.name); });

// Many edits one after another, at random places, of every kind of text.
TEST(TextLayoutEdits, AfterEachOfARandomRunOfEditsTheLayoutIsAsFresh) {
    std::mt19937 r(53);
    const std::vector<std::string> snippets{
        "a", " ", "\n", "猫", "word ", unbroken(300, 9), shortLines(12), chinese(3), "\r\n", ""};
    std::string text = words(6) + shortLines(20) + unbroken(1500, 10) + "\n" + chinese(10);
    TextLayout kept;
    kept.reset(text, kFont, TextAlignment::Natural, kWidth);
    for (int i = 0; i < 40; ++i) {
        size_t at = characterStart(text, r() % (text.size() + 1));
        size_t end = characterStart(text, at + (r() % 3 == 0 ? r() % 200 : 0));
        const std::string& inserted = snippets[r() % snippets.size()];
        text.replace(at, end - at, inserted);
        kept.replace(text, at, end - at, inserted.size());
        expectAsFresh(kept, text, at, "edit " + std::to_string(i));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// A fresh layout answers as the whole text measured, its caret placed and
// hit in one go.
TEST(TextLayoutFresh, AgreesWithTheWholeTextsMeasureCaretAndHitTest) {
    const std::vector<std::string> texts{
        words(4) + "   ",
        "\n\nfirst\n\n" + shortLines(12) + "\n",
        "one\r\ntwo\rthree\u2029four\u2028five",
        chinese(6) + "👍🏽 " + unbroken(300, 11),
        words(2) + "שלום עולם 123 " + words(2),
        std::string(300, 'm'),
    };
    TextStyle style;
    style.font = kFont;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        TextLayout layout;
        layout.reset(text, kFont, TextAlignment::Natural, kWidth);
        EXPECT_EQ(layout.height(),
                  measureText(text, kFont, {kWidth, 1e7}, kMeasureLineFragmentOrigin).height);
        for (size_t at = 0;;) {
            ASSERT_EQ(layout.caretRect(at), caretRect(text, style, kWidth, at)) << at;
            Rect c = layout.caretRect(at);
            Point p{c.x() + 1.5, c.midY()};
            ASSERT_EQ(layout.characterIndexAtPoint(p),
                      characterIndexAtPoint(text, style, kWidth, p))
                << at;
            if (at >= text.size()) break;
            // Every other character.
            for (int skip = 0; skip < 2 && at < text.size(); ++skip) {
                do ++at;
                while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
            }
        }
    }
    // An empty text is one empty line, as high as a space's.
    TextLayout empty;
    empty.reset("", kFont, TextAlignment::Natural, kWidth);
    EXPECT_EQ(empty.lineCount(), 1u);
    EXPECT_EQ(empty.height(), measureText(" ", kFont, {kWidth, 1e7}).height);
    EXPECT_EQ(empty.caretRect(0), caretRect("", style, kWidth, 0));
    EXPECT_EQ(empty.characterIndexAtPoint({1, 5}), std::nullopt);
}

}  // namespace
}  // namespace pf
