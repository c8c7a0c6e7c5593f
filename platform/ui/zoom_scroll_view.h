#pragma once
// A scroll view that zooms one view of its content between a least and a
// most scale: a pinch on it zooms around the fingers' centre (the content
// point between them stays between them, as far as the content reaches),
// and code can set the scale. The zoomed view's frame grows with the
// scale from its size when it was set, and the content size follows the
// frame; where the view then sits is its delegate's choice
// (scrollViewDidZoom), before the offset is kept on the pinch's point.
#include <memory>

#include "platform/ui/pinch.h"
#include "platform/ui/scroll_view.h"

namespace pf {

class ZoomScrollView;

// Optional operations; the defaults do nothing.
class ZoomScrollViewDelegate {
  public:
    virtual ~ZoomScrollViewDelegate() = default;
    // After each step of the scale, pinched or set.
    virtual void scrollViewDidZoom(ZoomScrollView&) {}
    // A pinch has ended at `scale` (a scale set by code ends at once).
    virtual void scrollViewDidEndZooming(ZoomScrollView&, double /*scale*/) {}
};

class ZoomScrollView : public ScrollView {
  public:
    explicit ZoomScrollView(Rect frame);

    // A pinch zooms only while the most scale passes the least.
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale);
    double zoomScale() const { return zoomScale_; }
    bool isZooming() const { return zooming_; }

    // The view the scale applies to, at scale 1 as it is now (its frame's
    // size is its unzoomed size); it must be a subview. Sets the scale to 1.
    void setZoomingView(const std::shared_ptr<View>& view);
    View* zoomingView() const { return zoomingView_.lock().get(); }

    // Zooms, within the least and most scale, around the middle of what
    // shows.
    void setZoomScale(double scale);
    // Zooms around `centre` (in the scroll view's own coordinates, the
    // content's): the content point there stays where it shows.
    void zoomAround(double scale, Point centre);

    // Not owned: the delegate must outlive its use, or be held elsewhere.
    void setZoomDelegate(std::weak_ptr<ZoomScrollViewDelegate> d) { zoomDelegate_ = std::move(d); }

    PinchGestureRecognizer& pinchGestureRecognizer() { return *pinch_; }

  private:
    void pinched(PinchGestureRecognizer& pinch);
    void updatePinchEnabled();

    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    double zoomScale_ = 1;
    bool zooming_ = false;
    // The scale when the pinch began.
    double pinchFrom_ = 1;
    Size unzoomedSize_;
    std::weak_ptr<View> zoomingView_;
    std::weak_ptr<ZoomScrollViewDelegate> zoomDelegate_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
};

}  // namespace pf
