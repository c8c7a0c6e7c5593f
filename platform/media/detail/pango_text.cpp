/*
 * Turns a text and its style into a configured PangoLayout, and reads a layout's lines back in
 * points. Each thread has its own font map and contexts, made on first use and released when the
 * thread ends. newLayout picks a context by the requested direction, sets font, width, wrapping,
 * alignment and ellipsis on the layout, then attaches one attribute list built from the style's
 * runs. Pango counts in units of 1/PANGO_SCALE, so lengths are multiplied on the way in and
 * divided on the way out.
 */
#include "platform/media/detail/pango_text.h"

#include <cmath>
#include <vector>

// Fontconfig keeps a few allocations of its own until the process ends;
// the leak checker of sanitized builds is told to let them be. (gcc names
// AddressSanitizer with a macro, clang as a feature.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEMO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PEMO_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions() {
    // A "leak:" entry silences leaks whose stack has a matching function, source file or module
    // name.
    return "leak:libfontconfig.so\n";
}
#endif

namespace pf::detail {

namespace {

// One context for texts that find their own direction and one for each
// direction given: a layout reads its context's direction whenever it lays
// out again, so a shared context's direction never changes.
struct ThreadContext {
    // The three contexts share this map, and with it the fonts it has loaded.
    PangoFontMap* map = nullptr;
    PangoContext* ctx = nullptr;
    PangoContext* leftToRight = nullptr;
    PangoContext* rightToLeft = nullptr;
    ThreadContext() {
        map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
        // The weak direction is a fallback for text without a strong character; a paragraph that
        // has one still sets its own.
        ctx = newContext(PANGO_DIRECTION_WEAK_LTR);
        leftToRight = newContext(PANGO_DIRECTION_LTR);
        rightToLeft = newContext(PANGO_DIRECTION_RTL);
    }
    // Drops this object's own references only: a layout still alive holds one to its context.
    ~ThreadContext() {
        g_object_unref(rightToLeft);
        g_object_unref(leftToRight);
        g_object_unref(ctx);
        g_object_unref(map);
    }
    PangoContext* newContext(PangoDirection direction) const {
        PangoContext* c = pango_font_map_create_context(map);
        cairo_font_options_t* opts = cairo_font_options_create();
        // Unhinted metrics leave glyph advances unrounded, so widths stay fractional instead of
        // snapping to whole pixels.
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, opts);
        // The context took a copy of the options, so these are freed here.
        cairo_font_options_destroy(opts);
        pango_cairo_context_set_resolution(c, 72.0);
        // Han characters shared by several languages get their simplified Chinese forms.
        pango_context_set_language(c, pango_language_from_string("zh-cn"));
        pango_context_set_base_dir(c, direction);
        return c;
    }
};

ThreadContext& threadContext() {
    thread_local ThreadContext tc;
    return tc;
}

// Written as !(v > 0) so that NaN counts as unlimited too, along with zero and negative values
// such as the default -1.
bool unlimited(double v) {
    return !(v > 0) || v >= 1e7 || !std::isfinite(v);
}

// Maps 0..1 to Pango's 16-bit channels, clamping first: 0.5 gives 32768, and 1.2 gives 65535.
guint16 to16(double v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<guint16>(std::lround(v * 65535));
}

// The range [start, end) is in bytes of the UTF-8 text. The list takes ownership of each attribute
// inserted, so none is freed here.
void addColor(PangoAttrList* list, const Color& c, guint start, guint end, bool underline) {
    PangoAttribute* a = underline ? pango_attr_underline_color_new(to16(c.r), to16(c.g), to16(c.b))
                                  : pango_attr_foreground_new(to16(c.r), to16(c.g), to16(c.b));
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(list, a);
    // Pango's colour attribute has no alpha, so translucent text needs a second attribute over the
    // same range.
    if (!underline && c.a < 1) {
        PangoAttribute* al = pango_attr_foreground_alpha_new(to16(c.a));
        al->start_index = start;
        al->end_index = end;
        pango_attr_list_insert(list, al);
    }
}

}  // namespace

// The context is borrowed: it belongs to the calling thread and ends with it, so callers must not
// unref it.
PangoContext* pangoContext() {
    return threadContext().ctx;
}

// The caller owns the result and frees it with pango_font_description_free.
PangoFontDescription* newFontDescription(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kTextFontFamily);
    // An absolute size is in device units and ignores the resolution: size 16 is passed as 16 *
    // 1024 = 16384.
    pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return d;
}

