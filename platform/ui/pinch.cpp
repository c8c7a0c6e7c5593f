/*
 * Feeds a two-finger spread, given as a ratio to its start, to the nearest enabled pinch
 * recogniser at or above the touched view. PinchTouch finds the recogniser once in begin() and
 * holds it weakly until the pinch finishes or is refused; the recogniser turns each spread into a
 * scale and a velocity before passing the state on.
 */
#include "platform/ui/pinch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/ui/window.h"

namespace pf {

namespace {

double clockSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Spreads past these are no pinch two fingers on a phone can make; they
// would only turn into infinities and zeros further on.
constexpr double kLeastSpread = 1e-3;
constexpr double kMostSpread = 1e3;

double sane(double spread) {
    // A spread that is not finite counts as no change; zero and negative ones become 0.001, so
    // later divisions and logarithms stay finite.
    if (!std::isfinite(spread)) return 1;
    return std::clamp(spread, kLeastSpread, kMostSpread);
}

PinchGestureRecognizer* pinchAt(View* hit) {
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& g : v->gestureRecognizers()) {
            auto* pinch = dynamic_cast<PinchGestureRecognizer*>(g.get());
            if (pinch && pinch->isEnabled()) return pinch;
        }
    }
    return nullptr;
}

}  // namespace

void PinchGestureRecognizer::setScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    // Moves the reference, not the fingers: at spread 2, setting 1 makes the anchor 2, and a later
    // spread of 3 reads as 1.5.
    anchor_ = spread_ / scale;
}

bool PinchGestureRecognizer::deliverPinch(GestureState state, Point windowCentre, double spread) {
    spread = sane(spread);
    double now = clockSeconds();
    if (state == GestureState::Began) {
        anchor_ = spread;
        velocity_ = 0;
    } else if (now > stepAt_) {
        // From 1 to 1.5 in 0.1 seconds with anchor 1 gives 5 a second. If the clock has not
        // advanced the last velocity stands, which avoids dividing by zero.
        velocity_ = (spread - spread_) / anchor_ / (now - stepAt_);
    }
    spread_ = spread;
    stepAt_ = now;
    return deliver(state, windowCentre);
}

bool PinchTouch::begin(Window& window, Point centre) {
    if (isActive()) cancel();
    window.layoutIfNeeded();
    auto* pinch = pinchAt(window.hitTest(centre));
    if (!pinch) return false;
    // Held strongly, as a handler may remove the view that owns it. It is remembered only once it
    // accepts.
    auto held = std::static_pointer_cast<PinchGestureRecognizer>(pinch->shared_from_this());
    centre_ = centre;
    spread_ = 1;
    if (!held->deliverPinch(GestureState::Began, centre, 1)) return false;
    recognizer_ = held;
    return true;
}

bool PinchTouch::change(double spread, Point centre) {
    auto pinch = recognizer_.lock();
    if (!pinch) return false;
    centre_ = centre;
    spread_ = spread;
    // Gone from its view meanwhile: the pinch has nothing left to act on.
    if (!pinch->view() || !pinch->deliverPinch(GestureState::Changed, centre, spread)) {
        recognizer_.reset();
        return false;
    }
    return true;
}

bool PinchTouch::change(double spread) {
    return change(spread, centre_);
}

bool PinchTouch::end() {
    return finish(GestureState::Ended);
}

void PinchTouch::cancel() {
    finish(GestureState::Cancelled);
}

bool PinchTouch::finish(GestureState state) {
    auto pinch = recognizer_.lock();
    // Forgotten before delivery, so a handler already finds this touch inactive.
    recognizer_.reset();
    if (!pinch || !pinch->view()) return false;
    return pinch->deliverPinch(state, centre_, spread_);
}

namespace act {

bool pinch(Window& window, Point centre, double spread, int steps) {
    PinchTouch touch;
    if (!touch.begin(window, centre)) return false;
    steps = std::max(steps, 1);
    double to = std::log(sane(spread));
    // Equal steps of the logarithm are equal factors: to reach 4 in two steps the spread goes to
    // 2, then 4.
    for (int i = 1; i <= steps; ++i) touch.change(std::exp(to * i / steps));
    return touch.end();
}

}  // namespace act

}  // namespace pf
