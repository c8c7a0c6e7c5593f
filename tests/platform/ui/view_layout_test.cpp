/*
 * Builds small view trees, lays them out or touches them, and checks the resulting frames,
 * coordinates and calls against worked-out numbers. The trees are held by shared_ptr locals and a
 * child does not own its parent, so some tests drop an owner midway to see what remains.
 * Constraints are solved by layoutIfNeeded, so the tests read constrained frames after it, while
 * autoresizing follows setFrame with no such call. Touches go through act, which throws ActError
 * for a view that cannot be reached and returns false for a disabled button that can.
 */
#include <gtest/gtest.h>

#include "platform/ui/act.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

using ViewTest = test::UiTest;

TEST_F(ViewTest, ATreeKeepsItsOrderAndReparentsCleanly) {
    auto a = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto b = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(10, 10, 20, 20));
    auto other = std::make_shared<View>();
    a->addSubview(child);
    // Index 0 puts the new view before the one already there, so the order becomes other, child.
    a->insertSubview(other, 0);
    ASSERT_EQ(a->subviews().size(), 2u);
    EXPECT_EQ(a->subviews()[0], other);
    b->addSubview(child);  // moves
    EXPECT_EQ(a->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), b.get());
    // The tag is set after the move, so only a search that starts from the new parent may find the
    // child.
    child->setTag(7);
    EXPECT_EQ(b->viewWithTag(7), child.get());
    EXPECT_EQ(a->viewWithTag(7), nullptr);
    b.reset();  // the parent goes; the child no longer points at it
    EXPECT_EQ(child->superview(), nullptr);
}

TEST_F(ViewTest, CoordinatesFollowFramesAndScrolledContent) {
    auto root = std::make_shared<View>(Rect(0, 0, 375, 667));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 64, 375, 603));
    auto row = std::make_shared<View>(Rect(0, 300, 375, 44));
    root->addSubview(scroll);
    scroll->addSubview(row);
    scroll->setContentSize({375, 2000});
    scroll->setContentOffset({0, 250});
    // Row content y 300, scrolled by 250, inside a view at 64.
    EXPECT_EQ(row->convertPoint({5, 5}, nullptr), (Point{5, 119}));
    // The same path backwards: 119 - 64 + 250 - 300 = 5.
    EXPECT_EQ(root->convertPoint({5, 119}, row.get()), (Point{5, 5}));
    EXPECT_EQ(row->convertFromWindow({5, 119}), (Point{5, 5}));
    // A scroll view's own coordinates are those of its content: 119 - 64 = 55 below its top edge,
    // plus the 250 scrolled, gives 305.
    EXPECT_EQ(scroll->convertFromWindow({5, 119}), (Point{5, 305}));
    EXPECT_EQ(root->convertFromWindow({5, 119}), (Point{5, 119}));
    // On screen the row covers y 114 to 158, so 119 falls in it only if hit testing counts the
    // scroll offset too.
    EXPECT_EQ(root->hitTest({5, 119}), row.get());
}

TEST_F(ViewTest, HitTestingSkipsWhatCannotTakeTouches) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
    auto box = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto outside = std::make_shared<View>(Rect(90, 90, 50, 50));  // sticks out of box
    root->addSubview(box);
    box->addSubview(outside);
    // The point lies in both box and its child; the deepest view that can take it wins.
    EXPECT_EQ(root->hitTest({95, 95}), outside.get());
    // The part outside its parent's bounds takes no touches.
    EXPECT_EQ(root->hitTest({120, 120}), root.get());
    outside->setHidden(true);
    EXPECT_EQ(root->hitTest({95, 95}), box.get());
    // A view that takes no touches lets them through to what lies behind it, here the root, and
    // does not swallow them.
    box->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({50, 50}), root.get());
    // Switched back on first, so that the next result comes from the zero alpha alone.
    box->setUserInteractionEnabled(true);
    box->setAlpha(0);
    EXPECT_EQ(root->hitTest({50, 50}), root.get());
}

TEST_F(ViewTest, AutoresizingFollowsTheParentsSize) {
    auto parent = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto bar = std::make_shared<View>(Rect(10, 430, 300, 50));
    bar->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
    auto badge = std::make_shared<View>(Rect(290, 10, 20, 20));
    badge->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    parent->addSubview(bar);
    parent->addSubview(badge);
    // The parent grows by 55 across and 187 down. The bar's width takes the 55 (300 to 355) and
    // its top margin the 187 (430 to 617), so it stays on the bottom edge. The badge's left margin
    // takes the 55 (290 to 345), which keeps its right margin at 10.
    parent->setFrame(Rect(0, 0, 375, 667));
    EXPECT_EQ(bar->frame(), Rect(10, 617, 355, 50));
    EXPECT_EQ(badge->frame(), Rect(345, 10, 20, 20));
}

