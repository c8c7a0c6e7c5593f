// Pinches: the recogniser under the fingers hears the gesture's states and
// the fingers' spread, and a scroll view that zooms keeps the content point
// between the fingers where it shows, within its least and most scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/ui/pinch.h"
#include "platform/ui/window.h"
#include "platform/ui/zoom_scroll_view.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

class PinchTest : public test::UiTest {
  protected:
    void SetUp() override {
        test::UiTest::SetUp();
        window = std::make_shared<Window>(Rect(0, 0, 375, 667));
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        test::UiTest::TearDown();
    }

    std::shared_ptr<Window> window;
    ViewControllerPtr root;
};

struct Heard {
    GestureState state;
    double scale;
    Point at;
};

TEST_F(PinchTest, TheRecogniserUnderTheFingersHearsTheGestureAndTheSpread) {
    auto outer = std::make_shared<View>(Rect(0, 100, 375, 300));
    auto inner = std::make_shared<View>(Rect(50, 50, 100, 100));
    outer->addSubview(inner);
    root->view()->addSubview(outer);
    std::vector<Heard> heard;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PinchGestureRecognizer&>(g);
        heard.push_back({p.state(), p.scale(), p.locationInView(outer.get())});
    });
    outer->addGestureRecognizer(pinch);

    // Over the inner view: its ancestor's recogniser takes it.
    PinchTouch touch;
    ASSERT_TRUE(touch.begin(*window, {100, 200}));
    EXPECT_TRUE(touch.change(1.5));
    EXPECT_TRUE(touch.change(2, {110, 210}));
    EXPECT_TRUE(touch.end());
    EXPECT_FALSE(touch.isActive());
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].state, GestureState::Began);
    EXPECT_EQ(heard[0].scale, 1);
    EXPECT_EQ(heard[0].at, (Point{100, 100}));
    EXPECT_EQ(heard[1].state, GestureState::Changed);
    EXPECT_EQ(heard[1].scale, 1.5);
    EXPECT_EQ(heard[2].scale, 2);
    EXPECT_EQ(heard[2].at, (Point{110, 110}));
    EXPECT_EQ(heard[3].state, GestureState::Ended);
    EXPECT_EQ(heard[3].scale, 2);
    EXPECT_EQ(pinch->state(), GestureState::Possible);

    // A handler that sets the scale back to 1 hears each step alone.
    heard.clear();
    pinch->addHandler(
        [](GestureRecognizer& g) { static_cast<PinchGestureRecognizer&>(g).setScale(1); });
    ASSERT_TRUE(act::pinch(*window, {100, 200}, 8, 3));
    ASSERT_EQ(heard.size(), 5u);
    for (size_t i = 1; i <= 3; ++i) EXPECT_NEAR(heard[i].scale, 2, 1e-9) << i;
    EXPECT_NEAR(heard[4].scale, 1, 1e-9);

    // Where nothing takes a pinch, or the recogniser is off, there is none.
    EXPECT_FALSE(touch.begin(*window, {100, 500}));
    pinch->setEnabled(false);
    EXPECT_FALSE(touch.begin(*window, {100, 200}));
    EXPECT_FALSE(touch.change(2));
    EXPECT_FALSE(touch.end());
}

TEST_F(PinchTest, APinchWhoseViewWentEndsWithoutReachingIt) {
    auto view = std::make_shared<View>(Rect(0, 0, 375, 667));
    root->view()->addSubview(view);
    int heard = 0;
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer&) { ++heard; });
    view->addGestureRecognizer(pinch);
    PinchTouch touch;
    ASSERT_TRUE(touch.begin(*window, {10, 10}));
    view->removeGestureRecognizer(pinch.get());
    pinch.reset();
    EXPECT_FALSE(touch.change(3));
    EXPECT_FALSE(touch.end());
    EXPECT_EQ(heard, 1);
}

