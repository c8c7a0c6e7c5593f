/*
 * Zooms one subview by resizing its frame and then moving the content offset so that a chosen
 * point stays where it shows. Pinches and setZoomScale() both go through zoomAround(), which
 * clamps the scale, resizes the view and content, lets the delegate reposition the view and only
 * then sets the offset. The limits also decide whether the pinch recognizer is enabled.
 */
#include "platform/ui/zoom_scroll_view.h"

#include <algorithm>
#include <cmath>

namespace pf {

ZoomScrollView::ZoomScrollView(Rect frame) : ScrollView(frame) {
    // Held by the view it is added to: it never outlives this view's use of it.
    pinch_ = std::make_shared<PinchGestureRecognizer>(
        [this](GestureRecognizer& g) { pinched(static_cast<PinchGestureRecognizer&>(g)); });
    addGestureRecognizer(pinch_);
    updatePinchEnabled();
}

void ZoomScrollView::setMinimumZoomScale(double scale) {
    // Scales stay above zero because zoomAround() divides by the current one. A new limit does not
    // touch the current scale until the next zoom.
    if (!std::isfinite(scale) || scale <= 0) return;
    minimumZoomScale_ = scale;
    updatePinchEnabled();
}

void ZoomScrollView::setMaximumZoomScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    maximumZoomScale_ = scale;
    updatePinchEnabled();
}

void ZoomScrollView::updatePinchEnabled() {
    // With both limits at their initial 1 pinching is off.
    pinch_->setEnabled(maximumZoomScale_ > minimumZoomScale_);
}

void ZoomScrollView::setZoomingView(const std::shared_ptr<View>& view) {
    zoomingView_ = view;
    zoomScale_ = 1;
    unzoomedSize_ = view ? view->frame().size : Size{};
}

void ZoomScrollView::setZoomScale(double scale) {
    Rect b = bounds();
    zoomAround(scale, {b.x() + b.width() / 2, b.y() + b.height() / 2});
    if (auto d = zoomDelegate_.lock()) d->scrollViewDidEndZooming(*this, zoomScale_);
}

void ZoomScrollView::zoomAround(double scale, Point centre) {
    if (!std::isfinite(scale)) return;
    // The least scale wins where the two cross, as nothing can be both.
    double to = std::max(std::min(scale, maximumZoomScale_), minimumZoomScale_);
    auto view = zoomingView_.lock();
    // Without a zooming view that sits directly in this one, the scale is recorded and nothing is
    // moved or reported.
    if (!view || view->superview() != this) {
        zoomScale_ = to;
        return;
    }
    double from = zoomScale_;
    Point shown{centre.x - bounds().x(), centre.y - bounds().y()};
    // The point of the view under the centre, in the view's unzoomed points.
    Rect was = view->frame();
    // With the view at 0, an x offset of 100 and a centre of 200, going from scale 1 to 2 gives at
    // 200 and shown 100, so the new offset is 400 - 100 = 300.
    Point at{(centre.x - was.x()) / from, (centre.y - was.y()) / from};
    zoomScale_ = to;
    // Computed from the unzoomed size and not the current frame, so rounding does not build up
    // over many steps.
    Size size{unzoomedSize_.width * to, unzoomedSize_.height * to};
    view->setFrame({0, 0, size.width, size.height});
    setContentSize(size);
    if (auto d = zoomDelegate_.lock()) d->scrollViewDidZoom(*this);
    // Read again because the delegate may just have moved the view, for example to centre it.
    Rect now = view->frame();
    Point offset{now.x() + at.x * to - shown.x, now.y() + at.y * to - shown.y};
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    setContentOffset({std::clamp(offset.x, mn.x, mx.x), std::clamp(offset.y, mn.y, mx.y)});
}

void ZoomScrollView::pinched(PinchGestureRecognizer& pinch) {
    switch (pinch.state()) {
        case GestureState::Began:
            zooming_ = true;
            pinchFrom_ = zoomScale_;
            break;
        case GestureState::Changed:
            // The recognizer's scale is applied to the scale at the start of the pinch, so steps
            // do not compound: starting at 2, a pinch scale of 1.5 gives 3.
            zoomAround(pinchFrom_ * pinch.scale(), pinch.locationInView(this));
            break;
        case GestureState::Ended:
        case GestureState::Cancelled:
        case GestureState::Failed:
            // A pinch that fails before it began reports no end.
            if (!zooming_) break;
            zooming_ = false;
            if (auto d = zoomDelegate_.lock()) d->scrollViewDidEndZooming(*this, zoomScale_);
            break;
        case GestureState::Possible:
            break;
    }
}

}  // namespace pf
