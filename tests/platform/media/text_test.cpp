#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/detail/pango_text.h"
#include "platform/media/detail/text_block.h"
#include "platform/media/text.h"

namespace pf {
namespace {

const Font kFont = Font::system(16);

TEST(TextMeasureTest, EmptyTextMeasuresZero) {
    EXPECT_EQ(measureText("", kFont, {200, 1000}), (Size{0, 0}));
    EXPECT_EQ(measureText("", kFont, {200, 1000}, kMeasureStandard | kMeasureRoundUp),
              (Size{0, 0}));
    EXPECT_EQ(measureTextFitting("", kFont, {200, 1000}), (Size{0, 0}));
}

TEST(TextMeasureTest, OneLineAndWrappedTextsAtAGivenWidth) {
    const double line = fontMetrics(kFont).lineHeight();
    ASSERT_GT(line, 14);
    ASSERT_LT(line, 26);

    Size one = measureText("Hello", kFont, {200, 1000});
    EXPECT_GT(one.width, 20);
    EXPECT_LT(one.width, 200);
    EXPECT_NEAR(one.height, line, 1);

    // Wider than 200 points in one line: wraps into several lines, none wider.
    const std::string longText = "The quick brown fox jumps over the lazy dog again and again";
    Size unwrapped = measureText(longText, kFont, {10000, 1000});
    ASSERT_GT(unwrapped.width, 200);
    Size wrapped = measureText(longText, kFont, {200, 1000});
    EXPECT_LE(wrapped.width, 200);
    int lines = static_cast<int>(std::lround(wrapped.height / line));
    EXPECT_GE(lines, 2);
    EXPECT_NEAR(wrapped.height, lines * line, 1);

    // Chinese text wraps between characters.
    Size cjk = measureText("宠物信息诊疗纪录宠物信息诊疗纪录", kFont, {100, 1000});
    EXPECT_LE(cjk.width, 100);
    EXPECT_GE(std::lround(cjk.height / line), 3);
}

TEST(TextMeasureTest, ChineseCharactersAreFullWidthInTheFont) {
    // A square glyph per character: about the font size each.
    Size s = measureText("宠物诊疗", kFont, {1000, 100});
    EXPECT_NEAR(s.width, 4 * 16, 4);
    EXPECT_EQ(unknownGlyphCount("宠物诊疗拨号失败", kFont), 0);
    EXPECT_EQ(unknownGlyphCount("", kFont), 0);
}

TEST(TextMeasureTest, TruncationStopsAtTheLastLineThatFits) {
    const std::string text = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    const double line = fontMetrics(kFont).lineHeight();
    Size all = measureText(text, kFont, {100, 10000});
    ASSERT_GT(all.height, 3 * line - 1);
    // Room for two lines: two lines with truncation, all of them without.
    Size cut = measureText(text, kFont, {100, 2.5 * line});
    EXPECT_NEAR(cut.height, 2 * line, 1);
    Size uncut = measureText(text, kFont, {100, 2.5 * line}, kMeasureLineFragmentOrigin);
    EXPECT_EQ(uncut.height, all.height);
    // A height smaller than one line still gives the first line.
    EXPECT_NEAR(measureText(text, kFont, {100, 5}).height, line, 1);
    EXPECT_NEAR(measureTextFitting(text, kFont, {100, 2.5 * line}).height, 2 * line, 1);
    // At most so many lines.
    EXPECT_NEAR(measureText(text, kFont, {100, 10000}, kMeasureStandard, 1).height, line, 1);
}

TEST(TextMeasureTest, WithoutLineFragmentOriginTheTextIsOneLine) {
    const std::string text = "a text far wider than the little width it is given here";
    Size s = measureText(text, kFont, {50, 1000}, kMeasureFontLeading);
    EXPECT_GT(s.width, 50);
    EXPECT_NEAR(s.height, fontMetrics(kFont).lineHeight() + fontMetrics(kFont).leading, 1);
}

TEST(TextMeasureTest, FontLeadingAndRoundingUp) {
    FontMetrics m = fontMetrics(kFont);
    EXPECT_GE(m.leading, 0);
    EXPECT_GT(m.xHeight, 0);
    EXPECT_LT(m.xHeight, m.ascent);
    Size plain = measureText("x", kFont, {100, 100}, kMeasureLineFragmentOrigin);
    Size led =
        measureText("x", kFont, {100, 100}, kMeasureLineFragmentOrigin | kMeasureFontLeading);
    EXPECT_NEAR(led.height - plain.height, m.leading, 1e-6);
    Size exact = measureText("Hello, world", kFont, {300, 100});
    Size up = measureText("Hello, world", kFont, {300, 100}, kMeasureStandard | kMeasureRoundUp);
    EXPECT_EQ(up.width, std::ceil(static_cast<float>(exact.width)));
    EXPECT_EQ(up.height, std::ceil(static_cast<float>(exact.height)));
    EXPECT_EQ(ceilSize({100.2, 19.1}), (Size{101, 20}));
}

TEST(TextHitTest, PointsFindTheirCharacterOrNothing) {
    TextStyle style;
    style.font = kFont;
    const std::string text = "ab 宠物";  // "宠" starts at byte 3, "物" at byte 6
    Size s = measureText(text, kFont, {300, 100});
    double mid = s.height / 2;
    EXPECT_EQ(characterIndexAtPoint(text, style, 300, {1, mid}), 0u);
    // The right half of the last character still hits it.
    EXPECT_EQ(characterIndexAtPoint(text, style, 300, {s.width - 1, mid}), 6u);
    EXPECT_FALSE(characterIndexAtPoint(text, style, 300, {s.width + 5, mid}));
    EXPECT_FALSE(characterIndexAtPoint(text, style, 300, {5, -3}));
    EXPECT_FALSE(characterIndexAtPoint(text, style, 300, {5, s.height + 3}));
    EXPECT_FALSE(characterIndexAtPoint("", style, 300, {0, 0}));
}

TEST(TextHitTest, LinesBelowTheFirstAndTheLineLimit) {
    TextStyle style;
    style.font = kFont;
    const std::string text = "一二三四五六七八九十";  // 3 bytes each
    const double line = fontMetrics(kFont).lineHeight();
    // Four characters per line at 70 points.
    auto second = characterIndexAtPoint(text, style, 70, {2, line * 1.5});
    ASSERT_TRUE(second);
    EXPECT_EQ(*second % 3, 0u);
    EXPECT_GE(*second, 9u);
    style.numberOfLines = 1;
    EXPECT_FALSE(characterIndexAtPoint(text, style, 70, {2, line * 1.5}));

    // Centred text: a point left of the line hits nothing.
    TextStyle centred;
    centred.font = kFont;
    centred.alignment = TextAlignment::Center;
    EXPECT_FALSE(characterIndexAtPoint("ab", centred, 300, {3, line / 2}));
    EXPECT_EQ(characterIndexAtPoint("ab", centred, 300, {150, line / 2}).has_value(), true);
}

TEST(TextCaretTest, TheCaretFollowsTheText) {
    TextStyle style;
    style.font = kFont;
    Rect start = caretRect("hello", style, 300, 0);
    Rect end = caretRect("hello", style, 300, 5);
    EXPECT_NEAR(start.x(), 0, 0.5);
    EXPECT_NEAR(end.x(), measureText("hello", kFont, {300, 100}).width, 0.5);
    EXPECT_GT(end.height(), 10);
    Rect empty = caretRect("", style, 300, 0);
    EXPECT_EQ(empty.x(), 0);
    EXPECT_GT(empty.height(), 10);
}

// ---- long texts: laid out in pieces, as one layout would break them

namespace pieces {

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The lines of one Pango layout of the whole text.
std::vector<detail::LayoutLine> wholeLayoutLines(std::string_view text, double width) {
    TextStyle style;
    style.font = kFont;
    detail::LayoutRequest req;
    req.width = width;
    PangoLayout* layout = detail::newLayout(text, style, req);
    auto lines = detail::layoutLines(layout);
    g_object_unref(layout);
    return lines;
}

struct PieceCase {
    const char* name;
    std::string text;
};

// Texts of several pieces, short enough for one layout to be quick: the
// pieces give the same lines.
TEST(TextPiecesTest, LongTextsBreakAsOneLayoutWould) {
    const PieceCase cases[] = {
        {"chinese", repeated("宠物疫苗须知，", 500)},
        {"chinese with digits and letters", repeated("宠物3号（Bella）打了第12针。", 300)},
        {"emoji among chinese", repeated("🐶宠物👨‍👩‍👧疫苗", 400)},
        {"words", repeated("deworming every three months ", 400)},
        {"one unbroken run", std::string(3000, 'w')},
        {"short lines", repeated("ab\n", 2000)},
        {"emoji and marks", repeated("🐶👨‍👩‍👧e\u0301🇨🇳 ", 300)},
        {"mixed directions", repeated("שלום world مرحبا 123 ", 200)},
        {"control characters", repeated("a\x01\tb\x7f\r\n", 500)},
        {"long words among short", repeated("a " + std::string(700, 'z') + " ", 6)},
    };
    for (double width : {148.0, 375.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            auto whole = wholeLayoutLines(c.text, width);
            double height = 0, widest = 0;
            for (const auto& l : whole) {
                height += l.height;
                widest = std::max(widest, l.width);
            }
            Size s = measureText(c.text, kFont, {width, 1e9}, kMeasureLineFragmentOrigin);
            EXPECT_NEAR(s.height, height, 0.01) << whole.size() << " lines";
            EXPECT_NEAR(s.width, widest, 0.01);
            EXPECT_GT(whole.size(), 10u);
        }
    }
}

// A word broken across lines shows its letters only: as many glyphs as
// characters on every line.
TEST(TextPiecesTest, NoHyphenWhereALineBreaksInsideAWord) {
    std::string word = repeated("abcdefghijklmnopqrstuvwxyz0123456789", 3);
    TextStyle style;
    style.font = kFont;
    detail::LayoutRequest req;
    req.width = 100;
    PangoLayout* layout = detail::newLayout(word, style, req);
    int count = pango_layout_get_line_count(layout);
    EXPECT_GT(count, 5);
    for (int i = 0; i < count; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        int glyphs = 0;
        for (GSList* r = line->runs; r; r = r->next) {
            glyphs += static_cast<PangoGlyphItem*>(r->data)->glyphs->num_glyphs;
        }
        EXPECT_EQ(glyphs, line->length) << "line " << i;
    }
    g_object_unref(layout);
}

// A megabyte without a break opportunity measures whole (as tall as its
// lines) and in part (three lines).
TEST(TextPiecesTest, AMegabyteWithoutABreakMeasuresWholeAndInPart) {
    const double width = 148;
    auto sample = wholeLayoutLines(std::string(2000, 'a'), width);
    ASSERT_GT(sample.size(), 2u);
    const double line = sample[0].height;
    // Letters a line holds, from one layout of a short run.
    TextStyle style;
    style.font = kFont;
    detail::LayoutRequest req;
    req.width = width;
    PangoLayout* layout = detail::newLayout(std::string(2000, 'a'), style, req);
    int perLine = pango_layout_get_line_readonly(layout, 1)->start_index;
    g_object_unref(layout);
    ASSERT_GT(perLine, 5);

    const std::string run(1'000'000, 'a');
    Size whole = measureText(run, kFont, {width, 1e9});
    double lines = std::ceil(1'000'000.0 / perLine);
    EXPECT_NEAR(whole.height, lines * line, 0.5);
    EXPECT_NEAR(measureText(run, kFont, {width, 1e9}, kMeasureStandard, 3).height, 3 * line, 0.01);
    EXPECT_NEAR(measureText(run, kFont, {width, 2.5 * line}).height, 2 * line, 0.01);
    // One line of unlimited width: as wide as anything can show.
    Size one = measureText(run, kFont, {1e7, 1e7}, kMeasureStandard, 1);
    EXPECT_GT(one.width, 4000);
    EXPECT_NEAR(one.height, line, 0.01);
}

// The hit test finds the characters of the last lines of a long text.
TEST(TextPiecesTest, TheLastLinesOfALongTextAreHit) {
    TextStyle style;
    style.font = kFont;
    std::string text = repeated("宠物", 10'000) + "end";
    Size s = measureText(text, kFont, {148, 1e9});
    auto last = characterIndexAtPoint(text, style, 148, {2, s.height - 2});
    ASSERT_TRUE(last);
    EXPECT_GE(*last, text.size() - 30);
    EXPECT_FALSE(characterIndexAtPoint(text, style, 148, {2, s.height + 3}));
    auto middle = characterIndexAtPoint(text, style, 148, {2, s.height / 2});
    ASSERT_TRUE(middle);
    EXPECT_NEAR(static_cast<double>(*middle), text.size() / 2.0, 60);
}

// Texts a doctor and an owner write in two directions, several pieces long
// each, and a cluster of one letter and 5,000 marks.
std::string mixedDirections() {
    std::string out;
    for (int i = 0; i < 40; ++i) {
        out += "Day " + std::to_string(i + 1) + ": the dog ate " + std::to_string(i % 3 + 1) +
               " tablets of מטרונידזול and drank مياه كثيرة";
        out += i % 4 == 0 ? " שלום עולם " : " today, ";
    }
    return out;
}

std::string rightToLeftWithLatin() {
    std::string out;
    for (int i = 0; i < 40; ++i) {
        out += "הכלב קיבל Metronidazole " + std::to_string(250 + i) +
               "mg פעמיים ביום (Amoxicillin, Meloxicam) ו-Cerenia לפני האוכל. ";
    }
    return out;
}

std::string arabicWithNumbers() {
    std::string out;
    for (int i = 0; i < 40; ++i) {
        out += "أعط الكلب " + std::to_string(i % 7) + "." + std::to_string(i % 10) +
               " مل كل 12 ساعة لمدة " + std::to_string(i + 3) + " أيام، الوزن 23.4 كغ (" +
               std::to_string(i * 5 % 100) + "%) رقم +86-138-0013-" + std::to_string(8000 + i) +
               " ";
    }
    return out;
}

std::string paragraphsOfBothDirections() {
    std::string out;
    for (int i = 0; i < 30; ++i) {
        out += "2024-05-" + std::to_string(10 + i % 20) + " 10:30\n";  // no strong letter
        out += i % 2 ? "مرحبا، الكلب بخير اليوم ويأكل جيدا Rimadyl 75\n"
                     : "The cat is fine today, שלום and eats well\n";
        if (i % 5 == 0) out += "\n";
    }
    return out;
}

std::string longCluster() {
    std::string marks;
    for (int i = 0; i < 5000; ++i) marks += "\xcc\x81";  // combining acute accent
    return repeated("the dog ate well ", 20) + "e" + marks + repeated(" and slept well", 20);
}

struct Drawn {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

Drawn drawnInPieces(std::string_view text, const TextStyle& style, double width, double height,
                    double scale) {
    Canvas c({width, height}, scale);
    c.drawText(text, Rect(0, 0, width, height), style);
    ImagePtr img = c.image();
    return {img->pixels(), img->widthPixels(), img->heightPixels()};
}

Drawn drawnWhole(PangoLayout* layout, double width, double height, double scale, Color color) {
    int w = static_cast<int>(std::ceil(width * scale - 1e-9));
    int h = static_cast<int>(std::ceil(height * scale - 1e-9));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Drawn out{std::vector<uint32_t>(static_cast<size_t>(w) * h), w, h};
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        std::memcpy(out.pixels.data() + static_cast<size_t>(y) * w, data + y * stride,
                    static_cast<size_t>(w) * 4);
    }
    cairo_surface_destroy(surface);
    return out;
}

size_t differingRows(const Drawn& want, const Drawn& got) {
    size_t rows = 0;
    for (int y = 0; y < want.height; ++y) {
        auto row = [&](const Drawn& d) {
            return d.pixels.begin() + static_cast<long>(y) * d.width;
        };
        rows += !std::equal(row(want), row(want) + want.width, row(got));
    }
    return rows;
}

struct DirectionCase {
    const char* name;
    std::string text;
};

// Drawn in pieces, each line lies where one layout of the whole text puts
// it, with its words in the same order: pixel for pixel the same picture.
TEST(TextPiecesTest, MixedDirectionsDrawAsOneLayoutOfTheWholeText) {
    const DirectionCase cases[] = {
        {"left to right with right-to-left words", mixedDirections()},
        {"right to left with Latin words", rightToLeftWithLatin()},
        {"Arabic with numbers", arabicWithNumbers()},
        {"paragraphs of both directions", paragraphsOfBothDirections()},
        {"a cluster of 10 KB", longCluster()},
    };
    for (TextAlignment alignment : {TextAlignment::Natural, TextAlignment::Center}) {
        for (double width : {148.0, 375.0}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) +
                             (alignment == TextAlignment::Center ? ", centred" : ""));
                ASSERT_GT(c.text.size(), 2048u);
                TextStyle style;
                style.font = kFont;
                style.alignment = alignment;
                detail::LayoutRequest req;
                req.width = width;
                PangoLayout* layout = detail::newLayout(c.text, style, req);
                auto whole = detail::layoutLines(layout);
                ASSERT_GT(whole.size(), 3u);
                const double height = whole.back().y + whole.back().height;

                // The lines: where each starts and lies.
                auto block = detail::textBlock(c.text, style, req);
                block->layAll();
                ASSERT_EQ(block->lines().size(), whole.size());
                size_t elsewhere = 0;
                for (size_t i = 0; i < whole.size(); ++i) {
                    const auto& l = block->lines()[i];
                    if (std::abs(l.x - whole[i].x) > 0.01 || std::abs(l.y - whole[i].y) > 0.01 ||
                        std::abs(l.width - whole[i].width) > 0.01) {
                        ++elsewhere;
                    }
                }
                EXPECT_EQ(elsewhere, 0u) << "of " << whole.size() << " lines";

                // The pictures.
                Drawn want = drawnWhole(layout, width, height, 2, style.color);
                g_object_unref(layout);
                Drawn got = drawnInPieces(c.text, style, width, height, 2);
                ASSERT_EQ(got.width, want.width);
                ASSERT_EQ(got.height, want.height);
                EXPECT_EQ(differingRows(want, got), 0u) << "pixel rows differ of " << want.height;
            }
        }
    }
}

// Chats in several scripts whose lines often start with what has no
// script of its own (an ellipsis, an emoji, a bracket, digits) after words
// of another script than the next: such a line takes the script of the
// words before it, and with it their font and height. With spaces, and
// without (broken into lines here rather than by Pango). No emoji of
// several joined: its bitmap, drawn from a line's own origin (which Cairo
// keeps in 1/256 pixel), may differ in the last bit of an edge's shade.
std::string scriptsAtLineStarts(bool spaces) {
    const char* words[] = {"宠物",    "疫苗",     "须知，", "。", "the ", "dog ",         "ate ",
                           "well ",   "today. ",  "\n",     "🐶",  "123 ", "Bella（3岁）", "ok ",
                           "한국어 ", "日本語の", "…",      "——", "  "};
    std::string out;
    uint32_t r = 8 * 2654435761u;
    while (out.size() < 14000) {
        r = r * 1103515245u + 12345u;
        std::string word = words[(r >> 16) % std::size(words)];
        if (!spaces) word.erase(std::remove_if(word.begin(), word.end(), ::isspace), word.end());
        out += word;
    }
    return out;
}

// Where a piece starts, its first line lies where one layout of the whole
// text puts it, as high: the lines below stay in place, pixel for pixel.
TEST(TextPiecesTest, PiecesStartWhereOneLayoutOfTheWholeTextPutsThem) {
    for (bool spaces : {true, false})
        for (double width : {240.0, 148.0}) {
            SCOPED_TRACE(testing::Message() << width << (spaces ? " with spaces" : " without"));
            const std::string text = scriptsAtLineStarts(spaces);
            TextStyle style;
            style.font = kFont;
            detail::LayoutRequest req;
            req.width = width;
            PangoLayout* layout = detail::newLayout(text, style, req);
            auto whole = detail::layoutLines(layout);
            std::vector<int> baselines;
            PangoLayoutIter* it = pango_layout_get_iter(layout);
            do baselines.push_back(pango_layout_iter_get_baseline(it));
            while (pango_layout_iter_next_line(it));
            pango_layout_iter_free(it);
            const double height = whole.back().y + whole.back().height;

            auto block = detail::textBlock(text, style, req);
            block->layAll();
            ASSERT_EQ(block->lines().size(), whole.size());
            ASSERT_GT(block->lines().back().piece, 10u);
            size_t elsewhere = 0;
            for (size_t i = 0; i < whole.size(); ++i) {
                const auto& l = block->lines()[i];
                // Pango's units are exact in doubles: no tolerance.
                if (l.y != whole[i].y || l.height != whole[i].height || l.x != whole[i].x ||
                    l.width != whole[i].width || l.baseline != baselines[i] / double{PANGO_SCALE}) {
                    ++elsewhere;
                }
            }
            EXPECT_EQ(elsewhere, 0u) << "of " << whole.size() << " lines";

            for (double scale : {1.0, 2.0}) {
                Drawn want = drawnWhole(layout, width, height, scale, style.color);
                Drawn got = drawnInPieces(text, style, width, height, scale);
                ASSERT_EQ(got.width, want.width);
                ASSERT_EQ(got.height, want.height);
                EXPECT_EQ(differingRows(want, got), 0u)
                    << "pixel rows differ of " << want.height << " at scale " << scale;
            }
            g_object_unref(layout);
        }
}

}  // namespace pieces

}  // namespace
}  // namespace pf
