#pragma once
// The picture picker's square framing step, as a phone shows it when a
// picture may be edited: the picture fills a square in the middle of the
// screen (dimmed around it), the person drags it and pinches it under the
// square, then taps "选取" for what the square holds, or "取消". Main thread.
#include <functional>
#include <memory>

#include "platform/ui/view.h"

namespace pf {

class Button;
class ImageView;
class Label;
class ZoomScrollView;

class ImageFramingView : public View {
  public:
    // The least scale fills the square with the picture; the person may
    // zoom in this many times further.
    static constexpr double kMostZoom = 4;
    // The framed picture takes the picture's own pixels under the square,
    // at least the square's pixels on screen and at most this a side.
    static constexpr int kMostFramedSide = 1024;

    explicit ImageFramingView(Rect frame);
    ~ImageFramingView() override;

    // Shows the picture filling the square, its middle under it.
    void setImage(ImagePtr image);
    const ImagePtr& image() const { return image_; }

    // The square, in this view's coordinates.
    Rect square() const { return square_; }
    // The part of the picture under the square, in the picture's pixels.
    Rect framedPixels() const;
    // That part as a square picture at scale 1; none without a picture.
    ImagePtr framedImage() const;

    ZoomScrollView& scrollView() { return *scroll_; }
    Button& cancelButton() { return *cancel_; }
    Button& chooseButton() { return *choose_; }
    // What taps on "取消" and "选取" do.
    void setActions(std::function<void()> cancel, std::function<void()> choose);

    std::string dumpText() const override;

  protected:
    void boundsSizeChanged() override;

  private:
    // Places the square, the dimming and the bars for the bounds, and the
    // picture filling the square, centred.
    void arrange();

    ImagePtr image_;
    Rect square_;
    std::shared_ptr<ZoomScrollView> scroll_;
    std::shared_ptr<ImageView> photo_;
    // Above, below, left and right of the square.
    std::shared_ptr<View> dim_[4];
    std::shared_ptr<View> outline_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<View> bar_;
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<Button> choose_;
    std::function<void()> onCancel_;
    std::function<void()> onChoose_;
};

}  // namespace pf
