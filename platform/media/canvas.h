#pragma once
// An off-screen drawing surface in points (Cairo and Pango underneath), used
// to render view trees and to compose pictures.
#include <memory>
#include <string_view>

#include "platform/media/color.h"
#include "platform/media/geometry.h"
#include "platform/media/image.h"
#include "platform/media/text.h"

namespace pf {

namespace detail {
class TextBlock;
}

enum class ImageFit { Stretch, AspectFit, AspectFill, Center };

class Canvas {
  public:
    // A transparent canvas of `size` points at `scale` pixels per point; an
    // empty size makes an invalid canvas on which drawing does nothing.
    explicit Canvas(Size size, double scale = 1);
    // The same, drawing straight into a picture of Image::reusable: nothing
    // is copied out, and image() hands that picture itself over (draw no
    // more on the canvas afterwards).
    struct Reused {};
    Canvas(Size size, double scale, Reused);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool isValid() const;
    Size size() const { return size_; }
    double scale() const { return scale_; }

    void save();
    void restore();
    void translate(double dx, double dy);
    // Everything drawn afterwards is `factor` times as large.
    void scaleBy(double factor);
    // Everything drawn afterwards goes through `t` first.
    void concat(const Transform& t);
    void clipToRect(Rect r, double cornerRadius = 0);

    void fillRect(Rect r, Color c, double cornerRadius = 0);
    // The line lies inside the rectangle, as a layer border does.
    void strokeRect(Rect r, Color c, double lineWidth, double cornerRadius = 0);
    void fillEllipse(Rect r, Color c);
    // Angles in radians, clockwise from three o'clock.
    void strokeArc(Point center, double radius, double startAngle, double endAngle, Color c,
                   double lineWidth);
    void strokeLine(Point a, Point b, Color c, double lineWidth);
    // The soft shadow of the rectangle `shape`, its edges blurred over
    // `blurRadius` points, painted only outside `covered` (what casts it
    // hides the rest).
    void fillShadow(Rect shape, Color c, double blurRadius, Rect covered);

    void drawImage(const Image& img, Rect dest, ImageFit fit = ImageFit::Stretch, double alpha = 1);
    // Draws the text from the top of `rect`, wrapped within its width;
    // truncating styles end the last line that fits with an ellipsis, other
    // lines beyond the rect or beyond numberOfLines are cut off. With a
    // `breakWidth` above 0 the lines of a wrapping style break as in that
    // width (where the text was measured, so that both share one layout) and
    // are aligned in the rect's width; truncating styles ignore it.
    void drawText(std::string_view text, Rect rect, const TextStyle& style, double breakWidth = 0);
    // Lines [first, last) of a text laid out ahead, the block's top-left
    // corner at `origin`, in the style's colours, aligned in `width` (0: the
    // block's own).
    void drawTextLines(detail::TextBlock& block, size_t first, size_t last, Point origin,
                       const TextStyle& style, double width = 0);
    // The part of the canvas drawing still reaches, in current coordinates.
    Rect clipBounds() const;

    // Everything drawn between the two calls is composed with `alpha`.
    void beginGroup();
    void endGroup(double alpha);

    // A picture of the canvas so far.
    ImagePtr image() const;

  private:
    Canvas(Size size, double scale, bool reused);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Size size_;
    double scale_;
};

}  // namespace pf
