#include "platform/media/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/media/detail/pango_text.h"

namespace pf {

using detail::LayoutLine;
using detail::LayoutRequest;

FontMetrics fontMetrics(const Font& font) {
    // Screens measure many texts in few fonts; keep each font's metrics.
    thread_local std::map<std::pair<double, bool>, FontMetrics> cache;
    auto key = std::make_pair(font.size, font.bold);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PangoFontDescription* d = detail::newFontDescription(font);
    PangoFontMetrics* m = pango_context_get_metrics(detail::pangoContext(), d, nullptr);
    FontMetrics out;
    out.ascent = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    out.descent = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    double height = static_cast<double>(pango_font_metrics_get_height(m)) / PANGO_SCALE;
    out.leading = std::max(0.0, height - out.ascent - out.descent);
    pango_font_metrics_unref(m);
    pango_font_description_free(d);

    // Pango keeps no x-height; the ink height of an "x" serves.
    TextStyle style;
    style.font = font;
    PangoLayout* layout = detail::newLayout("x", style, LayoutRequest{});
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    out.xHeight = static_cast<double>(ink.height) / PANGO_SCALE;
    g_object_unref(layout);
    cache[key] = out;
    return out;
}

Size measureText(std::string_view text, const Font& font, Size maxSize, unsigned options,
                 int maxLines) {
    if (text.empty()) return {0, 0};
    TextStyle style;
    style.font = font;
    LayoutRequest req;
    if (options & kMeasureLineFragmentOrigin) {
        req.width = maxSize.width;
    } else {
        req.singleLine = true;
    }
    PangoLayout* layout = detail::newLayout(text, style, req);
    std::vector<LayoutLine> lines = detail::layoutLines(layout);
    g_object_unref(layout);

    double leading = (options & kMeasureFontLeading) ? fontMetrics(font).leading : 0;
    bool truncate = (options & kMeasureTruncateLastLine) && (options & kMeasureLineFragmentOrigin);
    double width = 0, height = 0;
    int count = 0;
    for (const LayoutLine& line : lines) {
        double h = line.height + leading;
        if (truncate && count > 0 && height + h > maxSize.height + 1e-9) break;
        if (maxLines > 0 && count >= maxLines) break;
        height += h;
        width = std::max(width, line.width);
        ++count;
    }
    Size s{width, height};
    return (options & kMeasureRoundUp) ? ceilSize(s) : s;
}

Size measureTextFitting(std::string_view text, const Font& font, Size maxSize, LineBreakMode mode) {
    if (text.empty()) return {0, 0};
    bool oneLine = mode == LineBreakMode::Clip || mode == LineBreakMode::TruncateHead ||
                   mode == LineBreakMode::TruncateMiddle || mode == LineBreakMode::TruncateTail;
    Size s =
        measureText(text, font, maxSize, kMeasureLineFragmentOrigin | kMeasureTruncateLastLine);
    // A line cut short by truncation still fills the width it was given.
    if (oneLine && s.width > maxSize.width && maxSize.width > 0) s.width = maxSize.width;
    return s;
}

std::optional<size_t> characterIndexAtPoint(std::string_view text, const TextStyle& style,
                                            double width, Point point) {
    if (text.empty()) return std::nullopt;
    LayoutRequest req;
    req.width = width;
    req.forHitTest = true;
    PangoLayout* layout = detail::newLayout(text, style, req);
    std::vector<LayoutLine> lines = detail::layoutLines(layout);
    size_t limit = lines.size();
    if (style.numberOfLines > 0) limit = std::min(limit, static_cast<size_t>(style.numberOfLines));
    std::optional<size_t> found;
    for (size_t i = 0; i < limit; ++i) {
        const LayoutLine& line = lines[i];
        if (point.y < std::floor(line.y)) break;  // above this line
        bool inX = point.x >= line.x && point.x <= line.x + line.width;
        if (inX && point.y <= std::ceil(line.y + line.height)) {
            int index = 0, trailing = 0;
            pango_layout_xy_to_index(layout, static_cast<int>(std::lround(point.x * PANGO_SCALE)),
                                     static_cast<int>(std::lround(point.y * PANGO_SCALE)), &index,
                                     &trailing);
            if (index >= 0 && static_cast<size_t>(index) < text.size()) found = index;
            break;
        }
    }
    g_object_unref(layout);
    return found;
}

int unknownGlyphCount(std::string_view text, const Font& font) {
    if (text.empty()) return 0;
    TextStyle style;
    style.font = font;
    PangoLayout* layout = detail::newLayout(text, style, LayoutRequest{});
    int n = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return n;
}

Rect caretRect(std::string_view text, const TextStyle& style, double width, size_t index) {
    FontMetrics m = fontMetrics(style.font);
    if (text.empty()) return Rect(0, 0, 2, m.lineHeight());
    LayoutRequest req;
    req.width = width;
    req.forHitTest = true;
    PangoLayout* layout = detail::newLayout(text, style, req);
    PangoRectangle strong;
    int i = static_cast<int>(std::min(index, text.size()));
    pango_layout_get_cursor_pos(layout, i, &strong, nullptr);
    g_object_unref(layout);
    return Rect(static_cast<double>(strong.x) / PANGO_SCALE,
                static_cast<double>(strong.y) / PANGO_SCALE, 2,
                static_cast<double>(strong.height) / PANGO_SCALE);
}

}  // namespace pf
