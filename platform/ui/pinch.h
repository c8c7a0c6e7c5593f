#pragma once
// Two fingers moving apart or together over a view: the pinch recogniser,
// and the pinch as the person makes it (the screen's page or a test):
// begun at a point of a window, spread step by step, ended. Main thread.
#include <memory>

#include "platform/ui/gesture.h"

namespace pf {

class Window;

class PinchGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;

    // How far the fingers have spread since the gesture began, or since a
    // handler last set it (1: as they were then; 2: twice as far apart).
    // A handler that sets it back to 1 hears each step's change alone.
    double scale() const { return spread_ / anchor_; }
    void setScale(double scale);
    // Change of the scale a second over the last step.
    double velocity() const { return velocity_; }

    // Moves to `state` with the fingers' centre at `windowCentre` and their
    // spread relative to where they began; false when the recogniser is
    // disabled or declined. What PinchTouch calls.
    bool deliverPinch(GestureState state, Point windowCentre, double spread);

  private:
    double spread_ = 1;
    double anchor_ = 1;
    double velocity_ = 0;
    double stepAt_ = 0;
};

// One pinch under way. The nearest view under the centre (or an ancestor)
// with an enabled pinch recogniser takes it.
class PinchTouch {
  public:
    // False when nothing there takes a pinch. A pinch under way ends first.
    bool begin(Window& window, Point centre);
    // The fingers' spread since the beginning (1: as they began), and their
    // centre now. False when no pinch is under way.
    bool change(double spread, Point centre);
    bool change(double spread);
    bool end();
    void cancel();
    bool isActive() const { return !recognizer_.expired(); }

  private:
    bool finish(GestureState state);

    std::weak_ptr<PinchGestureRecognizer> recognizer_;
    Point centre_;
    double spread_ = 1;
};

namespace act {
// A pinch at `centre` (window coordinates) from the fingers' first spread
// to `spread` times it, in `steps` even steps (on the scale's logarithm),
// then lifted. False when nothing there takes a pinch.
bool pinch(Window& window, Point centre, double spread, int steps = 8);
}  // namespace act

}  // namespace pf
