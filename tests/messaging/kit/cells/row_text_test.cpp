// A row shows a peer's text whole and lays out only what the row can show
// of a title or digest: the head cut before measuring holds the shown lines
// whole.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/cells/qv_location_rich_message_cells.h"
#include "messaging/kit/cells/qv_text_message_cell.h"
#include "messaging/kit/cells/qv_tip_message_cells.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/text.h"
#include "platform/ui/render.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct ShownCase {
    const char* name;
    std::string text;
    double fontSize, width, height;
    int maxLines;
};

// Texts long enough to run past what they show, short enough to measure
// whole: the cut head measures as the whole text does.
TEST(QVShownText, TheCutHeadMeasuresAsTheWholeText) {
    const ShownCase cases[] = {
        {"chinese, three lines", repeated("宠物疫苗须知", 400), 16, 192, 0, 3},
        {"words, 60 points", repeated("deworming every three months ", 300), 12, 124, 60, 0},
        {"narrow letters", repeated("il.i l", 2000), 16, 148, 200, 0},
        {"short lines", repeated("好\n", 3000), 12.5, 260, 500, 0},
        {"emoji and marks", repeated("🐶👨‍👩‍👧e\u0301 ", 800), 16, 148, 300, 0},
        {"one long word", std::string(20000, 'w'), 16, 148, 400, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view head = QVShownText(c.text, c.fontSize, c.width, c.height, c.maxLines);
        ASSERT_LT(head.size(), c.text.size());
        EXPECT_EQ(c.text.compare(0, head.size(), head), 0);
        EXPECT_TRUE(pf::isValidUtf8(head));
        pf::Size maxSize{c.width, c.maxLines > 0 ? kQVUnlimitedHeight : c.height};
        pf::Size whole = pf::measureText(c.text, pf::Font::system(c.fontSize), maxSize,
                                         pf::kMeasureStandard, c.maxLines);
        EXPECT_EQ(QVMeasureText(c.text, c.fontSize, maxSize, c.maxLines), whole);
    }
    // Nothing to cut: within the bound, or no bound at all.
    EXPECT_EQ(QVShownText("好", 16, 148, 20), "好");
    std::string text = repeated("好", 5000);
    EXPECT_EQ(QVShownText(text, 16, 148, kQVUnlimitedHeight).size(), text.size());
}

class RowTextTest : public KitTest {
  protected:
    std::shared_ptr<QVMessageModel> model(QVMessageContentPtr content) {
        auto m = std::make_shared<QVMessageModel>();
        m->messageId = 5;
        m->messageDirection = 2;
        m->senderUserId = "bob";
        m->content = std::move(content);
        return m;
    }
    template <class Cell>
    std::shared_ptr<Cell> configured(QVMessageContentPtr content) {
        auto cell = std::make_shared<Cell>(pf::Rect(0, 0, 320, 200));
        cell->setDataModel(model(std::move(content)));
        return cell;
    }
};

// 100,000 characters of title and of digest: the card is as high as for any
// title of more than three lines and any digest of more than 60 points.
TEST_F(RowTextTest, AHugeRichMessageGetsAnOrdinaryCard) {
    auto card = [&](std::string title, std::string digest) {
        return configured<QVRichContentMessageCell>(QVRichContentMessage::messageWithTitle(
            std::move(title), std::move(digest), std::nullopt, std::nullopt, std::nullopt));
    };
    auto huge = card(repeated("疫", 100'000), repeated("苗", 100'000));
    auto ordinary = card(repeated("疫", 60), repeated("苗", 100));
    // Three lines of 16 points; 60 points of digest.
    double t = huge->titleLabel().frame().height();
    double line = pf::fontMetrics(pf::Font::system(16)).lineHeight();
    EXPECT_GT(t, 3 * line - 1);
    EXPECT_LT(t, 4 * line);
    EXPECT_EQ(huge->titleLabel().frame(), ordinary->titleLabel().frame());
    EXPECT_EQ(huge->digestLabel().frame(), ordinary->digestLabel().frame());
    EXPECT_EQ(huge->digestLabel().frame().height(), 60);
    EXPECT_EQ(huge->bubbleBackgroundView().frame(), pf::Rect(0, 0, 200, t + 8 + 70));
    EXPECT_EQ(huge->messageContentView().frame().height(), t + 8 + 64);
    // What the labels hold and draw is a head of the texts.
    EXPECT_LT(huge->titleLabel().text().size(), 2000u);
    EXPECT_LT(huge->digestLabel().text().size(), 4000u);
}

struct LongTextCase {
    const char* name;
    std::string text;
    size_t lines;  // at 148 points, written out
};

// A text or notice row holds the whole text, however long, and is as tall
// as its lines: 9 Chinese characters of 16 points fill 148 points.
TEST_F(RowTextTest, TextAndNoticeRowsHoldTheWholeText) {
    const LongTextCase cases[] = {
        {"chinese, 300 KB", repeated("狗", 100'000), 11'112},
        {"lines, 200 KB", repeated("a\n", 100'000), 100'001},
        {"20,000 characters", repeated("宠物", 10'000), 2'223},
    };
    // One line's height, from a text of one line.
    double line = pf::measureText("狗a", pf::Font::system(16), {148, 1000}).height;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = configured<QVTextMessageCell>(QVTextMessage::messageWithContent(c.text));
        // Laid out elsewhere: the cell takes the whole text once it is ready.
        EXPECT_TRUE(pf::test::pumpUntil([&] { return text->textLabel().text() == c.text; },
                                        std::chrono::seconds(120)));
        double h = text->bubbleBackgroundView().frame().height();
        EXPECT_NEAR(h, QVCeil(c.lines * line) + 15, 1.5);
        EXPECT_EQ(text->textLabel().frame().height(), h - 10);
        auto tip = configured<QVTipMessageCell>(
            QVInformationNotificationMessage::notificationWithMessage(c.text, {}));
        EXPECT_EQ(tip->tipMessageLabel().text(), c.text);
        EXPECT_GT(tip->tipMessageLabel().frame().height(), 1000 * 12.5);
    }
}

// A long text is laid out off the main thread: the row shows its first
// lines at once, as the whole text breaks them, and all of them once ready.
TEST_F(RowTextTest, ALongTextShowsItsFirstLinesAtOnceAndTheWholeWhenLaidOut) {
    // New to the process's kept layouts on each run, so that a run after
    // the first lays it out again too: two of ten characters as wide as the
    // rest at its head.
    static int runs = 0;
    const char* const heads[] = {"猫", "兔", "鸟", "鱼", "马", "牛", "羊", "鸡", "鸭", "鹅"};
    const int run = runs++;
    const std::string text =
        std::string(heads[run % 10]) + heads[run / 10 % 10] + repeated("狗", 41'998);  // 126 KB
    // 9 characters to a line of 148 points.
    const double line = pf::measureText("狗", pf::Font::system(16), {148, 1000}).height;
    auto cell = std::make_shared<QVTextMessageCell>(pf::Rect(0, 0, 320, 700));
    cell->setDataModel(model(QVTextMessage::messageWithContent(text)));
    const std::string first = cell->textLabel().text();
    ASSERT_LT(first.size(), text.size() / 10);
    EXPECT_EQ(text.compare(0, first.size(), first), 0);
    EXPECT_NEAR(cell->bubbleBackgroundView().frame().height(),
                QVCeil(std::floor(kQVFirstLinesHeight / line) * line) + 15, 1.5);

    ASSERT_TRUE(pf::test::pumpUntil([&] { return cell->textLabel().text() == text; },
                                    std::chrono::seconds(120)));
    EXPECT_NEAR(cell->bubbleBackgroundView().frame().height(),
                QVCeil(std::ceil(42'000 / 9.0) * line) + 15, 1.5);
}

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

// The ink of a text row's picture: pixels of the text's black (links are
// blue, the bubbles light).
struct Ink {
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    bool any() const { return maxX >= minX; }
};

bool inked(pf::Color c) {
    return c.a > 0.5 && c.r + c.g + c.b < 1.2;
}

// The ink within `r`, leaving out what lies within `apart`.
Ink inkWithin(const pf::Image& picture, pf::Rect r, pf::Rect apart = {}) {
    Ink ink;
    for (int y = std::max(0, static_cast<int>(r.minY()));
         y < std::min(picture.heightPixels(), static_cast<int>(std::ceil(r.maxY()))); ++y) {
        for (int x = std::max(0, static_cast<int>(r.minX()));
             x < std::min(picture.widthPixels(), static_cast<int>(std::ceil(r.maxX()))); ++x) {
            if (!inked(picture.pixelAt(x, y)) || apart.contains({x + 0.5, y + 0.5})) continue;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    }
    return ink;
}

struct DirectionCase {
    const char* name;
    std::string text;
    bool received;
    bool rightToLeft;
    friend void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }
};

class TextRowDirectionTest : public RowTextTest,
                             public ::testing::WithParamInterface<DirectionCase> {};

// A text row draws its text inside its bubble, in either direction: a line
// of a right-to-left paragraph ends at the right of the text, one of a
// left-to-right paragraph starts at its left.
TEST_P(TextRowDirectionTest, TheTextLiesInsideItsBubbleOnItsParagraphsSide) {
    const DirectionCase& c = GetParam();
    auto m = model(QVTextMessage::messageWithContent(c.text));
    m->messageDirection = c.received ? 2 : 1;
    auto cell = std::make_shared<QVTextMessageCell>(pf::Rect(0, 0, 320, 200));
    cell->setDataModel(m);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return cell->textLabel().text() == c.text; },
                                    std::chrono::seconds(120)));
    QVTextMessageCell& row = *cell;
    pf::Rect bubble =
        row.bubbleBackgroundView().convertRect(row.bubbleBackgroundView().bounds(), cell.get());
    cell->setFrame(pf::Rect(0, 0, 320, bubble.maxY() + 10));
    cell->layoutIfNeeded();
    bubble =
        row.bubbleBackgroundView().convertRect(row.bubbleBackgroundView().bounds(), cell.get());
    const pf::Rect label = row.textLabel().convertRect(row.textLabel().bounds(), cell.get());
    const pf::Rect text = row.textLabel().convertRect(row.textLabel().textRect(), cell.get());
    auto shown = pf::renderView(*cell, 1);
    ASSERT_TRUE(shown);
    if (const char* dir = std::getenv("PEMO_KEEP_PNG_DIR")) {
        // The top of a long one.
        shown->cropped(pf::Rect(0, 0, 320, 600))
            ->writePNG((std::filesystem::path(dir) / (std::string(c.name) + ".png")).string());
    }
    // Nothing of the text outside its bubble (the portrait left out).
    const pf::Rect portrait =
        row.portraitImageView().convertRect(row.portraitImageView().bounds(), cell.get());
    Ink whole = inkWithin(*shown, cell->bounds(), portrait);
    ASSERT_TRUE(whole.any());
    EXPECT_GE(whole.minX, bubble.minX()) << "ink from x " << whole.minX << " to " << whole.maxX;
    EXPECT_LT(whole.maxX, bubble.maxX()) << "ink from x " << whole.minX << " to " << whole.maxX;
    EXPECT_GE(whole.minY, bubble.minY());
    EXPECT_LT(whole.maxY, bubble.maxY());
    // Each line on its side of the text, within a pixel of its edge.
    const double line = pf::fontMetrics(pf::Font::system(16)).lineHeight();
    const int lines = static_cast<int>(std::lround(text.height() / line));
    ASSERT_GE(lines, 1);
    for (int k = 0; k < std::min(lines, 40); ++k) {
        SCOPED_TRACE(k);
        Ink ink = inkWithin(*shown, pf::Rect(label.minX() - 2, text.minY() + k * line + 3,
                                             label.width() + 4, line - 6));
        ASSERT_TRUE(ink.any());
        if (c.rightToLeft) {
            EXPECT_NEAR(ink.maxX + 1, text.maxX(), 2.5);
        } else {
            EXPECT_NEAR(ink.minX, text.minX(), 2.5);
        }
        EXPECT_GE(ink.minX, text.minX() - 1.5);
        EXPECT_LE(ink.maxX + 1, text.maxX() + 1.5);
    }
}

bool linkBlue(pf::Color c) {
    return c.a > 0.5 && c.b > 0.6 && c.r < 0.35 && c.g < 0.35;
}

// A finger on a link where the row draws it reaches that link.
TEST_F(RowTextTest, ATapWhereARowDrawsItsLinkSelectsIt) {
    const struct {
        const char* name;
        std::string text;
        bool received;
    } cases[] = {
        {"hebrew, received", "ראו pemo.cn היום", true},
        {"hebrew, sent", "ראו pemo.cn היום", false},
        {"arabic on two lines, link on the last", "أعط الكلب نصف قرص كل 12 ساعة، وانظر pemo.cn",
         true},
        {"english", "see pemo.cn today", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model(QVTextMessage::messageWithContent(c.text));
        m->messageDirection = c.received ? 2 : 1;
        auto cell = std::make_shared<QVTextMessageCell>(pf::Rect(0, 0, 320, 120));
        cell->setDataModel(m);
        cell->layoutIfNeeded();
        QVAttributedLabel& label = cell->textLabel();
        auto shown = pf::renderView(*cell, 1);
        ASSERT_TRUE(shown);
        Ink blue;
        for (int y = 0; y < shown->heightPixels(); ++y) {
            for (int x = 0; x < shown->widthPixels(); ++x) {
                if (!linkBlue(shown->pixelAt(x, y))) continue;
                blue.minX = std::min(blue.minX, x);
                blue.maxX = std::max(blue.maxX, x);
                blue.minY = std::min(blue.minY, y);
                blue.maxY = std::max(blue.maxY, y);
            }
        }
        ASSERT_TRUE(blue.any());
        const pf::Rect at = label.convertRect(label.bounds(), cell.get());
        const pf::Point middle{(blue.minX + blue.maxX + 1) / 2.0 - at.x(),
                               (blue.minY + blue.maxY + 1) / 2.0 - at.y()};
        const QVTextCheckingResult* link = label.linkAtPoint(middle);
        ASSERT_TRUE(link) << "at " << middle.x << ", " << middle.y;
        EXPECT_EQ(link->URL, "http://pemo.cn");
    }
}

std::string hebrewLines(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += "הכלב קיבל תרופה " + std::to_string(i % 10) + " פעמים ביום";
        out += i % 3 == 2 ? "\n" : ". ";
    }
    out.pop_back();  // no empty last line
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextRowDirectionTest,
    ::testing::Values(
        DirectionCase{"ShortHebrewReceived", "שלום", true, true},
        DirectionCase{"ShortHebrewSent", "שלום", false, true},
        DirectionCase{"ShortArabicReceived", "مرحبا بك", true, true},
        DirectionCase{"ShortArabicSent", "مرحبا بك", false, true},
        DirectionCase{"MixedReceived", "שלום Rex", true, true},
        DirectionCase{"MixedSent", "שלום Rex", false, true},
        DirectionCase{"HebrewLinesReceived", hebrewLines(9), true, true},
        DirectionCase{"ArabicParagraphSent",
                      "أعط الكلب نصف قرص كل 12 ساعة لمدة خمسة أيام، واتصل بنا إذا تقيأ.", false,
                      true},
        // Past what is laid out at once: on a worker, in pieces.
        DirectionCase{"HebrewOver16KBReceived", hebrewLines(420), true, true},
        DirectionCase{"EnglishReceived", "Hello Rex, how is your leg today?", true, false},
        DirectionCase{"EnglishLinesSent",
                      "Give Rimadyl 75 mg twice a day with food, and call us if it vomits or "
                      "stops eating.",
                      false, false},
        DirectionCase{"ChineseSent", "今天狗狗吃得很好，谢谢医生", false, false}),
    [](const ::testing::TestParamInfo<DirectionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kittest
