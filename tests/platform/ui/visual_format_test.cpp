// Constraints from visual formats.
#include <gtest/gtest.h>

#include "platform/ui/visual_format.h"
#include "tests/platform/ui/ui_test.h"

namespace pf {
namespace {

using VisualFormatTest = test::UiTest;

// The row must add up to 375, and only b has no width: 375 - 10 - 30 - 10 - 10 - 30 - 10 - 0 =
// 275. From there c starts at 50 + 275 + 10 = 335 and d at 335 + 30 + 10 = 375, with no width
// left.
TEST_F(VisualFormatTest, PlacesARowOfViewsAroundAFlexibleOne) {
    auto box = std::make_shared<View>(Rect(0, 0, 375, 50));
    ViewBindings v;
    for (const char* n : {"a", "b", "c", "d"}) {
        v[n] = std::make_shared<View>();
        box->addSubview(v[n]);
    }
    auto cs = constraintsWithVisualFormat("H:|-10-[a(30)]-10-[b]-10-[c(30)]-10-[d(0)]-0-|", v);
    auto more = constraintsWithVisualFormat("V:|-7-[b(36)]", v);
    // Both directions go into one list, so a single call can install them all and the same list
    // can take them off again.
    cs.insert(cs.end(), more.begin(), more.end());
    installConstraints(cs);
    box->layoutIfNeeded();
    EXPECT_EQ(v["a"]->frame().x(), 10);
    EXPECT_EQ(v["a"]->frame().width(), 30);
    EXPECT_EQ(v["b"]->frame(), Rect(50, 7, 275, 36));
    EXPECT_EQ(v["c"]->frame().x(), 335);
    EXPECT_EQ(v["d"]->frame().x(), 375);
    EXPECT_EQ(v["d"]->frame().width(), 0);

    // Removed again, the views keep their frames and follow no longer.
    removeConstraints(cs);
    for (auto& [name, view] : v) EXPECT_TRUE(view->constraints().empty()) << name;
}

TEST_F(VisualFormatTest, StacksNeighboursAndFillsTheRest) {
    auto cell = std::make_shared<View>(Rect(0, 0, 50, 70));
    auto image = std::make_shared<View>();
    auto label = std::make_shared<View>();
    cell->addSubview(image);
    cell->addSubview(label);
    ViewBindings v{{"image", image}, {"label", label}};
    // A bar next to a bracket without a gap means flush with the parent's edge. Down the cell the
    // label has no height of its own and gets the rest: 70 - 50 - 5 = 15.
    for (const char* f : {"H:|[image(50)]|", "H:|[label]|", "V:|[image(50)]-5-[label]|"})
        installConstraints(constraintsWithVisualFormat(f, v));
    cell->layoutIfNeeded();
    EXPECT_EQ(image->frame(), Rect(0, 0, 50, 50));
    EXPECT_EQ(label->frame(), Rect(0, 55, 50, 15));
    // "[a][b]": neighbours touch; sizes may be bounds.
    auto row = std::make_shared<View>(Rect(0, 0, 200, 20));
    auto x = std::make_shared<View>(Rect(0, 0, 10, 20));
    auto y = std::make_shared<View>(Rect(0, 0, 10, 20));
    row->addSubview(x);
    row->addSubview(y);
    // Without a direction prefix the format is horizontal. No edge of the row is named, so x keeps
    // its position at 0 and y, 10 wide before, grows just to its lower bound of 60 and does not
    // fill the 200.
    installConstraints(constraintsWithVisualFormat("[x(==40)][y(>=60)]", {{"x", x}, {"y", y}}));
    row->layoutIfNeeded();
    EXPECT_EQ(x->frame().width(), 40);
    EXPECT_EQ(y->frame().x(), 40);
    EXPECT_EQ(y->frame().width(), 60);
}

// What is left open is taken from the views in their order, whatever their
// addresses: here the view that comes second lies lower in memory.
TEST_F(VisualFormatTest, AnOpenPositionComesFromTheFirstViewWhereverItLies) {
    auto row = std::make_shared<View>(Rect(0, 0, 200, 20));
    auto one = std::make_shared<View>(Rect(0, 0, 10, 20));
    auto two = std::make_shared<View>(Rect(0, 0, 10, 20));
    // Swapped before they are added, so that the order of subviews and the order in the format
    // agree and only the addresses run the other way. If two's position were kept instead, it
    // would stay at 0 and push one to -40.
    if (one.get() < two.get()) std::swap(one, two);
    row->addSubview(one);
    row->addSubview(two);
    installConstraints(
        constraintsWithVisualFormat("[one(==40)][two(>=60)]", {{"one", one}, {"two", two}}));
    row->layoutIfNeeded();
    EXPECT_EQ(one->frame(), Rect(0, 0, 40, 20));
    EXPECT_EQ(two->frame(), Rect(40, 0, 60, 20));
}

// A format that must be refused. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct BadFormat {
    const char* name;
    const char* format;
};

class VisualFormatErrors : public ::testing::TestWithParam<BadFormat> {};

// Only a is both bound and inside a parent. The loose view is bound but has no superview, which an
// edge bar needs, and the name b is not bound at all.
TEST_P(VisualFormatErrors, AreRefusedWithTheFormatNamed) {
    auto box = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>();
    box->addSubview(a);
    auto loose = std::make_shared<View>();
    try {
        constraintsWithVisualFormat(GetParam().format, {{"a", a}, {"loose", loose}});
        FAIL() << "accepted";
    } catch (const VisualFormatError& e) {
        // The message has to quote the format in full, so that a caller with many formats can tell
        // which one failed.
        EXPECT_NE(std::string(e.what()).find(GetParam().format), std::string::npos);
    }
}

// A size past what a double holds.
const std::string kEndless = "H:[a(1" + std::string(400, '0') + ")]";

// The cases cover gaps without a number, unclosed brackets, malformed numbers, unknown names and
// text left over at the end. A dangling gap of zero has its own case beside the one of 10, since a
// zero could be mistaken for no gap. The last case keeps a pointer into kEndless, which works
// because that string lives as long as the program.
INSTANTIATE_TEST_SUITE_P(
    Formats, VisualFormatErrors,
    ::testing::Values(BadFormat{"DefaultGap", "H:|-[a]"}, BadFormat{"UnknownName2", "H:|[b]|"},
                      BadFormat{"Empty", ""}, BadFormat{"OnlyEdges", "H:||"},
                      BadFormat{"OpenGap", "H:|-10[a]"}, BadFormat{"OpenView", "H:|[a"},
                      BadFormat{"OpenSize", "H:[a(30]"}, BadFormat{"NoNumber", "H:[a()]"},
                      BadFormat{"DanglingGap", "H:[a]-10-"}, BadFormat{"Trailing", "H:[a]x"},
                      BadFormat{"EdgeWithoutSuperview", "H:|[loose]"},
                      BadFormat{"DanglingZeroGap", "H:[a]-0-"}, BadFormat{"Dot", "H:[a(.)]"},
                      BadFormat{"TwoDots", "H:|-1.2.3-[a]"},
                      BadFormat{"Endless", kEndless.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pf
