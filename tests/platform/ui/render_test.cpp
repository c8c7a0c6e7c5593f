#include <gtest/gtest.h>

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
