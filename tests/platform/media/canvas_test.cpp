/*
 * Paints small canvases and reads their pixels back to check where shapes, text, pictures and
 * faded groups land. Exact colours are compared at single points; glyphs, whose edges vary, are
 * judged by counting dark pixels in a rectangle. The text tests fill the canvas with white first,
 * so that what counts as dark comes from the text.
 */
#include <gtest/gtest.h>

#include "platform/media/canvas.h"

namespace pf {
namespace {

// Only alpha and red are weighed, so blue or green would count as dark too, while white, red and
// transparent pixels do not. Edges are cut to whole pixels and the far ones are left out; an empty
// rectangle gives 0.
int countDarkPixels(const Image& img, Rect r) {
    int n = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
            Color c = img.pixelAt(x, y);
            if (c.a > 0.5 && c.r < 0.5) ++n;
        }
    }
    return n;
}

TEST(CanvasTest, ShapesAndRoundedCornersLandWhereAsked) {
    Canvas c({100, 60});
    ASSERT_TRUE(c.isValid());
    c.fillRect(Rect(0, 0, 100, 60), Color::white());
    // Covers 10 to 50 both ways with a corner radius of 10. The corner's arc is centred on (20,
    // 20), about 13 from the middle of pixel (10, 10), which therefore stays white.
    c.fillRect(Rect(10, 10, 40, 40), Color::red(), 10);
    ImagePtr img = c.image();
    ASSERT_TRUE(img);
    EXPECT_EQ(img->widthPixels(), 100);
    EXPECT_EQ(img->heightPixels(), 60);
    EXPECT_EQ(img->pixelAt(30, 30), Color::red());
    // The rounded corner leaves its tip white.
    EXPECT_EQ(img->pixelAt(10, 10), Color::white());
    EXPECT_EQ(img->pixelAt(70, 30), Color::white());
}

TEST(CanvasTest, ChineseTextIsDrawnWithGlyphsInsideItsRectangle) {
    Canvas c({200, 40});
    c.fillRect(Rect(0, 0, 200, 40), Color::white());
    TextStyle style;
    style.font = Font::system(20);
    style.color = Color::black();
    c.drawText("宠物信息", Rect(10, 5, 180, 30), style);
    ImagePtr img = c.image();
    // Four full-width characters at 20 points take about 80, from x = 10 to 90: ink is expected
    // left of 100 and none from 110 on.
    int inside = countDarkPixels(*img, Rect(10, 5, 90, 30));
    EXPECT_GT(inside, 40);
    EXPECT_EQ(countDarkPixels(*img, Rect(110, 0, 90, 40)), 0);
}

TEST(CanvasTest, PicturesAreFittedAndGroupsFade) {
    Canvas c({40, 20});
    ImagePtr red = Image::filled({10, 10}, Color::red());
    // The scale is the smaller of 40 / 10 and 20 / 10, so the picture spans x from 10 to 30 and
    // the group's rectangle starts just beyond it.
    c.drawImage(*red, Rect(0, 0, 40, 20), ImageFit::AspectFit);
    c.beginGroup();
    c.fillRect(Rect(30, 0, 10, 20), Color::blue());
    c.endGroup(0.5);
    ImagePtr img = c.image();
    // Aspect fit: a 20 x 20 square in the middle, transparent at the sides.
    EXPECT_EQ(img->pixelAt(20, 10), Color::red());
    EXPECT_EQ(img->pixelAt(5, 10).a, 0);
    EXPECT_NEAR(img->pixelAt(35, 10).a, 0.5, 0.01);
}

TEST(CanvasTest, AnEmptyCanvasDrawsNothingAndMakesNoPicture) {
    Canvas c({0, 10});
    EXPECT_FALSE(c.isValid());
    // Drawing on a canvas that is not valid must pass without effect.
    c.fillRect(Rect(0, 0, 10, 10), Color::red());
    EXPECT_EQ(c.image(), nullptr);
}

// A text many times taller than the canvas: the lines in view are drawn,
// its last one among them when the text is moved up to its end.
TEST(CanvasTest, ATallTextDrawsTheLinesInView) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += "宠物";
    TextStyle style;
    style.font = Font::system(16);
    style.numberOfLines = 0;
    style.lineBreak = LineBreakMode::WordWrap;
    const double height = measureText(text, style.font, {148, 1e9}).height;
    const double line = fontMetrics(style.font).lineHeight();
    // 148 / 16 is 9.25, so 9 characters a line: 20,000 make 2,222 full lines and one of 2.
    ASSERT_GT(height, 2000 * line);
    // top is where the text's rectangle starts: 100 - height sets its end on the canvas's lower
    // edge, -height just above the canvas. An empty rectangle skips its check.
    struct Case {
        const char* name;
        double top;
        Rect inked, blank;
    };
    // 20,000 characters, 9 to a line: the last line holds 2.
    for (const Case& c : {Case{"the start", 0, Rect(0, 0, 140, line), Rect()},
                          Case{"the end", 100 - height, Rect(0, 100 - line, 32, line),
                               Rect(40, 100 - line, 100, line)},
                          Case{"above the canvas", -height, Rect(), Rect(0, 0, 148, 100)}}) {
        SCOPED_TRACE(c.name);
        Canvas canvas({148, 100});
        canvas.fillRect(Rect(0, 0, 148, 100), Color::white());
        canvas.drawText(text, Rect(0, c.top, 148, height), style);
        ImagePtr img = canvas.image();
        ASSERT_TRUE(img);
        if (!c.inked.isEmpty()) {
            EXPECT_GT(countDarkPixels(*img, c.inked), 20);
        }
        if (!c.blank.isEmpty()) {
            EXPECT_EQ(countDarkPixels(*img, c.blank), 0);
        }
    }
}

}  // namespace
}  // namespace pf
