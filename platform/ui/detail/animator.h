#pragma once
// Between the views and the animator (animation.cpp): a view reports the
// properties an animation block changes, and asks how it is drawn.
#include "platform/ui/view.h"

namespace pf::detail {

enum : int {
    kAnimatesFrame,
    kAnimatesBoundsOrigin,
    kAnimatesAlpha,
    kAnimatesBackground,
    kAnimatesTransform,
};

class Animator {
  public:
    // True inside an animation block.
    static bool capturing() { return blocks_ > 0; }
    // `property` of `view` is about to change inside a block.
    static void willChange(View& view, int property);
    // Replaces the values that move in `p` (which holds the view's own).
    static void drawn(const View& view, View::Presentation& p);
    static void viewGone(View& view);
    // The animator keeps nothing more for the view.
    static void forget(View& view);

    // Animation blocks open now (they may nest).
    static inline int blocks_ = 0;
};

}  // namespace pf::detail
