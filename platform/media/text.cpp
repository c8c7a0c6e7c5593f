/*
 * Measures texts and maps between points and byte offsets with Pango, whose integer units are
 * divided by PANGO_SCALE to get points. Single lines, glyph counts and carets build a layout of
 * their own and release it before returning. Wrapped measuring and hit testing go through text
 * blocks, laid out only as far down as the question needs. The deferred measure looks for such a
 * block first and otherwise has one laid out elsewhere, so it must ask for the same style, width
 * and depth as the direct one.
 */
#include "platform/media/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/foundation/dispatch.h"
#include "platform/media/detail/pango_text.h"
#include "platform/media/detail/text_block.h"
#include "platform/media/text_elsewhere.h"

namespace pf {

namespace {
// Wider than any line a screen shows: a single line is measured up to it.
constexpr double kWidestLine = 16384;
// Texts up to this length lay out in a few milliseconds: measured at once.
constexpr size_t kLaidAtOnce = 16384;
}  // namespace

using detail::LayoutRequest;

FontMetrics fontMetrics(const Font& font) {
    // Screens measure many texts in few fonts; keep each font's metrics.
    thread_local std::map<std::pair<double, bool>, FontMetrics> cache;
    // Size and weight are all a Font holds; a field added to it must join this key, or different
    // fonts would share metrics. The map is per thread and so needs no lock.
    auto key = std::make_pair(font.size, font.bold);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PangoFontDescription* d = detail::newFontDescription(font);
    PangoFontMetrics* m = pango_context_get_metrics(detail::pangoContext(), d, nullptr);
    FontMetrics out;
    out.ascent = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    out.descent = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    double height = static_cast<double>(pango_font_metrics_get_height(m)) / PANGO_SCALE;
    // The line gap is what the font's height has beyond ascent and descent: height 20, ascent 15
    // and descent 4 leave 1. A font reporting a smaller height gets 0, not a negative gap.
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
    double leading = (options & kMeasureFontLeading) ? fontMetrics(font).leading : 0;
    // In this branch maxSize and maxLines play no part, and the leading is added once.
    if (!(options & kMeasureLineFragmentOrigin)) {
        // One line: only the part that can show in the widest line anyone
        // draws is laid out.
        std::string joined;
        std::string_view shown =
            detail::shownPart(text, font, kWidestLine, 1, LineBreakMode::TruncateTail, joined);
        LayoutRequest req;
        req.singleLine = true;
        PangoLayout* layout = detail::newLayout(shown, style, req);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        Size s{std::min(static_cast<double>(logical.width) / PANGO_SCALE, kWidestLine),
               static_cast<double>(logical.height) / PANGO_SCALE + leading};
        return (options & kMeasureRoundUp) ? ceilSize(s) : s;
    }
    LayoutRequest req;
    req.width = maxSize.width;
    std::shared_ptr<detail::TextBlock> block = detail::textBlock(text, style, req);
    bool truncate = options & kMeasureTruncateLastLine;
    size_t most = maxLines > 0 ? static_cast<size_t>(maxLines) : SIZE_MAX;
    // 1e300 stands for no height limit, so without truncation only the line count can stop the
    // layout early.
    block->layUntil(truncate ? maxSize.height : 1e300, most);

    double width = 0, height = 0;
    size_t count = 0;
    for (const detail::TextBlock::Line& line : block->lines()) {
        double h = line.height + leading;
        // The first line counts even when it is too high. With lines of 20 and a maximum of 50,
        // two count and give 40, as a third would reach 60; a maximum of 10 still gives 20. The
        // 1e-9 keeps rounding in the sum from dropping a line that fits exactly.
        if (truncate && count > 0 && height + h > maxSize.height + 1e-9) break;
        if (count >= most) break;
        height += h;
        width = std::max(width, line.width);
        ++count;
    }
    Size s{width, height};
    return (options & kMeasureRoundUp) ? ceilSize(s) : s;
}

std::optional<Size> measureTextSoon(std::string_view text, const Font& font, Size maxSize,
                                    unsigned options, std::function<void()> ready) {
    // A text of exactly 16384 bytes is still measured here. When this function returns a size,
    // ready is never called.
    if (text.size() <= kLaidAtOnce || !(options & kMeasureLineFragmentOrigin) || !isMainThread())
        return measureText(text, font, maxSize, options);
    TextStyle style;
    style.font = font;
    LayoutRequest req;
    req.width = maxSize.width;
    // The same depth measureText lays out to; a smaller one here would leave it the remaining
    // lines to lay out on the main thread.
    const double bottom = (options & kMeasureTruncateLastLine) ? maxSize.height : 1e300;
    if (auto block = detail::keptTextBlock(text, style, req);
        block && detail::laidDownTo(*block, bottom)) {
        return measureText(text, font, maxSize, options);
    }
    detail::layTextBlockElsewhere(text, style, req, bottom, std::move(ready));
    return std::nullopt;
}

Size measureTextFitting(std::string_view text, const Font& font, Size maxSize, LineBreakMode mode) {
    if (text.empty()) return {0, 0};
    // The mode does not change how the text is laid out, only whether the width is capped: a
    // widest line of 130 in a maximum of 100 gives 100 for these modes and 130 for the wrapping
    // ones.
    bool oneLine = mode == LineBreakMode::Clip || mode == LineBreakMode::TruncateHead ||
                   mode == LineBreakMode::TruncateMiddle || mode == LineBreakMode::TruncateTail;
    Size s =
        measureText(text, font, maxSize, kMeasureLineFragmentOrigin | kMeasureTruncateLastLine);
    // A line cut short by truncation still fills the width it was given.
    if (oneLine && s.width > maxSize.width && maxSize.width > 0) s.width = maxSize.width;
    return s;
}

std::optional<size_t> characterIndexAtPoint(std::string_view text, const TextStyle& style,
                                            double width, Point point, double breakWidth) {
    if (text.empty()) return std::nullopt;
    LayoutRequest req;
    req.width = breakWidth > 0 ? breakWidth : width;
    std::shared_ptr<detail::TextBlock> block = detail::textBlock(text, style, req);
    size_t most = style.numberOfLines > 0 ? static_cast<size_t>(style.numberOfLines) : SIZE_MAX;
    block->layUntil(point.y + 1, most);
    const auto& lines = block->lines();
    // The search starts a point higher because a line reaches down to its rounded-up bottom. A
    // line ending at 19.4 still takes a point at 19.8, while one at 20.5 moves on to the next
    // line.
    size_t i = block->lineAt(point.y - 1);
    // Lines count from a point's whole-point neighbourhood, as drawn.
    while (i < lines.size() && i < most && point.y > std::ceil(lines[i].y + lines[i].height)) ++i;
    if (i >= lines.size() || i >= most) return std::nullopt;
    const detail::TextBlock::Line& line = lines[i];
    if (point.y < std::floor(line.y)) return std::nullopt;
    // The line's layout sets it where the block's width aligns it.
    point.x -= block->lineX(i, width) - line.x;
    // The point is now in the coordinates of the block's own layout. If the line is drawn at 70
    // but laid out at 20, a point at 90 has become 40.
    if (point.x < line.x || point.x > line.x + line.width) return std::nullopt;
    detail::TextBlock::LaidLine laid = block->laidLine(i, block->style.runs);
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(
        laid.layout, static_cast<int>(std::lround((point.x - laid.left) * PANGO_SCALE)),
        static_cast<int>(std::lround((point.y - laid.top) * PANGO_SCALE)), &index, &trailing);
    // Pango's index counts from the start of this layout's text, so textStart turns it into an
    // offset in the whole text. The trailing half is ignored: either half of a character answers
    // that character.
    size_t at = laid.textStart + static_cast<size_t>(std::max(index, 0));
    if (at < text.size()) return at;
    return std::nullopt;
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
    // The strong position is where text of the layout's base direction would be inserted; it
    // differs from the weak one only where directions meet. An index past the end was clamped, so
    // 9 in a text of 5 bytes puts the caret after the last character.
    pango_layout_get_cursor_pos(layout, i, &strong, nullptr);
    g_object_unref(layout);
    return Rect(static_cast<double>(strong.x) / PANGO_SCALE,
                static_cast<double>(strong.y) / PANGO_SCALE, 2,
                static_cast<double>(strong.height) / PANGO_SCALE);
}

}  // namespace pf
