#pragma once
// Constraint layout for screens that place their views by relations rather
// than frames: edges, centres, fixed and equal sizes, with multipliers and
// constants, and "at most" / "at least" bounds on sizes.
//
//   label->addConstraints({label->left() == avatar->right() + 10,
//                          label->centerY() == cell->centerY(),
//                          label->height() == 30});
//
// A superview solves the constraints of its subviews when it lays out
// (View::layoutSubviews). Positions and sizes that no constraint fixes come
// from the view's intrinsic size, else from its current frame. Inside a
// ScrollView, the right and bottom edges of the scroll view stand for the
// end of its content: a constraint that ties them fixes the content size.
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/media/geometry.h"
#include "platform/ui/view.h"

namespace pf {

enum class LayoutAttribute { Left, Right, Top, Bottom, Width, Height, CenterX, CenterY };
enum class LayoutRelation { Equal, LessOrEqual, GreaterOrEqual };

struct LayoutAnchor {
    View* view = nullptr;
    LayoutAttribute attribute = LayoutAttribute::Left;
    double multiplier = 1;
    double constant = 0;
};

struct LayoutConstraint {
    View* first = nullptr;  // the view that keeps the constraint
    LayoutAttribute firstAttribute = LayoutAttribute::Left;
    LayoutRelation relation = LayoutRelation::Equal;
    std::weak_ptr<View> second;  // none: a constant
    bool hasSecond = false;
    LayoutAttribute secondAttribute = LayoutAttribute::Left;
    double multiplier = 1;
    double constant = 0;
};

inline LayoutAnchor operator+(LayoutAnchor a, double c) {
    a.constant += c;
    return a;
}
inline LayoutAnchor operator-(LayoutAnchor a, double c) {
    a.constant -= c;
    return a;
}
inline LayoutAnchor operator*(LayoutAnchor a, double m) {
    a.multiplier *= m;
    a.constant *= m;
    return a;
}

LayoutConstraint makeConstraint(const LayoutAnchor& a, LayoutRelation rel, const LayoutAnchor& b);
LayoutConstraint makeConstraint(const LayoutAnchor& a, LayoutRelation rel, double constant);

inline LayoutConstraint operator==(const LayoutAnchor& a, const LayoutAnchor& b) {
    return makeConstraint(a, LayoutRelation::Equal, b);
}
inline LayoutConstraint operator==(const LayoutAnchor& a, double c) {
    return makeConstraint(a, LayoutRelation::Equal, c);
}
inline LayoutConstraint operator<=(const LayoutAnchor& a, const LayoutAnchor& b) {
    return makeConstraint(a, LayoutRelation::LessOrEqual, b);
}
inline LayoutConstraint operator<=(const LayoutAnchor& a, double c) {
    return makeConstraint(a, LayoutRelation::LessOrEqual, c);
}
inline LayoutConstraint operator>=(const LayoutAnchor& a, const LayoutAnchor& b) {
    return makeConstraint(a, LayoutRelation::GreaterOrEqual, b);
}
inline LayoutConstraint operator>=(const LayoutAnchor& a, double c) {
    return makeConstraint(a, LayoutRelation::GreaterOrEqual, c);
}

// Shorthands for the common cases.
void pinEdges(View& view, View& to, EdgeInsets insets = {});
void pinSize(View& view, Size size);
void centerIn(View& view, View& to);

namespace detail {
// Solves the constraints of `parent`'s subviews and sets their frames.
void solveConstraints(View& parent);
}  // namespace detail

}  // namespace pf