TEST_F(ViewTest, TouchesReachRecognisersControlsAndPassThroughLabels) {
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto tile = std::make_shared<View>(Rect(0, 0, 150, 150));
    auto title = std::make_shared<Label>(Rect(10, 10, 100, 20));
    title->setText("微信二维码");
    auto button = std::make_shared<Button>(Rect(10, 100, 100, 40));
    tile->addSubview(title);
    tile->addSubview(button);
    root->addSubview(tile);
    int tileTaps = 0, buttonTaps = 0;
    tile->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        EXPECT_EQ(g.state(), GestureState::Ended);
        ++tileTaps;
    }));
    button->addTarget(kTouchUpInside, [&](Control&) { ++buttonTaps; });
    // A label takes no touches: the tap goes to the tile's recogniser.
    EXPECT_TRUE(act::tap(*title));
    // A control inside the tile answers its own taps.
    EXPECT_TRUE(act::tap(*button));
    // Still one: the button's tap did not also count for the tile that holds it.
    EXPECT_EQ(tileTaps, 1);
    EXPECT_EQ(buttonTaps, 1);
    button->setEnabled(false);
    // A disabled button is reached but does not answer, hence false and no exception.
    EXPECT_FALSE(act::tap(*button));
    EXPECT_EQ(buttonTaps, 1);
    // Scrolled out of sight: out of reach until scrolled back.
    auto scroll = std::make_shared<ScrollView>(Rect(150, 0, 150, 300));
    scroll->setContentSize({150, 2000});
    auto far = std::make_shared<Button>(Rect(0, 1000, 100, 40));
    scroll->addSubview(far);
    root->addSubview(scroll);
    EXPECT_THROW(act::tap(*far), ActError);
    // The button starts at 1000 in a view 300 high. A drag of 900 is within the scrollable range
    // of 2000 - 300 = 1700 and brings it to about 100 below the top.
    act::drag(*scroll, 0, 900);
    EXPECT_TRUE(act::tap(*far));
    // Covered by a view on top: the person cannot reach it.
    auto cover = std::make_shared<View>(Rect(0, 0, 300, 300));
    // Added last, so it lies above its siblings, tile and scroll.
    root->addSubview(cover);
    EXPECT_THROW(act::tap(*tile), ActError);
    tile->setHidden(true);
    EXPECT_THROW(act::tap(*tile), ActError);
}

// Counts the calls that reach it.
struct TapTarget {
    int taps = 0;
    void tapped() { ++taps; }
};

TEST_F(ViewTest, TapCallingReachesItsTargetOnlyWhenTheTapEndsAndWhileItLives) {
    auto root = std::make_shared<View>(Rect(0, 0, 300, 300));
    auto tile = std::make_shared<View>(Rect(0, 0, 150, 150));
    root->addSubview(tile);
    auto target = std::make_shared<TapTarget>();
    // The recogniser gets only a weak pointer, so it does not keep its target alive.
    auto tap = tapCalling(std::weak_ptr<TapTarget>(target), &TapTarget::tapped);
    tile->addGestureRecognizer(tap);
    EXPECT_TRUE(act::tap(*tile));
    EXPECT_EQ(target->taps, 1);
    // Delivered straight to the recogniser, past hit testing, to test each state by itself: Began
    // must not call the target, Ended must.
    tap->deliver(GestureState::Began, {10, 10});
    EXPECT_EQ(target->taps, 1);
    tap->deliver(GestureState::Ended, {10, 10});
    EXPECT_EQ(target->taps, 2);
    // This was the only owner, so the target is destroyed here while the recogniser stays on the
    // tile.
    target.reset();
    EXPECT_TRUE(act::tap(*tile));  // the recogniser still takes the tap, and calls nothing
}

// One way of constraining b. The function gets a 375 x 667 parent, a at (0, 0, 100, 145) and an
// empty b; wantB is b's frame in the parent's coordinates.
struct LayoutCase {
    const char* what;
    std::function<void(View& parent, View& a, View& b)> constrain;
    Rect wantB;
};

TEST_F(ViewTest, ConstraintsPlaceViewsByTheirRelations) {
    const std::vector<LayoutCase> cases = {
        {"edges with insets",
         [](View& p, View&, View& b) {
             // The insets run top, left, bottom, right: width 375 - 20 - 40 = 315, height 667 - 10
             // - 30 = 627.
             pinEdges(b, p, {10, 20, 30, 40});
         },
         Rect(20, 10, 315, 627)},
        {"centred fixed size",
         [](View& p, View&, View& b) {
             // Centring gives x = (375 - 70) / 2 = 152.5; fractions are kept, not rounded.
             pinSize(b, {70, 70});
             b.addConstraints({b.centerX() == p.centerX(), b.top() == p.top() + 25});
         },
         Rect(152.5, 25, 70, 70)},
        {"below a sibling, as wide as the parent",
         [](View& p, View& a, View& b) {
             b.addConstraints({b.top() == a.bottom(), b.left() == p.left(), b.right() == p.right(),
                               b.height() == 30});
         },
         Rect(0, 145, 375, 30)},
        {"half the parent's width by multiplier",
         [](View& p, View& a, View& b) {
             // No left or top is given, so both are derived: x = 375 - 2 - 187.5 = 185.5 and y =
             // (667 - 145) / 2 = 261.
             b.addConstraints({b.width() == p.width() * 0.5, b.height() == a.height(),
                               b.right() == p.right() - 2, b.centerY() == p.centerY()});
         },
         Rect(185.5, 261, 187.5, 145)},
        {"right of a sibling, fixed gap",
         [](View&, View& a, View& b) {
             // The height follows from top and bottom: 145 - 0. The view a has no constraints and
             // counts with the frame it was given.
             b.addConstraints({b.left() == a.right() + 10, b.top() == a.top(), b.width() == 50,
                               b.bottom() == a.bottom()});
         },
         Rect(110, 0, 50, 145)},
    };
    // Fresh views for each case, so no constraint carries over to the next.
    for (const auto& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 375, 667));
        auto a = std::make_shared<View>(Rect(0, 0, 100, 145));
        auto b = std::make_shared<View>();
        parent->addSubview(a);
        parent->addSubview(b);
        c.constrain(*parent, *a, *b);
        parent->layoutIfNeeded();
        EXPECT_EQ(b->frame(), c.wantB) << c.what;
    }
}

