/*
 * Draws shapes, blurred shadows, images and text with cairo into a pixel surface, while callers
 * give coordinates in points. The constructor makes the surface and a context scaled from points
 * to pixels; if that fails the context stays null and the drawing calls do nothing. Clips and
 * transforms add up on the context until restore() brings back the state of the matching save().
 * image() hands out the result: a copy of the pixels for an ordinary canvas, the shared target
 * itself for a reused one.
 */
#include "platform/media/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/media/detail/pango_text.h"
#include "platform/media/detail/text_block.h"

namespace pf {

// The destructor's body runs before the members go, so the context and surface are released while
// `target` still holds the pixels that a reused canvas's surface borrows.
struct Canvas::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::shared_ptr<Image> target;  // drawn into when reused
    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

namespace {

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Adds the outline to the current path and leaves filling, stroking or clipping to the caller. The
// radius is held to half the shorter side, so a 10 by 4 rectangle asked for radius 5 gets 2.
void roundedRectPath(cairo_t* cr, Rect r, double radius) {
    radius = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Starting a sub-path keeps cairo from drawing a line from an earlier point to the first arc;
    // the straight sides are the lines it adds between one arc and the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

Canvas::Canvas(Size size, double scale) : Canvas(size, scale, false) {}

Canvas::Canvas(Size size, double scale, Reused) : Canvas(size, scale, true) {}

Canvas::Canvas(Size size, double scale, bool reused)
    : impl_(std::make_unique<Impl>()), size_(size), scale_(scale > 0 ? scale : 1) {
    // Rounded up so a partly covered pixel has room: 10.5 points at scale 1 take 11 pixels. The
    // small subtraction keeps floating-point noise from adding one, so 100.0000000001 stays 100.
    int w = static_cast<int>(std::ceil(size.width * scale_ - 1e-9));
    int h = static_cast<int>(std::ceil(size.height * scale_ - 1e-9));
    // An empty size leaves surface and context null, which isValid() reports.
    if (w <= 0 || h <= 0) return;
    if (reused) {
        impl_->target = Image::reusable(w, h, scale_);
        if (!impl_->target) return;
        // This surface has no storage of its own: it draws straight into the target's pixels, in
        // rows of exactly `w` four-byte pixels.
        impl_->surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(impl_->target->writablePixels()), CAIRO_FORMAT_ARGB32,
            w, h, w * 4);
    } else {
        impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked for.
    if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(impl_->surface);
        impl_->surface = nullptr;
        return;
    }
    impl_->cr = cairo_create(impl_->surface);
    // From here on coordinates are points; at scale 2, one point covers two pixels each way.
    cairo_scale(impl_->cr, scale_, scale_);
}

Canvas::~Canvas() = default;

bool Canvas::isValid() const {
    return impl_->cr != nullptr;
}

void Canvas::save() {
    if (impl_->cr) cairo_save(impl_->cr);
}

void Canvas::restore() {
    if (impl_->cr) cairo_restore(impl_->cr);
}

void Canvas::translate(double dx, double dy) {
    if (impl_->cr) cairo_translate(impl_->cr, dx, dy);
}

void Canvas::scaleBy(double factor) {
    // A factor of zero would give a matrix with no inverse and put the context into an error
    // state.
    if (impl_->cr && factor > 0) cairo_scale(impl_->cr, factor, factor);
}

void Canvas::concat(const Transform& t) {
    if (!impl_->cr) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // A map that flattens everything would leave cairo in an error state.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
    // The inversion above overwrote `m` in place, so the map is built a second time before use.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

// The new clip is the overlap with the present one, so it can only shrink; a save() beforehand and
// a restore() afterwards are the way back to the wider clip.
void Canvas::clipToRect(Rect r, double cornerRadius) {
    if (!impl_->cr) return;
    roundedRectPath(impl_->cr, r, cornerRadius);
    cairo_clip(impl_->cr);
}

void Canvas::fillRect(Rect r, Color c, double cornerRadius) {
    if (!impl_->cr || c.isClear() || r.isEmpty()) return;
    setColor(impl_->cr, c);
    roundedRectPath(impl_->cr, r, cornerRadius);
    cairo_fill(impl_->cr);
}

void Canvas::strokeRect(Rect r, Color c, double lineWidth, double cornerRadius) {
    if (!impl_->cr || c.isClear() || lineWidth <= 0 || r.isEmpty()) return;
    // Cairo centres a stroke on its path, so the path moves inwards by half the width to keep the
    // line within `r`. With width 2 and corner radius 8 the path has radius 7, and the outer edge
    // comes out at 8.
    double half = lineWidth / 2;
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, lineWidth);
    roundedRectPath(impl_->cr, r.insetBy(half, half), std::max(0.0, cornerRadius - half));
    cairo_stroke(impl_->cr);
}

namespace {

// How much of a line from `from` to `to` a Gaussian blur of deviation
// `sigma` leaves at `x`.
double blurredCoverage(double x, double from, double to, double sigma) {
    // Without blur the edge is hard: the start counts as inside and the end does not.
    if (sigma <= 0) return x >= from && x < to ? 1 : 0;
    const double k = 1 / (sigma * std::sqrt(2.0));
    // The difference of two Gaussian integrals: close to 1 deep inside a long line, 0.5 exactly at
    // its end, falling towards 0 beyond it.
    return 0.5 * (std::erf((to - x) * k) - std::erf((from - x) * k));
}

}  // namespace

// Paints the shadow in up to four bands around `covered`, leaving out the part beneath it. Each
// band gets an 8-bit mask of blurred coverage, through which the colour is then painted.
void Canvas::fillShadow(Rect shape, Color c, double blurRadius, Rect covered) {
    if (!impl_->cr || c.isClear() || shape.isEmpty()) return;
    // The blur radius spans two deviations, and three reach all that shows.
    const double sigma = std::max(0.0, blurRadius) / 2;
    // A blur radius of 8 gives a deviation of 4, so the shape grows by 12 on each side. Cutting
    // that to the clip keeps the masks no larger than what can show.
    const Rect reach = shape.insetBy(-3 * sigma, -3 * sigma).intersection(clipBounds());
    if (reach.isEmpty()) return;
    // What lies outside `covered`: the rows above and below it, and the
    // pieces left and right of it between them.
    const double top = std::clamp(covered.minY(), reach.minY(), reach.maxY());
    const double bottom = std::clamp(covered.maxY(), reach.minY(), reach.maxY());
    const double left = std::clamp(covered.minX(), reach.minX(), reach.maxX());
    const double right = std::clamp(covered.maxX(), reach.minX(), reach.maxX());
    // With a reach of 0 to 100 and `covered` from 20 to 80 on both axes, the bands are the rows 0
    // to 20 and 80 to 100, and the columns 0 to 20 and 80 to 100 between them. If `covered` lies
    // wholly below the reach, `top` and `bottom` both clamp to its lower edge, the first band
    // takes everything and the others are empty.
    const Rect bands[] = {
        Rect(reach.minX(), reach.minY(), reach.width(), top - reach.minY()),
        Rect(reach.minX(), bottom, reach.width(), reach.maxY() - bottom),
        Rect(reach.minX(), top, left - reach.minX(), bottom - top),
        Rect(right, top, reach.maxX() - right, bottom - top),
    };
    cairo_t* cr = impl_->cr;
    for (const Rect& band : bands) {
        const int w = static_cast<int>(std::ceil(band.width() * scale_ - 1e-9));
        const int h = static_cast<int>(std::ceil(band.height() * scale_ - 1e-9));
        if (w <= 0 || h <= 0) continue;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
            // An error surface still has to be released; this band is then left out and the others
            // are drawn.
            cairo_surface_destroy(mask);
            continue;
        }
        // A blurred rectangle is a blurred column times a blurred row.
        std::vector<double> across(static_cast<size_t>(w));
        for (int i = 0; i < w; ++i) {
            // Coverage is sampled at the pixel's centre, hence the half.
            const double x = band.minX() + (i + 0.5) / scale_;
            across[static_cast<size_t>(i)] = blurredCoverage(x, shape.minX(), shape.maxX(), sigma);
        }
        // Cairo requires a flush before its pixels are touched directly, and the mark as dirty
        // after the loop so that it notices the new bytes.
        cairo_surface_flush(mask);
        unsigned char* data = cairo_image_surface_get_data(mask);
        // Cairo may pad its rows, so they are stepped by the stride and not by `w`.
        const int stride = cairo_image_surface_get_stride(mask);
        for (int j = 0; j < h; ++j) {
            const double y = band.minY() + (j + 0.5) / scale_;
            const double down = blurredCoverage(y, shape.minY(), shape.maxY(), sigma);
            unsigned char* row = data + static_cast<std::ptrdiff_t>(j) * stride;
            for (int i = 0; i < w; ++i) {
                row[i] = static_cast<unsigned char>(
                    std::lround(255 * std::clamp(across[static_cast<size_t>(i)] * down, 0.0, 1.0)));
            }
        }
        cairo_surface_mark_dirty(mask);
        cairo_save(cr);
        // The mask was rounded up to whole pixels and can stick out past its band; the clip stops
        // that part from darkening the neighbouring band.
        cairo_rectangle(cr, band.x(), band.y(), band.width(), band.height());
        cairo_clip(cr);
        cairo_translate(cr, band.x(), band.y());
        // The mask counts in pixels, so the scale from points is undone before it is laid down.
        cairo_scale(cr, 1 / scale_, 1 / scale_);
        setColor(cr, c);
        cairo_mask_surface(cr, mask, 0, 0);
        cairo_restore(cr);
        cairo_surface_destroy(mask);
    }
}

void Canvas::fillEllipse(Rect r, Color c) {
    if (!impl_->cr || c.isClear() || r.isEmpty()) return;
    cairo_t* cr = impl_->cr;
    // A unit circle in a stretched space becomes the ellipse. The path is not part of what
    // cairo_restore brings back, so it is still there to be filled afterwards.
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width() / 2, r.height() / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    setColor(cr, c);
    cairo_fill(cr);
}

void Canvas::strokeArc(Point center, double radius, double startAngle, double endAngle, Color c,
                       double lineWidth) {
    if (!impl_->cr || c.isClear() || radius <= 0) return;
    // Angles are in radians, from the positive x axis towards positive y. The fresh sub-path
    // avoids a line to the arc's start, and the stroke lies half inside and half outside `radius`.
    cairo_new_sub_path(impl_->cr);
    cairo_arc(impl_->cr, center.x, center.y, radius, startAngle, endAngle);
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}

void Canvas::strokeLine(Point a, Point b, Color c, double lineWidth) {
    if (!impl_->cr || c.isClear()) return;
    cairo_move_to(impl_->cr, a.x, a.y);
    cairo_line_to(impl_->cr, b.x, b.y);
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}

void Canvas::drawImage(const Image& img, Rect dest, ImageFit fit, double alpha) {
    if (!impl_->cr || dest.isEmpty() || img.widthPixels() <= 0 || img.heightPixels() <= 0) return;
    cairo_t* cr = impl_->cr;
    // Cairo wants a mutable pointer, but the surface is only a source here and its pixels are only
    // read. It borrows them without a copy, so it must be destroyed before this call returns, on
    // both paths below.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.pixels().data()));
    cairo_surface_t* src = cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_ARGB32, img.widthPixels(), img.heightPixels(), img.widthPixels() * 4);
    const EdgeInsets& caps = img.capInsets();
    if (fit == ImageFit::Stretch && caps != EdgeInsets{}) {
        // Nine pieces: source columns and rows (points) to destination ones.
        Size n = img.size();
        // The left and top caps are served first; the opposite ones get at most what remains of
        // the image.
        double left = std::min(caps.left, n.width), right = std::min(caps.right, n.width - left);
        double top = std::min(caps.top, n.height), bottom = std::min(caps.bottom, n.height - top);
        // Caps never overlap in the destination: shrink them when it is small.
        double fx = left + right > dest.width() ? dest.width() / (left + right) : 1;
        double fy = top + bottom > dest.height() ? dest.height() / (top + bottom) : 1;
        // Four edges on each axis bound three pieces, piece `c` running from edge `c` to edge `c +
        // 1`. Caps of 10 and 10 in a destination 10 wide have a factor of 0.5 and become 5 each,
        // leaving no middle.
        double sxs[4] = {0, left, n.width - right, n.width};
        double sys[4] = {0, top, n.height - bottom, n.height};
        double dxs[4] = {dest.x(), dest.x() + left * fx, dest.maxX() - right * fx, dest.maxX()};
        double dys[4] = {dest.y(), dest.y() + top * fy, dest.maxY() - bottom * fy, dest.maxY()};
        double ppp = img.scale();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double sx0 = sxs[c], sy0 = sys[r];
                double sw = sxs[c + 1] - sxs[c], sh = sys[r + 1] - sys[r];
                // Caps that meet leave no middle: the pixel at the seam stretches.
                if (c == 1 && sw <= 0) {
                    // One pixel expressed in points. With scale 2, a width of 20 and caps of 10,
                    // it is 0.5 wide and starts at 9.75, astride the seam; the clamp keeps it
                    // within the image.
                    sw = 1 / ppp;
                    sx0 = std::clamp(left - sw / 2, 0.0, n.width - sw);
                }
                if (r == 1 && sh <= 0) {
                    sh = 1 / ppp;
                    sy0 = std::clamp(top - sh / 2, 0.0, n.height - sh);
                }
                double dw = dxs[c + 1] - dxs[c], dh = dys[r + 1] - dys[r];
                // Pieces without area are skipped, as they would lead to a division by zero or a
                // scale that cannot be inverted.
                if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
                cairo_save(cr);
                cairo_rectangle(cr, dxs[c], dys[r], dw, dh);
                cairo_clip(cr);
                cairo_translate(cr, dxs[c], dys[r]);
                // Source pixels to destination units: a piece of 4 points at 2 pixels per point
                // has 8 pixels, so filling 16 units takes a scale of 2. The negative offset below
                // then brings the piece's corner to the origin.
                cairo_scale(cr, dw / (sw * ppp), dh / (sh * ppp));
                cairo_set_source_surface(cr, src, -sx0 * ppp, -sy0 * ppp);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
                cairo_restore(cr);
            }
        }
        cairo_surface_destroy(src);
        return;
    }
    Size natural = img.size();
    // A 100 by 50 image in a 200 by 200 rectangle has factors 2 and 4: AspectFit takes 2 and draws
    // 200 by 100, AspectFill takes 4 and draws 400 by 200, centred, with the overhang clipped.
    double sx = dest.width() / natural.width, sy = dest.height() / natural.height;
    if (fit == ImageFit::AspectFit) sx = sy = std::min(sx, sy);
    if (fit == ImageFit::AspectFill) sx = sy = std::max(sx, sy);
    if (fit == ImageFit::Center) sx = sy = 1;
    double w = natural.width * sx, h = natural.height * sy;
    double x = dest.midX() - w / 2, y = dest.midY() - h / 2;
    cairo_save(cr);
    cairo_rectangle(cr, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / img.widthPixels(), h / img.heightPixels());
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Padding repeats the border pixels so that filtering does not fade the edges, but it also
    // goes on without end; this second clip keeps it from filling the space an AspectFit or Center
    // image leaves free.
    cairo_rectangle(cr, 0, 0, img.widthPixels(), img.heightPixels());
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
    cairo_restore(cr);
    cairo_surface_destroy(src);
}

