/*
 * Chooses one picture from the view's state and uses it for measuring, drawing and dumping alike.
 * shownImage makes that choice, so the other methods stay in agreement. The constructors turn
 * touches off, and the one that takes a picture also sizes the view to it.
 */
#include "platform/ui/image_view.h"

#include <cstdio>

#include "platform/media/canvas.h"

namespace pf {

std::string describeImage(const ImagePtr& image) {
    if (!image) return {};
    if (!image->name().empty()) return "[" + image->name() + "]";
    char buf[48];
    std::snprintf(buf, sizeof buf, "[image %gx%g]", image->size().width, image->size().height);
    return buf;
}

ImageView::ImageView() {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(ImagePtr image) : image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame(Rect({0, 0}, image_->size()));
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    // The picture's size may matter to the parent's layout. The view's own frame is left as it is.
    if (superview()) superview()->setNeedsLayout();
}

void ImageView::startAnimating() {
    // Without a sequence this leaves the view not animating, so set the pictures first.
    animating_ = !animationImages_.empty();
}

void ImageView::stopAnimating() {
    animating_ = false;
}

// The order of precedence is animation, then highlight, then the plain picture. A highlighted view
// without a highlighted picture falls back to the plain one.
ImagePtr ImageView::shownImage() const {
    if (animating_ && !animationImages_.empty()) return animationImages_.front();
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size) const {
    ImagePtr img = shownImage();
    return img ? img->size() : Size{0, 0};
}

Size ImageView::intrinsicContentSize() const {
    ImagePtr img = shownImage();
    // Without a picture the answer is -1 by -1, unlike the zero size from sizeThatFits.
    return img ? img->size() : Size{-1, -1};
}

void ImageView::draw(Canvas& canvas) const {
    ImagePtr img = shownImage();
    if (!img) return;
    ImageFit fit = ImageFit::Stretch;
    switch (contentMode()) {
        case ContentMode::ScaleAspectFit:
            fit = ImageFit::AspectFit;
            break;
        case ContentMode::ScaleAspectFill:
            fit = ImageFit::AspectFill;
            break;
        case ContentMode::Center:
            fit = ImageFit::Center;
            break;
        // Content modes not named above stretch the picture to the bounds.
        default:
            break;
    }
    canvas.drawImage(*img, Rect({0, 0}, bounds().size), fit);
}

std::string ImageView::dumpText() const {
    return describeImage(shownImage());
}

}  // namespace pf
