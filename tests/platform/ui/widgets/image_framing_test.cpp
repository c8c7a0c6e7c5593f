// The picker's framing step with editing allowed: a pick shows the picture
// under a square, centred; the person drags and pinches it; "选取" hands
// the delegate the square as framed, "取消" goes back to the photos.
#include <gmock/gmock.h>

#include <memory>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/pinch.h"
#include "platform/ui/widgets/image_framing_view.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/zoom_scroll_view.h"
#include "tests/platform/ui/widgets/picks.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"

namespace {

const pf::Color kRed = pf::Color::rgb255(220, 30, 30);
const pf::Color kBlue = pf::Color::rgb255(30, 30, 220);
const pf::Color kGreen = pf::Color::rgb255(30, 200, 30);
const pf::Color kYellow = pf::Color::rgb255(240, 220, 20);
const pf::Color kCyan = pf::Color::rgb255(20, 200, 220);
const pf::Color kMagenta = pf::Color::rgb255(210, 30, 200);

// A photo of 4 x 3 units of `unit` pixels: a red band half a unit wide on
// the left, a blue one on the right, and between them a square of three
// units in quarters: green and yellow above, cyan and magenta below.
pf::ImagePtr bandsAndQuarters(double unit) {
    const double w = 4 * unit, h = 3 * unit;
    pf::Canvas c({w, h}, 1);
    c.fillRect({0, 0, unit / 2, h}, kRed);
    c.fillRect({w - unit / 2, 0, unit / 2, h}, kBlue);
    c.fillRect({unit / 2, 0, 1.5 * unit, h / 2}, kGreen);
    c.fillRect({2 * unit, 0, 1.5 * unit, h / 2}, kYellow);
    c.fillRect({unit / 2, h / 2, 1.5 * unit, h / 2}, kCyan);
    c.fillRect({2 * unit, h / 2, 1.5 * unit, h / 2}, kMagenta);
    return c.image();
}

bool near(pf::Color a, pf::Color b) {
    auto close = [](double x, double y) { return std::abs(x - y) * 255 <= 6; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

std::string named(pf::Color c) {
    const std::pair<pf::Color, const char*> names[] = {{kRed, "red"},     {kBlue, "blue"},
                                                       {kGreen, "green"}, {kYellow, "yellow"},
                                                       {kCyan, "cyan"},   {kMagenta, "magenta"}};
    for (const auto& [colour, name] : names) {
        if (near(c, colour)) return name;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "rgba(%.0f,%.0f,%.0f,%.2f)", c.r * 255, c.g * 255, c.b * 255,
                  c.a);
    return buf;
}

struct Sample {
    int x, y;
    const char* colour;
};

void expectColours(const pf::ImagePtr& image, const std::vector<Sample>& samples) {
    ASSERT_TRUE(image);
    for (const Sample& s : samples) {
        EXPECT_EQ(named(image->pixelAt(s.x, s.y)), s.colour) << "at " << s.x << "," << s.y;
    }
}

class ImageFramingTest : public pf::test::PickerTest {
  protected:
    void SetUp() override {
        PickerTest::SetUp();
        picker_->setAllowsEditing(true);
        picker_->setDelegate(picks_);
    }
    // The square as it is framed now, chosen; the picker goes away.
    pf::ImagePickerResult choose() {
        picker_->chooseFraming();
        EXPECT_EQ(picks_->results.size(), 1u);
        EXPECT_EQ(host_->presentedViewController(), nullptr);
        return picks_->results.empty() ? pf::ImagePickerResult{} : picks_->results.back();
    }
    std::string framing() {
        pf::ImageFramingView* f = picker_->framingView();
        return f ? f->dumpText() : "no framing";
    }
};

TEST_F(ImageFramingTest, APickShowsTheSquareOverTheMiddleAndChoosingGivesThatSquare) {
    present();
    std::string file = (pf::test::testHome() / "bands.png").string();
    ASSERT_TRUE(bandsAndQuarters(100)->writePNG(file));
    ASSERT_TRUE(picker_->pickImageFile(file));

    // Nothing is picked yet: the photo shows under the square, to be framed.
    EXPECT_TRUE(picks_->results.empty());
    ASSERT_TRUE(picker_->framingView());
    EXPECT_TRUE(pf::showsText(*window_, "移动和缩放"));
    EXPECT_TRUE(pf::showsText(*window_, "取消"));
    EXPECT_TRUE(pf::showsText(*window_, "选取"));
    // The screen is 375 x 667: the square is its width, in the middle.
    EXPECT_EQ(picker_->framingView()->square(), pf::Rect(0, 146, 375, 375));
    EXPECT_EQ(framing(), "framing 50,0 300x300");
    EXPECT_FALSE(pf::test::shoot(*window_, "image-framing").empty());
    EXPECT_TRUE(pf::test::matchesSnapshot(*window_, "image-framing"));

    pf::ImagePickerResult r = choose();
    EXPECT_EQ(r.path, file);
    ASSERT_TRUE(r.originalImage);
    EXPECT_EQ(r.originalImage->widthPixels(), 400);
    EXPECT_EQ(r.originalImage->heightPixels(), 300);
    ASSERT_TRUE(r.editedImage);
    // The square of the middle, no band of either side, at the square's
    // 375 pixels on the screen.
    EXPECT_EQ(r.editedImage->widthPixels(), 375);
    EXPECT_EQ(r.editedImage->heightPixels(), 375);
    expectColours(r.editedImage, {{2, 2, "green"},
                                  {2, 180, "green"},
                                  {2, 195, "cyan"},
                                  {372, 2, "yellow"},
                                  {372, 372, "magenta"},
                                  {180, 372, "cyan"},
                                  {195, 372, "magenta"}});
    // The original is the picture as picked.
    expectColours(r.originalImage, {{10, 10, "red"}, {390, 290, "blue"}, {60, 10, "green"}});
}

TEST_F(ImageFramingTest, ADragAndAPinchMoveAndZoomThePhotoUnderTheSquare) {
    struct Case {
        const char* name;
        double dragX;
        // A pinch to twice the spread about this point of the screen.
        pf::Point pinchAt;
        const char* framed;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        // 50 points right at a scale of 1.25: 40 pixels of the red band come in.
        {"a drag to the right",
         50,
         {},
         "framing 10,0 300x300",
         {{2, 100, "red"},
          {45, 100, "red"},
          {55, 100, "green"},
          {372, 100, "yellow"},
          {45, 300, "red"},
          {55, 300, "cyan"}}},
        // The photo's pixel (90, 80) lies under (100, 246) and stays there
        // at 2.5: the square holds (50, 40) to (200, 190), green above cyan.
        {"the drag, then a pinch off the middle",
         50,
         {100, 246},
         "framing 50,40 150x150",
         {{3, 3, "green"},
          {372, 3, "green"},
          {372, 270, "green"},
          {3, 280, "cyan"},
          {372, 372, "cyan"}}},
        // About the square's middle, (160, 150) after the drag: (85, 75) to (235, 225).
        {"the drag, then a pinch in the middle",
         50,
         {187.5, 333.5},
         "framing 85,75 150x150",
         {{3, 3, "green"},
          {280, 3, "green"},
          {300, 3, "yellow"},
          {3, 372, "cyan"},
          {372, 372, "magenta"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picks_->results.clear();
        present();
        picker_->pickImage(bandsAndQuarters(100));
        ASSERT_EQ(framing(), "framing 50,0 300x300");
        // As the person: a finger on the photo, moved and lifted; two fingers.
        ASSERT_TRUE(pf::act::swipe(*window_, {200, 300}, {200 + c.dragX, 300}));
        if (c.pinchAt != pf::Point{}) {
            ASSERT_TRUE(pf::act::pinch(*window_, c.pinchAt, 2));
        }
        EXPECT_EQ(framing(), c.framed);
        pf::ImagePickerResult r = choose();
        ASSERT_TRUE(r.editedImage);
        EXPECT_EQ(r.editedImage->widthPixels(), 375);
        EXPECT_EQ(r.editedImage->heightPixels(), 375);
        expectColours(r.editedImage, c.samples);
        EXPECT_EQ(r.originalImage->widthPixels(), 400);
    }
}

TEST_F(ImageFramingTest, TheSquareStaysOnThePhotoAtTheLeastAndTheMostZoom) {
    present();
    picker_->pickImage(bandsAndQuarters(100));
    // Dragged far past the left edge: the photo's edge stops at the square's.
    ASSERT_TRUE(pf::act::swipe(*window_, {100, 300}, {350, 300}));
    EXPECT_EQ(framing(), "framing 0,0 300x300");
    // Pinched in far past the most (four times the least) and out far past the least.
    ASSERT_TRUE(pf::act::pinch(*window_, {187.5, 333.5}, 20));
    EXPECT_EQ(picker_->framingView()->scrollView().zoomScale(), 5);
    EXPECT_EQ(framing(), "framing 113,113 75x75");
    ASSERT_TRUE(pf::act::pinch(*window_, {187.5, 333.5}, 0.01));
    EXPECT_EQ(framing(), "framing 0,0 300x300");
    pf::ImagePickerResult r = choose();
    expectColours(r.editedImage, {{2, 2, "red"}, {60, 2, "red"}, {372, 372, "magenta"}});
}

TEST_F(ImageFramingTest, TheFramedSideIsThePhotosOwnPixelsWithinTheScreensAndABound) {
    struct Case {
        pf::Size photo;
        const char* framed;
        int side;
    };
    for (const Case& c : {Case{{40, 30}, "framing 5,0 30x30", 375},
                          Case{{3000, 4000}, "framing 0,500 3000x3000", 1024},
                          Case{{900, 600}, "framing 150,0 600x600", 600}}) {
        SCOPED_TRACE(c.framed);
        picks_->results.clear();
        present();
        picker_->pickImage(pf::Image::filled(c.photo, kGreen));
        EXPECT_EQ(framing(), c.framed);
        pf::ImagePickerResult r = choose();
        ASSERT_TRUE(r.editedImage);
        EXPECT_EQ(r.editedImage->widthPixels(), c.side);
        EXPECT_EQ(r.editedImage->heightPixels(), c.side);
        expectColours(r.editedImage, {{0, 0, "green"}, {c.side - 1, c.side - 1, "green"}});
    }
}

TEST_F(ImageFramingTest, CancelGoesBackToThePhotosAndANewPickIsFramedAfresh) {
    present();
    picker_->pickImage(bandsAndQuarters(100));
    ASSERT_TRUE(pf::act::swipe(*window_, {200, 300}, {250, 300}));
    EXPECT_EQ(framing(), "framing 10,0 300x300");
    // A picture handed over while the framing shows is framed instead, centred.
    picker_->pickImage(bandsAndQuarters(10));
    EXPECT_EQ(framing(), "framing 5,0 30x30");

    ASSERT_TRUE(pf::act::tapButton(*window_, "取消"));
    EXPECT_FALSE(picker_->framingView());
    EXPECT_EQ(host_->presentedViewController(), picker_.get());
    EXPECT_TRUE(pf::showsText(*window_, "选择一张照片"));
    EXPECT_FALSE(pf::showsText(*window_, "移动和缩放"));
    EXPECT_TRUE(picks_->results.empty());
    EXPECT_EQ(picks_->cancels, 0);
    EXPECT_THROW(picker_->chooseFraming(), pf::ActError);

    // The page's way: a tap on "选取" on the screen.
    picker_->pickImage(bandsAndQuarters(100));
    ASSERT_TRUE(pf::act::tapButton(*window_, "选取"));
    ASSERT_EQ(picks_->results.size(), 1u);
    expectColours(picks_->results[0].editedImage, {{2, 2, "green"}});

    // Kept for the next pick, the picker opens on its photos again.
    present();
    EXPECT_FALSE(picker_->framingView());
    EXPECT_FALSE(pf::showsText(*window_, "移动和缩放"));
    picker_->cancel();
    EXPECT_EQ(picks_->cancels, 1);
    EXPECT_EQ(host_->presentedViewController(), nullptr);
}

}  // namespace
