#include <gtest/gtest.h>

#include "platform/media/canvas.h"

namespace pf {
namespace {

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
    int inside = countDarkPixels(*img, Rect(10, 5, 90, 30));
    EXPECT_GT(inside, 40);
    EXPECT_EQ(countDarkPixels(*img, Rect(110, 0, 90, 40)), 0);
}

TEST(CanvasTest, PicturesAreFittedAndGroupsFade) {
    Canvas c({40, 20});
    ImagePtr red = Image::filled({10, 10}, Color::red());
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
    c.fillRect(Rect(0, 0, 10, 10), Color::red());
    EXPECT_EQ(c.image(), nullptr);
}

}  // namespace
}  // namespace pf