// Truncating styles are laid out as one Pango layout, since the ellipsis depends on the last line
// that fits. Other styles use a text block that is laid out only down to the visible bottom.
// `breakWidth`, when positive, sets where those lines break, while the rectangle's width still
// places them.
void Canvas::drawText(std::string_view text, Rect rect, const TextStyle& style, double breakWidth) {
    if (!impl_->cr || text.empty() || rect.width() <= 0) return;
    cairo_t* cr = impl_->cr;
    // Only what shows is laid out: the rect's part within the clip.
    double clipX1 = 0, clipY1 = 0, clipX2 = 0, clipY2 = 0;
    cairo_clip_extents(cr, &clipX1, &clipY1, &clipX2, &clipY2);
    // Both are measured from the rectangle's top: at y 100 with a clip from 150 to 250, `top` is
    // 50 and `bottom` is 150 or the rectangle's height, if that is less.
    double top = std::max(0.0, clipY1 - rect.y());
    double bottom = std::min(rect.height(), clipY2 - rect.y());
    if (bottom <= top || clipX2 <= rect.x() - rect.width() || clipX1 >= rect.maxX() + rect.width())
        return;
    bool truncating = style.lineBreak == LineBreakMode::TruncateTail ||
                      style.lineBreak == LineBreakMode::TruncateHead ||
                      style.lineBreak == LineBreakMode::TruncateMiddle;
    if (truncating) {
        // The ellipsis ends the last line that fits: lay out the part of
        // the text that can fill the lines down to there, at once.
        double lineHeight = std::max(1.0, fontMetrics(style.font).lineHeight());
        double lines =
            style.numberOfLines > 0 ? style.numberOfLines : std::ceil(bottom / lineHeight);
        std::string joined;
        std::string_view shown =
            detail::shownPart(text, style.font, rect.width(), lines, style.lineBreak, joined);
        TextStyle cut = style;
        // Ranges of a tail or of both ends no longer point at their text.
        if (shown.size() < text.size() && style.lineBreak != LineBreakMode::TruncateTail) {
            cut.runs.clear();
        }
        detail::LayoutRequest req;
        req.width = rect.width();
        req.height = rect.height();
        PangoLayout* layout = detail::newLayout(shown, cut, req);
        cairo_save(cr);
        double clipHeight = rect.height();
        if (style.numberOfLines > 0) {
            auto laid = detail::layoutLines(layout);
            // When the layout has more lines than allowed, the clip ends at the bottom of the last
            // permitted one and hides the rest.
            if (laid.size() > static_cast<size_t>(style.numberOfLines)) {
                const auto& last = laid[static_cast<size_t>(style.numberOfLines) - 1];
                clipHeight = std::min(clipHeight, last.y + last.height);
            }
        }
        // Glyphs may overhang their logical box a little; clip only vertically.
        cairo_rectangle(cr, rect.x() - rect.width(), rect.y(), rect.width() * 3, clipHeight);
        cairo_clip(cr);
        setColor(cr, style.color);
        cairo_move_to(cr, rect.x(), rect.y());
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        g_object_unref(layout);
        return;
    }

    detail::LayoutRequest req;
    req.width = breakWidth > 0 ? breakWidth : rect.width();
    std::shared_ptr<detail::TextBlock> block = detail::textBlock(text, style, req);
    // A limit of zero or less means no limit, so `most - 1` below is only reached with at least
    // one permitted line.
    size_t most = style.numberOfLines > 0 ? static_cast<size_t>(style.numberOfLines) : SIZE_MAX;
    block->layUntil(bottom, most);
    const auto& lines = block->lines();
    double clipHeight = rect.height();
    if (lines.size() > most)
        clipHeight = std::min(clipHeight, lines[most - 1].y + lines[most - 1].height);
    cairo_save(cr);
    // Glyphs may overhang their logical box a little; clip only vertically.
    cairo_rectangle(cr, rect.x() - rect.width(), rect.y(), rect.width() * 3, clipHeight);
    cairo_clip(cr);
    // The lines drawn run from `first` up to but not including `last`, starting with the line at
    // the visible top.
    size_t first = block->lineAt(top), last = first;
    while (last < lines.size() && last < most && lines[last].y < bottom) ++last;
    drawTextLines(*block, first, last, rect.origin, style, rect.width());
    cairo_restore(cr);
}