TEST_F(ViewTest, LabelsTakeTheirTextSizeUnlessBounded) {
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto label = std::make_shared<Label>();
    label->setText("联系宠主");
    parent->addSubview(label);
    label->addConstraints({label->left() == parent->left() + 15,
                           label->centerY() == parent->centerY(),
                           label->right() <= parent->right() - 150});
    parent->layoutIfNeeded();
    Size natural = label->intrinsicContentSize();
    // The text must be wider than the 35 it is allowed, or the bound would not be what sets the
    // width.
    ASSERT_GT(natural.width, 40);
    // Bounded by "at most": 200 - 150 - 15 = 35 wide; centred vertically.
    EXPECT_EQ(label->frame().width(), 35);
    EXPECT_EQ(label->frame().height(), natural.height);
    EXPECT_EQ(label->frame().midY(), 50);
    // Text changes lay the parent out again.
    label->setText("我");
    parent->layoutIfNeeded();
    // The bound is an upper limit only: a shorter text takes its own, smaller width.
    EXPECT_LT(label->frame().width(), 35);
}

TEST_F(ViewTest, ConstraintsInsideAScrollViewDefineItsContentSize) {
    // The home page's grid: 2 x 2 tiles filling the content.
    const double W = 375, mw = W * 0.456, mh = mw * 0.8128655, G = W * 0.029333333;
    auto scroll = std::make_shared<ScrollView>(Rect(0, 145, W, 300));
    std::vector<std::shared_ptr<View>> tiles;
    for (int i = 0; i < 4; ++i) {
        auto t = std::make_shared<View>();
        scroll->addSubview(t);
        pinSize(*t, {mw, mh});
        tiles.push_back(t);
    }
    tiles[0]->addConstraints(
        {tiles[0]->left() == scroll->left() + G, tiles[0]->top() == scroll->top() + 10});
    // This closes the horizontal chain from the content's left edge to its right: three gaps and
    // two tiles, 3 * 0.029333333 + 2 * 0.456, make the whole width W to within the tolerance
    // below.
    tiles[1]->addConstraints({tiles[1]->left() == tiles[0]->right() + G,
                              tiles[1]->top() == tiles[0]->top(),
                              tiles[1]->right() == scroll->right() - G});
    // Tying the bottom to the scroll view's bottom closes the vertical chain: 10 + mh + 10 + mh.
    // Inside a scroll view these edges are the content's, so the sum becomes the content height,
    // not a demand on the 300 high frame.
    tiles[2]->addConstraints({tiles[2]->left() == tiles[0]->left(),
                              tiles[2]->top() == tiles[0]->bottom() + 10,
                              tiles[2]->bottom() == scroll->bottom()});
    tiles[3]->addConstraints(
        {tiles[3]->left() == tiles[1]->left(), tiles[3]->top() == tiles[2]->top()});
    scroll->layoutIfNeeded();
    EXPECT_NEAR(tiles[0]->frame().width(), 171, 0.01);
    EXPECT_NEAR(tiles[0]->frame().height(), 139, 0.01);
    EXPECT_NEAR(tiles[1]->frame().x(), 2 * G + mw, 1e-9);
    EXPECT_NEAR(tiles[3]->frame().y(), 20 + mh, 1e-9);
    EXPECT_NEAR(scroll->contentSize().width, W, 1e-6);
    EXPECT_NEAR(scroll->contentSize().height, 2 * mh + 20, 1e-6);
}

TEST_F(ViewTest, AConstraintToAViewThatIsGoneIsIgnored) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto b = std::make_shared<View>(Rect(5, 6, 7, 8));
    parent->addSubview(b);
    b->addConstraint(b->left() == a->right() + 3);
    // Destroys a before any layout has run. Had the constraint counted, b would have moved to x =
    // 10 + 3 = 13.
    a.reset();
    parent->layoutIfNeeded();
    EXPECT_EQ(b->frame(), Rect(5, 6, 7, 8));
}

}  // namespace
}  // namespace pf
