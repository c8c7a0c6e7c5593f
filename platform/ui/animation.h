#pragma once
// Motion. Changes of frame, bounds, centre, alpha, transform and background
// colour made inside animate() are final at once for whoever reads the view,
// while what is drawn (View::presentation()) moves from where the view was
// drawn to the new value over the duration, on the program's clock. The main
// run loop steps the motion about 60 times a second while something moves
// and not at all when nothing does, and runs each completion once: finished
// is false when another change of the same property cut the motion short.
// Main thread only.
#include <cstdint>
#include <functional>

#include "platform/foundation/clock.h"
#include "platform/ui/view.h"

namespace pf {

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

using AnimationCompletion = std::function<void(bool finished)>;

// Screens pushed, popped, presented and dismissed slide for this long.
inline constexpr double kScreenTransitionSeconds = 0.35;

// Runs `changes` at once; every animatable change in it is drawn moving over
// `seconds`, after `delaySeconds`, along `curve`. A value that ends where it
// is drawn does not move. With nothing moving (or no duration) the completion
// still runs once, from the main queue, finished.
void animate(double seconds, double delaySeconds, AnimationCurve curve,
             const std::function<void()>& changes, AnimationCompletion completion = {});
inline void animate(double seconds, const std::function<void()>& changes,
                    AnimationCompletion completion = {}) {
    animate(seconds, 0, AnimationCurve::EaseInOut, changes, std::move(completion));
}

// True while some view is drawn away from its values.
bool animationsRunning();
// Ends every motion now: views are drawn at their values, and completions
// (finished) run before this returns, as do those of motions they start.
void finishAnimations();
// Changes at each step the main loop draws while something moves; the live
// screen compares it to know it must draw again.
uint64_t motionStep();
// Fraction of the way (0...1) a value has moved at fraction `t` of the time.
double animationCurveValue(AnimationCurve curve, double t);

// Draws `leaving`, which has just left the tree, where it was drawn, inside
// the tree so it can move away (a screen that slides out); takes no touches
// and shows no text. It draws nothing once `leaving` is back in a tree.
class DepartingView : public View {
  public:
    explicit DepartingView(ViewPtr leaving);
    const ViewPtr& leaving() const { return leaving_; }
    void draw(Canvas& canvas) const override;

  private:
    ViewPtr leaving_;
};

// Navigation and modal transitions: `arriving` (in its container, at its
// final frame) is drawn sliding in from its frame moved by `arriveFrom`;
// `leaving` (already out of the tree; may be none) is drawn from where it was
// drawn, moving by `leaveBy`, above or below `arriving`, and is dropped when
// the slide ends.
void slideScreens(View& container, const ViewPtr& arriving, Point arriveFrom,
                  const ViewPtr& leaving, Point leaveBy, bool leavingAbove);

}  // namespace pf
