/*
 * Runs a recogniser's state changes and decides whether a gesture may start. deliver asks
 * shouldReceiveTouch and then shouldBegin, stores state and location, and calls the handlers.
 * After a final state it returns to Possible, ready for the next gesture.
 */
#include "platform/ui/gesture.h"

#include "platform/ui/view.h"

namespace pf {

GestureRecognizer::GestureRecognizer(Handler handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

void GestureRecognizer::addHandler(Handler handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

Point GestureRecognizer::locationInView(const View* in) const {
    return in ? in->convertFromWindow(location_) : location_;
}

bool GestureRecognizer::deliver(GestureState state, Point windowPoint, View* touched) {
    if (!enabled_ || !view_) return false;
    // An Ended without a Began or Changed before it, as for a tap, is a start too and is asked the
    // same questions.
    if (state == GestureState::Began ||
        (state == GestureState::Ended && state_ != GestureState::Began &&
         state_ != GestureState::Changed)) {
        if (touched && shouldReceiveTouch && !shouldReceiveTouch(*this, *touched)) return false;
        // Set before shouldBegin, which may ask for locationInView.
        location_ = windowPoint;
        if (shouldBegin && !shouldBegin(*this)) {
            state_ = GestureState::Failed;
            return false;
        }
    }
    location_ = windowPoint;
    state_ = state;
    // Keep the recogniser alive while a handler removes it from its view.
    auto self = shared_from_this();
    // A copy, so a handler may add others without disturbing this loop.
    auto handlers = handlers_;
    for (auto& h : handlers) h(*this);
    if (state == GestureState::Ended || state == GestureState::Cancelled ||
        state == GestureState::Failed) {
        state_ = GestureState::Possible;
    }
    return true;
}

}  // namespace pf