TEST_F(PinchTest, SpreadsNoFingersCanMakeStayFinite) {
    auto view = std::make_shared<View>(Rect(0, 0, 375, 667));
    root->view()->addSubview(view);
    std::vector<double> scales;
    view->addGestureRecognizer(std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        scales.push_back(static_cast<PinchGestureRecognizer&>(g).scale());
    }));
    PinchTouch touch;
    ASSERT_TRUE(touch.begin(*window, {10, 10}));
    for (double spread : {0.0, -1.0, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(touch.change(spread));
    touch.cancel();
    for (double s : scales) {
        EXPECT_TRUE(std::isfinite(s) && s > 0) << s;
    }
}

// A 100-point square scroll view at the window's corner zooming a view of
// its size, with nothing to re-centre it.
class ZoomTest : public PinchTest {
  protected:
    void SetUp() override {
        PinchTest::SetUp();
        scroll = std::make_shared<ZoomScrollView>(Rect(0, 0, 100, 100));
        content = std::make_shared<View>(Rect(0, 0, 100, 100));
        scroll->addSubview(content);
        scroll->setZoomingView(content);
        scroll->setContentSize({100, 100});
        scroll->setMaximumZoomScale(10);
        root->view()->addSubview(scroll);
    }
    std::shared_ptr<ZoomScrollView> scroll;
    std::shared_ptr<View> content;
};

TEST_F(ZoomTest, APinchZoomsAroundTheFingersWithinTheScales) {
    // The content point (75, 25) under the fingers stays there: offset
    // (150 - 75, 50 - 25).
    ASSERT_TRUE(act::pinch(*window, {75, 25}, 2));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(content->frame(), (Rect{0, 0, 200, 200}));
    EXPECT_EQ(scroll->contentSize(), (Size{200, 200}));
    EXPECT_NEAR(scroll->contentOffset().x, 75, 1e-9);
    EXPECT_NEAR(scroll->contentOffset().y, 25, 1e-9);
    // Shown at (50, 50): content (125, 75), the view's (62.5, 37.5) at 3.
    ASSERT_TRUE(act::pinch(*window, {50, 50}, 1.5));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
    EXPECT_NEAR(scroll->contentOffset().x, 137.5, 1e-9);
    EXPECT_NEAR(scroll->contentOffset().y, 62.5, 1e-9);
    EXPECT_FALSE(scroll->isZooming());

    // Past the most scale, and back past the least: held at each.
    ASSERT_TRUE(act::pinch(*window, {50, 50}, 40));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 10);
    EXPECT_EQ(content->frame().size, (Size{1000, 1000}));
    ASSERT_TRUE(act::pinch(*window, {90, 10}, 0.01));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(content->frame(), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

TEST_F(ZoomTest, OnlyAViewThatMayZoomTakesAPinch) {
    scroll->setMaximumZoomScale(1);
    EXPECT_FALSE(act::pinch(*window, {50, 50}, 2));
    EXPECT_EQ(scroll->zoomScale(), 1);
    scroll->setMaximumZoomScale(4);
    EXPECT_TRUE(act::pinch(*window, {50, 50}, 2));
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
}

// The delegate hears each step and the end, and may place the view.
class Centring : public ZoomScrollViewDelegate {
  public:
    void scrollViewDidZoom(ZoomScrollView& v) override {
        ++steps;
        View* z = v.zoomingView();
        Rect b = v.bounds();
        z->setCenter({std::max(z->frame().width(), b.width()) / 2,
                      std::max(z->frame().height(), b.height()) / 2});
    }
    void scrollViewDidEndZooming(ZoomScrollView&, double scale) override { ended.push_back(scale); }
    int steps = 0;
    std::vector<double> ended;
};

TEST_F(ZoomTest, TheDelegatePlacesTheViewAtEachStepAndHearsTheEnd) {
    auto centring = std::make_shared<Centring>();
    scroll->setZoomDelegate(centring);
    content->setFrame({0, 0, 50, 20});
    scroll->setZoomingView(content);
    ASSERT_TRUE(act::pinch(*window, {50, 50}, 3, 4));
    EXPECT_EQ(centring->steps, 4);
    ASSERT_EQ(centring->ended.size(), 1u);
    EXPECT_NEAR(centring->ended[0], 3, 1e-9);
    // 150 x 60: wider than the bounds, centred in its content; lower, in the bounds.
    EXPECT_NEAR(content->center().x, 75, 1e-9);
    EXPECT_NEAR(content->center().y, 50, 1e-9);
    scroll->setZoomScale(1);
    ASSERT_EQ(centring->ended.size(), 2u);
    EXPECT_EQ(centring->ended[1], 1);
    EXPECT_EQ(content->frame(), (Rect{25, 40, 50, 20}));
}

}  // namespace
}  // namespace pf