// Draws a half-open range of lines, cut off at the lines laid so far. `origin` is the block's top
// left corner, to which each baseline is added; a positive `width` has the block place the line
// within it, otherwise the line's own x applies.
void Canvas::drawTextLines(detail::TextBlock& block, size_t first, size_t last, Point origin,
                           const TextStyle& style, double width) {
    cairo_t* cr = impl_->cr;
    if (!cr) return;
    setColor(cr, style.color);
    for (size_t i = first; i < last && i < block.lines().size(); ++i) {
        const detail::TextBlock::Line& line = block.lines()[i];
        detail::TextBlock::LaidLine laid = block.laidLine(i, style.runs);
        if (!laid.line) continue;
        cairo_move_to(cr, origin.x + (width > 0 ? block.lineX(i, width) : line.x),
                      origin.y + line.baseline);
        pango_cairo_show_layout_line(cr, laid.line);
    }
}

// Cairo gives the extents in the current coordinates, after all transforms, so they can be
// compared with the rectangles passed to the drawing methods.
Rect Canvas::clipBounds() const {
    if (!impl_->cr) return {};
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(impl_->cr, &x1, &y1, &x2, &y2);
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

// Drawing goes to a temporary surface until the matching endGroup(), which paints it back as one
// picture. Overlapping shapes therefore fade together instead of showing through each other. Cairo
// also saves the state here and restores it at the end, so clips and transforms set inside do not
// outlast the group.
void Canvas::beginGroup() {
    if (impl_->cr) cairo_push_group(impl_->cr);
}

void Canvas::endGroup(double alpha) {
    if (!impl_->cr) return;
    cairo_pop_group_to_source(impl_->cr);
    cairo_paint_with_alpha(impl_->cr, std::clamp(alpha, 0.0, 1.0));
}

ImagePtr Canvas::image() const {
    if (!impl_->surface) return nullptr;
    // Finishes pending drawing so the pixels are complete before they are read or handed out.
    cairo_surface_flush(impl_->surface);
    // No copy is made: later drawing on this canvas shows in the image already returned.
    if (impl_->target) return impl_->target;
    int w = cairo_image_surface_get_width(impl_->surface);
    int h = cairo_image_surface_get_height(impl_->surface);
    int stride = cairo_image_surface_get_stride(impl_->surface);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Copied row by row, because the image's rows are packed while cairo's may carry padding.
        std::memcpy(px.data() + static_cast<size_t>(y) * w, data + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(w) * 4);
    }
    return std::make_shared<Image>(w, h, std::move(px), scale_, false);
}

}  // namespace pf
