#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

using RenderTest = test::UiTest;

TEST_F(RenderTest, BackgroundsCornersBordersAndHiddenViews) {
    auto root = std::make_shared<View>(Rect(50, 50, 100, 80));  // its own origin is not drawn
    root->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect(10, 10, 60, 60));
    card->setBackgroundColor(Color::rgb255(0, 202, 126));
    card->layer().cornerRadius = 30;
    card->layer().borderWidth = 2;
    card->layer().borderColor = Color::black();
    card->setClipsToBounds(true);
    auto inside = std::make_shared<View>(Rect(0, 0, 60, 60));
    inside->setBackgroundColor(Color::red());
    inside->setHidden(true);
    card->addSubview(inside);
    auto faded = std::make_shared<View>(Rect(80, 0, 20, 20));
    faded->setBackgroundColor(Color::black());
    faded->setAlpha(0.5);
    root->addSubview(card);
    root->addSubview(faded);

    ImagePtr img = renderView(*root);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->widthPixels(), 100);
    EXPECT_EQ(img->heightPixels(), 80);
    EXPECT_EQ(img->pixelAt(40, 40), Color::rgb255(0, 202, 126));  // centre, not the hidden red
    EXPECT_EQ(img->pixelAt(12, 12), Color::white());              // outside the circle
    EXPECT_EQ(img->pixelAt(40, 11), Color::black());              // the border, drawn inside
    EXPECT_NEAR(img->pixelAt(90, 10).r, 0.5, 0.01);               // half black over white
}

// Grey level (0...255) of a pixel on a white board.
int greyAt(const Image& img, int x, int y) {
    return static_cast<int>(std::lround(img.pixelAt(x, y).g * 255));
}

TEST_F(RenderTest, AShadowFallsOutsideItsViewWhereItsOffsetTakesIt) {
    auto board = std::make_shared<View>(Rect(0, 0, 100, 100));
    board->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect(30, 30, 40, 40));
    card->setBackgroundColor(Color::red());
    board->addSubview(card);
    // Without a colour there is none.
    ImagePtr plain = renderView(*board);
    EXPECT_EQ(greyAt(*plain, 50, 29), 255);

    // Black at 0.6, blurred over 3 points, cast 3 points up.
    card->layer().shadowColor = Color::black().withAlpha(0.6);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ImagePtr img = renderView(*board, scale);
        auto at = [&](double x, double y) {
            return greyAt(*img, static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        EXPECT_EQ(img->pixelAt(static_cast<int>(50 * scale), static_cast<int>(50 * scale)),
                  Color::red());     // the card covers it
        EXPECT_LT(at(50, 29), 130);  // just above: nearly the whole 0.6 of black
        EXPECT_GT(at(50, 25), 160);  // fading out above the shadow's edge
        EXPECT_LT(at(50, 25), 250);
        EXPECT_GE(at(50, 71), 250);  // below: the offset took it up
        EXPECT_LT(at(71, 50), 250);  // a little at the sides
        EXPECT_GT(at(71, 50), 200);
        EXPECT_EQ(at(5, 5), 255);
        EXPECT_EQ(at(95, 95), 255);
    }
    // A view clipped to its bounds casts none.
    card->setClipsToBounds(true);
    EXPECT_EQ(greyAt(*renderView(*board), 50, 29), 255);
}

TEST_F(RenderTest, AFrameDrawnIntoReusedMemoryStartsClearAndKeepsAPictureStillHeld) {
    auto red = std::make_shared<View>(Rect(0, 0, 40, 30));
    red->setBackgroundColor(Color::red());
    auto empty = std::make_shared<View>(Rect(0, 0, 40, 30));  // draws nothing
    auto green = std::make_shared<View>(Rect(0, 0, 40, 30));
    green->setBackgroundColor(Color::green());

    renderView(*red);  // let go at once: its memory serves the next frames
    ImagePtr clear = renderView(*empty);
    EXPECT_EQ(clear->pixelAt(20, 15), Color::clear()) << "the red frame shows through";
    ImagePtr held = renderView(*red);
    ImagePtr next = renderView(*green);
    EXPECT_EQ(held->pixelAt(20, 15), Color::red()) << "a picture still held was drawn over";
    EXPECT_EQ(next->pixelAt(20, 15), Color::green());
    ImagePtr other = renderView(*empty, 2);  // another size from the same memory
    EXPECT_EQ(other->widthPixels(), 80);
    EXPECT_EQ(other->pixelAt(79, 59), Color::clear());
}

TEST_F(RenderTest, PicturesFollowTheContentModeAndLayerContentsFill) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 50));
    root->layer().contents = Image::filled({10, 10}, Color::blue());
    auto iv = std::make_shared<ImageView>(Rect(0, 0, 100, 50));
    iv->setImage(Image::filled({10, 10}, Color::red()));
    iv->setContentMode(ContentMode::ScaleAspectFit);
    root->addSubview(iv);
    ImagePtr img = renderView(*root);
    EXPECT_EQ(img->pixelAt(50, 25), Color::red());
    EXPECT_EQ(img->pixelAt(5, 25), Color::blue());
}

TEST_F(RenderTest, TheBarBackgroundPictureReachesUnderTheStatusBar) {
    auto screen = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(screen);
    // A 64-point picture of the theme colour, as the screens make it.
    auto band = std::make_shared<View>(Rect(0, -20, 375, 64));
    band->setBackgroundColor(Color::rgb255(13, 185, 252));
    ImagePtr bg = renderView(*band);
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->size(), (Size{375, 64}));
    nav->navigationBar().setBackgroundImage(bg);
    Window w;
    w.setRootViewController(nav);
    w.makeKeyAndVisible();
    ImagePtr shot = renderView(w);
    EXPECT_EQ(shot->pixelAt(100, 5), Color::rgb255(13, 185, 252));
    EXPECT_EQ(shot->pixelAt(100, 60), Color::rgb255(13, 185, 252));
    EXPECT_EQ(shot->pixelAt(100, 70), Color::white());
}

TEST_F(RenderTest, AnEmptyViewMakesNoPicture) {
    auto v = std::make_shared<View>();
    EXPECT_EQ(renderView(*v), nullptr);
    EXPECT_FALSE(writeViewPNG(*v, "/nonexistent/dir/x.png"));
}

}  // namespace
}  // namespace pf
