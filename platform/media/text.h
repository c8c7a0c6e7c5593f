#pragma once
// Text layout with Pango: measuring a text at a font size within a maximum
// size, and finding the character under a point. Every text of the platform
// is laid out in the font "WenQuanYi Micro Hei" at 72 dpi (one point per
// pixel at scale 1), so Chinese and Latin texts measure and draw alike on
// every machine that has the font.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/color.h"
#include "platform/media/geometry.h"

namespace pf {

inline constexpr const char* kTextFontFamily = "WenQuanYi Micro Hei";

struct Font {
    double size = 17;
    bool bold = false;
    static Font system(double size) { return {size, false}; }
    static Font boldSystem(double size) { return {size, true}; }
    friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Attributes over a range of the text. Offsets and lengths count bytes of
// the UTF-8 text (every index of this layer does).
struct TextRun {
    size_t start = 0;
    size_t length = 0;
    std::optional<Color> color;
    std::optional<Font> font;
    bool underline = false;
    std::optional<Color> underlineColor;
};

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    int numberOfLines = 0;  // 0: as many as the height allows
    LineBreakMode lineBreak = LineBreakMode::WordWrap;
    std::vector<TextRun> runs;
};

// Measuring options; combine with |.
enum MeasureOptions : unsigned {
    // Lay the text out in lines within the maximum width; without it the
    // text is measured as one line of unlimited width.
    kMeasureLineFragmentOrigin = 1u << 0,
    // Line heights include the font's leading (its line gap).
    kMeasureFontLeading = 1u << 1,
    // Stop at the last line that fits in the maximum height (at least one).
    kMeasureTruncateLastLine = 1u << 5,
    // Round width and height up to whole points (see ceilPoint).
    kMeasureRoundUp = 1u << 8,
    kMeasureStandard = kMeasureLineFragmentOrigin | kMeasureFontLeading | kMeasureTruncateLastLine,
};

// Size of `text` in `font` within `maxSize`: the width of its widest laid-out
// line and the height of its lines. An empty text measures 0 x 0. Exact
// (fractional) unless kMeasureRoundUp is given. `maxLines` > 0 counts only
// that many lines.
Size measureText(std::string_view text, const Font& font, Size maxSize,
                 unsigned options = kMeasureStandard, int maxLines = 0);

// The older sizing call: wrapped in the maximum width, cut after the last
// line that fits in the maximum height (at least one); the width of a
// truncated single line is the maximum width.
Size measureTextFitting(std::string_view text, const Font& font, Size maxSize,
                        LineBreakMode mode = LineBreakMode::TruncateTail);

// Ascent, descent and leading of a font, in points.
struct FontMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    double xHeight = 0;
    double lineHeight() const { return ascent + descent; }
};
FontMetrics fontMetrics(const Font& font);

// Hit test on a text laid out as a label lays it out: wrapped within
// `width` (truncating modes wrap by words here, as the hit test needs every
// line), aligned by `style.alignment`, at most `style.numberOfLines` lines;
// with a `breakWidth` above 0, broken as in that width and aligned in
// `width`, as Canvas::drawText draws it then. `point` is relative to the
// top-left corner of the text block. Answers the byte offset of the
// character under the point, or none when the point lies above, below or
// beside every line.
std::optional<size_t> characterIndexAtPoint(std::string_view text, const TextStyle& style,
                                            double width, Point point, double breakWidth = 0);

// How many characters of the text no installed font can draw (they would
// show as boxes).
int unknownGlyphCount(std::string_view text, const Font& font);

// The caret before the character at byte offset `index` (the end of the
// text when past it) of a text wrapped within `width`: a thin rectangle as
// high as its line, relative to the top-left corner of the text block.
Rect caretRect(std::string_view text, const TextStyle& style, double width, size_t index);

}  // namespace pf