PangoLayout* newLayout(std::string_view text, const TextStyle& style, const LayoutRequest& req) {
    const bool rightToLeft = req.baseDirection == PANGO_DIRECTION_RTL;
    ThreadContext& tc = threadContext();
    PangoLayout* layout = pango_layout_new(req.baseDirection == PANGO_DIRECTION_LTR ? tc.leftToRight
                                           : rightToLeft                            ? tc.rightToLeft
                                                                                    : tc.ctx);
    // With automatic direction left on, each paragraph's first strong character would override the
    // direction of the context.
    if (req.baseDirection != PANGO_DIRECTION_NEUTRAL) pango_layout_set_auto_dir(layout, FALSE);
    PangoFontDescription* d = newFontDescription(style.font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    // The length is passed because a string_view need not end in a zero byte; the layout keeps its
    // own copy.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    // Paragraph separators no longer break the line in this mode, and with the width left unset
    // nothing wraps either.
    if (req.singleLine) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    } else if (!unlimited(req.width)) {
        pango_layout_set_width(layout, static_cast<int>(std::lround(req.width * PANGO_SCALE)));
    }
    // Outside CharWrap, lines break between words, and inside a word only when it is too wide for
    // a line.
    pango_layout_set_wrap(layout, style.lineBreak == LineBreakMode::CharWrap
                                      ? PANGO_WRAP_CHAR
                                      : PANGO_WRAP_WORD_CHAR);
    // Where a paragraph finds its own direction, Pango swaps left and right
    // for one written right to left; a direction given is aligned the same.
    const PangoAlignment left = rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    // For a given right-to-left direction, TextAlignment::Right thus becomes PANGO_ALIGN_LEFT, the
    // same flip Pango makes when it finds the direction itself.
    const PangoAlignment right = rightToLeft ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
    switch (style.alignment) {
        case TextAlignment::Center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::Right:
            pango_layout_set_alignment(layout, right);
            break;
        case TextAlignment::Justified:
            // Pango leaves a paragraph's last line unstretched, so the alignment set by the
            // fall-through still decides where that line sits.
            pango_layout_set_justify(layout, TRUE);
            [[fallthrough]];
        default:
            pango_layout_set_alignment(layout, left);
    }
    // Spacing goes between lines, not after the last, and comes from the style's base font even
    // where runs use others.
    if (req.fontLeading) {
        FontMetrics m = fontMetrics(style.font);
        pango_layout_set_spacing(layout, static_cast<int>(std::lround(m.leading * PANGO_SCALE)));
    }
    bool truncating = style.lineBreak == LineBreakMode::TruncateTail ||
                      style.lineBreak == LineBreakMode::TruncateHead ||
                      style.lineBreak == LineBreakMode::TruncateMiddle;
    // Hit tests need every line, so they keep the wrapped layout without an ellipsis.
    if (truncating && !req.forHitTest && !unlimited(req.width)) {
        PangoEllipsizeMode mode =
            style.lineBreak == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
            : style.lineBreak == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                               : PANGO_ELLIPSIZE_END;
        pango_layout_set_ellipsize(layout, mode);
        if (style.numberOfLines > 0) {
            // A negative height counts lines per paragraph: numberOfLines 2 gives -2, and the
            // ellipsis falls in the second line. The line count takes precedence over req.height;
            // with neither, Pango's default of -1 keeps one line per paragraph.
            pango_layout_set_height(layout, -style.numberOfLines);
        } else if (req.height > 0 && !unlimited(req.height)) {
            pango_layout_set_height(layout, static_cast<int>(req.height * PANGO_SCALE));
        }
    }
    PangoAttrList* list = pango_attr_list_new();
    // Text is drawn as it is: no hyphen where a line breaks inside a word.
    pango_attr_list_insert(list, pango_attr_insert_hyphens_new(FALSE));
    if (!style.runs.empty()) {
        for (const TextRun& run : style.runs) {
            if (run.start >= text.size() || run.length == 0) continue;
            guint start = static_cast<guint>(run.start);
            // A run reaching past the text is clipped: start 6 and length 8 in a 10-byte text
            // cover bytes 6 to 10.
            guint end = static_cast<guint>(std::min(text.size(), run.start + run.length));
            if (run.color) addColor(list, *run.color, start, end, false);
            if (run.font) {
                PangoFontDescription* fd = newFontDescription(*run.font);
                PangoAttribute* a = pango_attr_font_desc_new(fd);
                // The attribute holds its own copy of the description.
                pango_font_description_free(fd);
                a->start_index = start;
                a->end_index = end;
                pango_attr_list_insert(list, a);
            }
            if (run.underline) {
                PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
                a->start_index = start;
                a->end_index = end;
                pango_attr_list_insert(list, a);
                // Without a colour of its own, the underline takes that of the text.
                if (run.underlineColor) addColor(list, *run.underlineColor, start, end, true);
            }
        }
    }
    pango_layout_set_attributes(layout, list);
    // The layout holds its own reference to the list, so this drops only the local one.
    pango_attr_list_unref(list);
    return layout;
}

// The iterator starts on the first line, and even an empty text has one, hence the do-while: the
// result has at least one entry.
std::vector<LayoutLine> layoutLines(PangoLayout* layout) {
    std::vector<LayoutLine> lines;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // The values follow LayoutLine's field order, y and height before x and width. A logical
        // height of 20480 becomes 20 points.
        lines.push_back({static_cast<double>(logical.y) / PANGO_SCALE,
                         static_cast<double>(logical.height) / PANGO_SCALE,
                         static_cast<double>(logical.x) / PANGO_SCALE,
                         static_cast<double>(logical.width) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return lines;
}

}  // namespace pf::detail
