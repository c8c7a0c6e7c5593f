/*
 * Moves a virtual clock by hand and checks what views read and what is drawn while they animate. A
 * change made inside animate() is final for the view's own getters at once, while presentation()
 * gives the value in between for the time passed. Completions land in heard_ as true for a motion
 * that ran its course and false for one cut short, and they arrive when the main queue is drained,
 * so a test has to advance the clock, if by zero, or call finishAnimations() before it looks. The
 * later tests put the same clock under navigation pushes, pops and modal screens, whose old screen
 * is drawn by a DepartingView until the slide ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using std::chrono::milliseconds;

class AnimationTest : public test::UiTest {
  protected:
    // Moves time and then runs what is due on the main queue. Passing zero is useful too: it
    // delivers waiting completions without moving the pictures on.
    void advance(milliseconds d) { test::advanceAndDrain(clock_, d); }
    // Completions heard, in order.
    AnimationCompletion record() {
        // Captures the fixture itself, so the returned completion may run only while the test
        // object lives.
        return [this](bool finished) { heard_.push_back(finished); };
    }

    VirtualClock clock_;
    // True stands for a motion that reached its end, false for one cut short.
    std::vector<bool> heard_;
};

// One property moved from one value to another, and how it is read.
struct PropertyCase {
    // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
    // be unique and made of letters and digits, as GoogleTest demands.
    const char* name;
    // Runs before animate(), so whatever it sets is the starting value and not part of the motion.
    std::function<void(View&)> start;
    std::function<void(View&)> change;
    // The drawn value as numbers, so one check serves every property.
    std::function<std::vector<double>(const View::Presentation&)> drawn;
    // Compared exactly, not within a tolerance, so choose values whose halves are exact in binary,
    // such as 0.75 or 150. Each list needs as many numbers as drawn returns.
    std::vector<double> atStart, halfway, atEnd;
};

class AnimatedPropertyTest : public AnimationTest,
                             public ::testing::WithParamInterface<PropertyCase> {};

// One body serves all the properties: it looks at time 0, at 500 ms and at 1000 ms of a one-second
// linear motion, where the fractions are 0, 0.5 and 1.
TEST_P(AnimatedPropertyTest, IsFinalAtOnceAndDrawnHalfwayAtHalfTheDuration) {
    const PropertyCase& c = GetParam();
    auto v = std::make_shared<View>(Rect(0, 0, 100, 50));
    c.start(*v);
    auto before = v->presentation();
    // A linear second: half the time is half the way.
    animate(
        1.0, 0, AnimationCurve::Linear, [&] { c.change(*v); }, record());
    // What the code reads is the end at once.
    auto model = View::Presentation{v->frame(), v->bounds(), v->alpha(), v->backgroundColor(),
                                    v->transform()};
    // The getters' values were packed into a Presentation so that the same drawn function can read
    // them as it reads the picture.
    EXPECT_EQ(c.drawn(model), c.atEnd);
    EXPECT_EQ(c.drawn(before), c.atStart);
    // No time has passed yet, so the picture must still show the start although the getters
    // already give the end.
    EXPECT_EQ(c.drawn(v->presentation()), c.atStart);
    advance(milliseconds(500));
    EXPECT_EQ(c.drawn(v->presentation()), c.halfway);
    EXPECT_TRUE(heard_.empty());
    advance(milliseconds(500));
    EXPECT_EQ(c.drawn(v->presentation()), c.atEnd);
    EXPECT_THAT(heard_, ::testing::ElementsAre(true));
    EXPECT_FALSE(animationsRunning());
}

std::vector<double> rectOf(const Rect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

INSTANTIATE_TEST_SUITE_P(
    Properties, AnimatedPropertyTest,
    ::testing::Values(PropertyCase{"Frame",
                                   [](View&) {},
                                   [](View& v) { v.setFrame(Rect(100, 200, 200, 150)); },
                                   [](const View::Presentation& p) { return rectOf(p.frame); },
                                   {0, 0, 100, 50},
                                   {50, 100, 150, 100},
                                   {100, 200, 200, 150}},
                      PropertyCase{"Centre",
                                   [](View&) {},
                                   [](View& v) {
                                       // The size stays 100 by 50, so a centre of (250, 125) puts
                                       // the origin at (200, 100), and halfway at (100, 50).
                                       v.setCenter({250, 125});
                                   },
                                   [](const View::Presentation& p) { return rectOf(p.frame); },
                                   {0, 0, 100, 50},
                                   {100, 50, 100, 50},
                                   {200, 100, 100, 50}},
                      PropertyCase{"Bounds",
                                   [](View&) {},
                                   [](View& v) { v.setBounds(Rect(0, 40, 60, 50)); },
                                   [](const View::Presentation& p) {
                                       // Resizing the bounds keeps the centre, so the frame moves
                                       // as well: with the centre at x 50, a width going from 100
                                       // to 60 takes x from 0 to 20, passing 10 at width 80. The
                                       // bounds' own y, 0 to 40, is added to check scrolling
                                       // alongside.
                                       auto out = rectOf(p.frame);
                                       out.push_back(p.bounds.y());
                                       out.push_back(p.bounds.width());
                                       return out;
                                   },
                                   {0, 0, 100, 50, 0, 100},
                                   {10, 0, 80, 50, 20, 80},
                                   {20, 0, 60, 50, 40, 60}},
                      PropertyCase{
                          "Alpha",
                          [](View&) {},
                          [](View& v) { v.setAlpha(0); },
                          [](const View::Presentation& p) { return std::vector<double>{p.alpha}; },
                          {1},
                          {0.5},
                          {0}},
                      PropertyCase{"BackgroundColour",
                                   [](View& v) {
                                       v.setBackgroundColor(Color{1, 0, 0, 1});
                                   },
                                   [](View& v) {
                                       // Each channel moves by itself, alpha included: red goes 1
                                       // to 0 and is 0.5 halfway, alpha goes 1 to 0.5 and is 0.75.
                                       v.setBackgroundColor(Color{0, 0, 1, 0.5});
                                   },
                                   [](const View::Presentation& p) {
                                       // A missing colour turns into -1 in each channel, which
                                       // matches none of the expected lists, so it fails the
                                       // comparison instead of passing for black or clear.
                                       Color c = p.backgroundColor.value_or(Color{-1, -1, -1, -1});
                                       return std::vector<double>{c.r, c.g, c.b, c.a};
                                   },
                                   {1, 0, 0, 1},
                                   {0.5, 0, 0.5, 0.75},
                                   {0, 0, 1, 0.5}},
                      PropertyCase{"Transform",
                                   [](View&) {},
                                   [](View& v) {
                                       // Starts from the identity and moves the six numbers
                                       // separately: a goes from 1 to 3 and is 2 halfway, d from 1
                                       // to 0.5 and is 0.75.
                                       v.setTransform(Transform{3, 0, 0, 0.5, 20, -10});
                                   },
                                   [](const View::Presentation& p) {
                                       const Transform& t = p.transform;
                                       return std::vector<double>{t.a, t.b, t.c, t.d, t.tx, t.ty};
                                   },
                                   {1, 0, 0, 1, 0, 0},
                                   {2, 0, 0, 0.75, 10, -5},
                                   {3, 0, 0, 0.5, 20, -10}}),
    [](const auto& info) { return std::string(info.param.name); });

// The time fraction is the curve's x and the result is its y. Ease-in and ease-out mirror each
// other, so their values at 0.5 add up to 1 (0.3153568 + 0.6846432), and ease-in-out gives exactly
// 0.5 there. The time 7 checks that anything past the end holds at 1.
TEST_F(AnimationTest, CurvesRunFromStartToEndAtTheirOwnPace) {
    struct Case {
        AnimationCurve curve;
        double t, expected;
    };
    // Cubic curves of control points (0.42, 0) and (1, 1), (0, 0) and
    // (0.58, 1), (0.42, 0) and (0.58, 1).
    for (const Case& c : std::vector<Case>{{AnimationCurve::Linear, 0.25, 0.25},
                                           {AnimationCurve::EaseIn, 0.5, 0.3153568},
                                           {AnimationCurve::EaseOut, 0.5, 0.6846432},
                                           {AnimationCurve::EaseInOut, 0.5, 0.5},
                                           {AnimationCurve::EaseInOut, 0.25, 0.1291619},
                                           {AnimationCurve::EaseIn, 0, 0},
                                           {AnimationCurve::EaseOut, 1, 1},
                                           {AnimationCurve::EaseInOut, 7, 1}}) {
        // The expected values are rounded to seven decimals, hence a tolerance and not equality.
        EXPECT_NEAR(animationCurveValue(c.curve, c.t), c.expected, 1e-6)
            << static_cast<int>(c.curve) << " at " << c.t;
    }
}

TEST_F(AnimationTest, TheCompletionRunsOnceWhenTheDurationHasPassed) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    animate(
        0.3, [&] { v->setAlpha(0.2); }, record());
    // One millisecond short of the 300 checks that the completion doesn't come early; the long
    // wait at the end checks that it doesn't come again.
    advance(milliseconds(299));
    EXPECT_TRUE(heard_.empty());
    EXPECT_TRUE(animationsRunning());
    advance(milliseconds(1));
    EXPECT_THAT(heard_, ::testing::ElementsAre(true));
    advance(milliseconds(1000));
    EXPECT_THAT(heard_, ::testing::ElementsAre(true));
}

TEST_F(AnimationTest, AnInterruptedMotionHandsOnFromWhereTheViewIsDrawn) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    // Kept apart from heard_, so that the first motion's completion can't be mistaken for the
    // second's.
    std::vector<bool> second;
    animate(
        1.0, 0, AnimationCurve::Linear, [&] { v->setFrame(Rect(100, 0, 10, 10)); }, record());
    advance(milliseconds(500));
    EXPECT_EQ(v->presentation().frame, Rect(50, 0, 10, 10));
    animate(
        1.0, 0, AnimationCurve::Linear, [&] { v->setFrame(Rect(0, 0, 10, 10)); },
        [&](bool finished) { second.push_back(finished); });
    EXPECT_EQ(v->frame(), Rect(0, 0, 10, 10));
    // The new motion starts from the drawn x of 50, not from the first motion's target of 100, so
    // the view doesn't jump.
    EXPECT_EQ(v->presentation().frame, Rect(50, 0, 10, 10));
    // No time needs to pass for the interrupted motion to be told; draining the queue is enough.
    advance(milliseconds(0));
    EXPECT_THAT(heard_, ::testing::ElementsAre(false));  // cut short, told once
    advance(milliseconds(500));
    // Halfway from 50 back to 0. Had the motion started from 100, this would be 50.
    EXPECT_EQ(v->presentation().frame, Rect(25, 0, 10, 10));
    advance(milliseconds(500));
    EXPECT_EQ(v->presentation().frame, Rect(0, 0, 10, 10));
    // The first motion's full second is long over by now, and its completion still hasn't been
    // called a second time.
    EXPECT_THAT(heard_, ::testing::ElementsAre(false));
    EXPECT_THAT(second, ::testing::ElementsAre(true));
}

TEST_F(AnimationTest, AChangeWithoutAnimationEndsTheMotionWhereTheValueIs) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    animate(
        1.0, [&] { v->setFrame(Rect(100, 0, 10, 10)); }, record());
    advance(milliseconds(300));
    // Setting the value the motion heads for lets it run on.
    v->setFrame(Rect(100, 0, 10, 10));
    // Still differs from the final frame, which shows that setting the same target left the motion
    // alone.
    EXPECT_NE(v->presentation().frame, v->frame());
    // A different value drops the motion: the picture jumps to the new frame at once, without
    // waiting for the clock.
    v->setFrame(Rect(7, 7, 10, 10));
    EXPECT_EQ(v->presentation().frame, Rect(7, 7, 10, 10));
    advance(milliseconds(20));
    EXPECT_THAT(heard_, ::testing::ElementsAre(false));
    EXPECT_FALSE(animationsRunning());
}

// The delay comes on top of the duration: movement begins at 100 ms, is halfway at 200 ms and ends
// at 300 ms, which is when the completion runs.
TEST_F(AnimationTest, ADelayHoldsTheViewWhereItWasUntilItPasses) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    animate(
        0.2, 0.1, AnimationCurve::Linear, [&] { v->setAlpha(0); }, record());
    advance(milliseconds(100));
    EXPECT_EQ(v->presentation().alpha, 1);
    advance(milliseconds(100));
    EXPECT_DOUBLE_EQ(v->presentation().alpha, 0.5);
    advance(milliseconds(99));
    EXPECT_TRUE(heard_.empty());
    advance(milliseconds(1));
    EXPECT_THAT(heard_, ::testing::ElementsAre(true));
}

TEST_F(AnimationTest, NothingToMoveStillCompletesOnceFromTheMainQueue) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    struct Case {
        double seconds;
        std::function<void()> changes;
    };
    // The completion is owed even when no motion starts, so callers can rely on it for their
    // follow-up work. The case without duration comes last, since the alpha it sets is checked
    // after the loop.
    for (const Case& c : std::vector<Case>{{0.3, [&] { v->setFrame(v->frame()); }},  // same value
                                           {0.3, nullptr},                     // no change at all
                                           {0, [&] { v->setAlpha(0.5); }}}) {  // no duration
        heard_.clear();
        animate(c.seconds, c.changes, record());
        // A caller may therefore finish its own bookkeeping after animate() returns, before the
        // completion runs.
        EXPECT_TRUE(heard_.empty());  // not inside animate()
        EXPECT_FALSE(animationsRunning());
        advance(milliseconds(0));
        EXPECT_THAT(heard_, ::testing::ElementsAre(true));
    }
    EXPECT_EQ(v->presentation().alpha, 0.5);
}

TEST_F(AnimationTest, FinishingEndsEveryMotionAndRunsTheCompletionsThen) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    int chained = 0;
    animate(
        5, [&] { v->setFrame(Rect(50, 50, 10, 10)); },
        [&](bool finished) {
            heard_.push_back(finished);
            // A motion started by a completion ends as well.
            animate(
                5, [&] { v->setAlpha(0); }, [&](bool) { ++chained; });
        });
    // Works without the clock: the motions end, and the completions have run by the time it
    // returns.
    finishAnimations();
    EXPECT_THAT(heard_, ::testing::ElementsAre(true));
    // The inner motion began while the outer one was being finished, so one pass over the motions
    // running at the start would not have reached it.
    EXPECT_EQ(chained, 1);
    EXPECT_EQ(v->presentation().frame, Rect(50, 50, 10, 10));
    EXPECT_EQ(v->presentation().alpha, 0);
    EXPECT_FALSE(animationsRunning());
}

// Both views share one completion. It hears false as soon as one of the two is cut short, even
// though the other view lives on and gets to its end.
TEST_F(AnimationTest, AViewThatGoesCutsItsMotionShort) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
    animate(
        0.3,
        [&] {
            v->setAlpha(0);
            other->setAlpha(0);
        },
        record());
    // Lets go of the test's reference; the motion must not keep the view alive on its own.
    v.reset();
    advance(milliseconds(300));
    EXPECT_THAT(heard_, ::testing::ElementsAre(false));
}

TEST_F(AnimationTest, TheMotionStepsWhileSomethingMovesAndRestsOtherwise) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    uint64_t idle = motionStep();
    advance(milliseconds(100));
    EXPECT_EQ(motionStep(), idle);
    animate(0.1, [&] { v->setAlpha(0); });
    // The counter has already moved on when animate() returns, before the clock does, so a reader
    // comparing steps sees at once that there is something new to draw.
    uint64_t started = motionStep();
    EXPECT_NE(started, idle);
    // Each step of the main loop is one more picture: about 60 a second.
    for (int i = 0; i < 6; ++i) advance(milliseconds(17));
    uint64_t ended = motionStep();
    // A range rather than an exact count leaves room for one step more or less at the ends of the
    // motion.
    EXPECT_GE(ended - started, 5u);
    EXPECT_LE(ended - started, 7u);
    EXPECT_FALSE(animationsRunning());
    advance(milliseconds(500));
    EXPECT_EQ(motionStep(), ended);
}

TEST_F(AnimationTest, APictureShowsTheViewWhereItIsDrawn) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 20));
    root->setBackgroundColor(Color::white());
    auto box = std::make_shared<View>(Rect(0, 0, 10, 20));
    box->setBackgroundColor(Color::red());
    root->addSubview(box);
    animate(1.0, 0, AnimationCurve::Linear, [&] { box->setFrame(Rect(80, 0, 10, 20)); });
    advance(milliseconds(500));
    ImagePtr picture = renderView(*root);
    ASSERT_TRUE(picture);
    // Halfway from 0 to 80 the box covers x 40 to 50, so 45 is red, while its old place at 5 and
    // its coming place at 85 show the root's white.
    EXPECT_EQ(picture->pixelAt(45, 10), Color::red());
    EXPECT_EQ(picture->pixelAt(5, 10), Color::white());
    EXPECT_EQ(picture->pixelAt(85, 10), Color::white());
    // Brings the box to x 80 to 90, so the pixel at 85 that was white turns red.
    finishAnimations();
    picture = renderView(*root);
    EXPECT_EQ(picture->pixelAt(85, 10), Color::red());
}

// ---- screens sliding ----

class TransitionTest : public AnimationTest {
  protected:
    // The layout pass comes last so that the screens have their frames before a test starts to
    // slide them. The 375 and 667 expected below are the width and height the screens travel.
    void SetUp() override {
        AnimationTest::SetUp();
        nav_ = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window_ = std::make_shared<Window>();
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        window_->layoutIfNeeded();
    }
    // How far right of its place the screen is drawn, and whether a departing
    // screen is drawn beside it.
    double drawnOffset(ViewController& vc) {
        // Positive means right of its place, negative left, and 0 at rest, when the drawn frame
        // and the real one agree.
        return vc.view()->presentation().frame.x() - vc.view()->frame().x();
    }
    // Null when no slide is under way in the navigation view. The pointer belongs to the subview
    // list and the view goes when the slide ends, so ask again after advancing the clock.
    DepartingView* departing() {
        for (auto& s : nav_->view()->subviews())
            if (auto* d = dynamic_cast<DepartingView*>(s.get())) return d;
        return nullptr;
    }

    std::shared_ptr<NavigationController> nav_;
    std::shared_ptr<Window> window_;
};

// The slide lasts 350 ms. The new screen travels the full 375 points while the old one shifts left
// by 112.5, three tenths of that, so halfway they stand at 187.5 and -56.25.
TEST_F(TransitionTest, APushSlidesTheNewScreenInOverTheOldOne) {
    auto next = std::make_shared<ViewController>();
    ViewPtr old = nav_->topViewController()->view();
    nav_->pushViewController(next, true);
    // The stack and the tree are final at once.
    EXPECT_EQ(nav_->topViewController(), next.get());
    // The old view has left the tree already; what is still drawn of it comes from the
    // DepartingView.
    EXPECT_EQ(old->superview(), nullptr);
    EXPECT_EQ(next->view()->frame().x(), 0);
    // Start: just off the right edge; the old screen is drawn where it was.
    EXPECT_EQ(drawnOffset(*next), 375);
    ASSERT_TRUE(departing());
    EXPECT_EQ(departing()->leaving(), old);
    EXPECT_EQ(departing()->presentation().frame.x(), 0);
    EXPECT_FALSE(departing()->isUserInteractionEnabled());
    // Middle: half way (the curve eases in and out about the middle).
    advance(milliseconds(175));
    EXPECT_DOUBLE_EQ(drawnOffset(*next), 187.5);
    EXPECT_DOUBLE_EQ(departing()->presentation().frame.x(), -56.25);
    // End: in place, and the old screen's picture is gone.
    advance(milliseconds(175));
    EXPECT_EQ(drawnOffset(*next), 0);
    EXPECT_EQ(departing(), nullptr);
}

// The push in reverse: the uncovered screen starts 112.5 points to the left and comes back to 0,
// while the leaving one goes from 0 towards 375.
TEST_F(TransitionTest, APopSlidesTheTopScreenAwayToTheRight) {
    auto next = std::make_shared<ViewController>();
    nav_->pushViewController(next, false);
    EXPECT_FALSE(animationsRunning());  // not animated: at once
    ViewController* root = nav_->viewControllers().front().get();
    ViewPtr leaving = next->view();
    nav_->popViewController(true);
    // The slide must go on without the test holding the popped controller.
    next.reset();
    EXPECT_EQ(drawnOffset(*root), -112.5);
    ASSERT_TRUE(departing());
    EXPECT_EQ(departing()->leaving(), leaving);
    // Above the screen it uncovers.
    auto& subviews = nav_->view()->subviews();
    auto at = [&](const View* v) {
        return std::find_if(subviews.begin(), subviews.end(),
                            [v](const ViewPtr& p) { return p.get() == v; });
    };
    // Later subviews are drawn over earlier ones, so the departing screen has to come after the
    // root's view in the list. A root view missing from the list would give end() and fail here
    // too.
    EXPECT_GT(at(departing()), at(root->view().get()));
    advance(milliseconds(175));
    EXPECT_DOUBLE_EQ(drawnOffset(*root), -56.25);
    EXPECT_DOUBLE_EQ(departing()->presentation().frame.x(), 187.5);
    advance(milliseconds(175));
    EXPECT_EQ(drawnOffset(*root), 0);
    EXPECT_EQ(departing(), nullptr);
}

TEST_F(TransitionTest, APresentedScreenRisesAndADismissedOneSinks) {
    auto modal = std::make_shared<ViewController>();
    nav_->presentViewController(modal, true);
    ViewPtr v = modal->view();
    EXPECT_EQ(v->frame().y(), 0);
    EXPECT_EQ(v->presentation().frame.y(), 667);
    advance(milliseconds(175));
    EXPECT_DOUBLE_EQ(v->presentation().frame.y(), 333.5);
    advance(milliseconds(175));
    EXPECT_EQ(v->presentation().frame.y(), 0);

    modal->dismissViewController(true);
    EXPECT_EQ(v->superview(), nullptr);
    DepartingView* sinking = nullptr;
    // A modal screen sinks within the window and not within the navigation view, so departing()
    // would not find it.
    for (auto& s : window_->subviews())
        if (auto* d = dynamic_cast<DepartingView*>(s.get())) sinking = d;
    ASSERT_TRUE(sinking);
    EXPECT_EQ(sinking->presentation().frame.y(), 0);
    advance(milliseconds(175));
    EXPECT_DOUBLE_EQ(sinking->presentation().frame.y(), 333.5);
    advance(milliseconds(175));
    EXPECT_FALSE(animationsRunning());
    for (auto& s : window_->subviews()) EXPECT_EQ(dynamic_cast<DepartingView*>(s.get()), nullptr);

    // Without animation nothing moves.
    nav_->presentViewController(modal, false);
    EXPECT_FALSE(animationsRunning());
    modal->dismissViewController(false);
    EXPECT_FALSE(animationsRunning());
}

}  // namespace
}  // namespace pf
