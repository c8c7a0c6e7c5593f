#pragma once
// A view that shows a picture, fitted by its content mode. Like labels,
// image views ignore touches until user interaction is switched on.
#include <vector>

#include "platform/ui/view.h"

namespace pf {

class ImageView : public View {
  public:
    ImageView();
    explicit ImageView(Rect frame);
    explicit ImageView(ImagePtr image);

    ImagePtr image() const { return image_; }
    void setImage(ImagePtr image);
    ImagePtr highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on) { highlighted_ = on; }

    // A sequence shown in turn while animating (the picture shown is the
    // first one; headless, nothing moves).
    const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<ImagePtr> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double s) { animationDuration_ = s; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override;

  private:
    ImagePtr shownImage() const;

    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<ImagePtr> animationImages_;
    double animationDuration_ = 0;
    bool animating_ = false;
};

// How a picture is named in dumps: its resource name, else its size.
std::string describeImage(const ImagePtr& image);

}  // namespace pf
