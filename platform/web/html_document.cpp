/*
 * Turns the HTML of a page into something that can be laid out, drawn, read as text and tapped,
 * with litehtml doing the parsing and layout. Impl is the container litehtml calls back for fonts,
 * measuring, painting, pictures and clicks, and it holds the state both sides share. Construction
 * parses the page and gathers its text and links; layout() has to run before drawing or looking up
 * a link. Pictures are not fetched here: requests are noted, the caller reads them from
 * missingImages(), supplies them through setImage() and lays out again.
 */
#include "platform/web/html_document.h"

#include <litehtml/litehtml.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "platform/media/text.h"
#include "platform/web/html_document_bounds.h"
#include "platform/web/url.h"

namespace pf {

namespace {

// What a browser gives every page before its own styles.
constexpr const char* kDefaultStyles = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, article,
aside, footer, header, hgroup, main, nav, section, figure, figcaption, details,
summary { display: block; }
head, script, style, title, meta, link, base, noscript, template { display: none; }
html { background-color: white; color: black; }
body { margin: 8px; line-height: 1.35; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 0.83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: 0.75em; margin: 1.67em 0; font-weight: bold; }
p, blockquote, ul, ol, dl, pre, figure { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
ul, ol, menu, dir { padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
dd { margin-left: 40px; }
b, strong, dt { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: 0.83em; }
sup { vertical-align: super; font-size: 0.83em; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
hr { border-top: 1px solid #c0c0c0; margin: 0.5em 0; }
center { text-align: center; }
a[href] { color: #0645ad; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
br { display: block; }
input, select, textarea, button { display: inline-block; }
)css";

Color toColor(const litehtml::web_color& c) {
    // litehtml's alpha runs from 0 to 255 and becomes a fraction here, so 128 is about 0.5.
    return Color::rgb255(c.red, c.green, c.blue, c.alpha / 255.0);
}

bool sameColor(const litehtml::web_color& a, const litehtml::web_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

Rect toRect(const litehtml::position& p) {
    return Rect(p.x, p.y, p.width, p.height);
}

// Is the code point one a line may break before and after (Chinese,
// Japanese and Korean script and their punctuation)?
bool breaksFreely(uint32_t cp) {
    // U+4E2D, for example, falls in the first range. The others are Hangul syllables,
    // compatibility ideographs, and full-width and half-width forms.
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

bool isTag(const litehtml::element::ptr& el, const char* tag) {
    // A null element or one without a tag name matches nothing, so callers can pass the result of
    // get_child() unchecked. Case is ignored.
    const char* name = el ? el->get_tagName() : nullptr;
    return name && strcasecmp(name, tag) == 0;
}

// The rows of a table, each a list of its cells, in order: rows directly in
// the table or in its head, body and foot groups.
std::vector<std::vector<litehtml::element::ptr>> tableRows(const litehtml::element::ptr& table) {
    std::vector<std::vector<litehtml::element::ptr>> rows;
    // Only direct children count as cells, so a table nested in a cell adds nothing to the outer
    // row. A row without cells is kept as an empty list.
    auto addRow = [&rows](const litehtml::element::ptr& tr) {
        std::vector<litehtml::element::ptr> cells;
        for (size_t i = 0; i < tr->get_children_count(); ++i) {
            auto cell = tr->get_child(static_cast<int>(i));
            if (isTag(cell, "td") || isTag(cell, "th")) cells.push_back(cell);
        }
        rows.push_back(std::move(cells));
    };
    for (size_t i = 0; i < table->get_children_count(); ++i) {
        auto child = table->get_child(static_cast<int>(i));
        if (isTag(child, "tr")) {
            addRow(child);
        } else if (isTag(child, "thead") || isTag(child, "tbody") || isTag(child, "tfoot")) {
            for (size_t j = 0; j < child->get_children_count(); ++j) {
                auto tr = child->get_child(static_cast<int>(j));
                if (isTag(tr, "tr")) addRow(tr);
            }
        }
    }
    return rows;
}

// Runs of blanks become one space; blank lines go.
std::string tidy(const std::string& s) {
    // A blank is only remembered and written when a visible character follows, which drops blanks
    // at both ends of a line. " a  b \n\n c " becomes "a b\nc".
    std::string out;
    bool space = false;
    bool lineStart = true;
    for (char c : s) {
        if (c == '\n') {
            // A line break is written only after a line that has content, so blank lines disappear
            // however many breaks follow each other.
            if (!lineStart) out += '\n';
            lineStart = true;
            space = false;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            space = !lineStart;
        } else {
            if (space) out += ' ';
            out += c;
            space = false;
            lineStart = false;
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A no-break space reads as a space.
void appendText(std::string& to, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // The two bytes are U+00A0 in UTF-8, and the extra step of i passes over the second one.
        // At the last byte the comparison sees one character only and fails harmlessly.
        if (text.compare(i, 2, "\xC2\xA0") == 0) {
            to += ' ';
            ++i;
        } else {
            to += text[i];
        }
    }
}

bool breaksLine(const litehtml::element::ptr& el) {
    // Table cells are not listed, since readPage() separates them with a space to keep a row on
    // one line.
    static const char* kBreaks[] = {"br", "p",  "div", "li", "tr", "h1",    "h2",     "h3",
                                    "h4", "h5", "h6",  "ul", "ol", "table", "section"};
    for (const char* b : kBreaks) {
        if (isTag(el, b)) return true;
    }
    return false;
}

// The text and links of the document, in document order. Iterative: a page
// may nest as deep as the bound on nesting lets it.
void readPage(const litehtml::element::ptr& root, std::string& text, std::vector<WebLink>& links) {
    // One entry of the explicit stack. Each element that is entered is pushed again with leaving
    // set, beneath its children, so it comes up a second time once they are all done.
    struct Step {
        litehtml::element::ptr el;
        bool leaving;
    };
    std::vector<Step> steps = {{root, false}};
    std::optional<WebLink> link;
    while (!steps.empty()) {
        Step step = std::move(steps.back());
        steps.pop_back();
        const litehtml::element::ptr& el = step.el;
        if (!el || el->is_comment()) continue;
        if (step.leaving) {
            // Breaks are added both on entering and on leaving an element, so neighbouring blocks
            // give several in a row; the constructor's tidy() reduces them to one.
            if (breaksLine(el)) text += '\n';
            if (isTag(el, "a") && link) {
                link->text = tidy(link->text);
                // An anchor without an address, such as a named target, is not listed as a link,
                // though its words stay in the page's text.
                if (!link->href.empty()) links.push_back(std::move(*link));
                link.reset();
            }
            continue;
        }
        // Nothing has been pushed yet, so the whole subtree is skipped and no leaving step
        // follows.
        if (isTag(el, "script") || isTag(el, "style") || isTag(el, "title")) continue;
        size_t children = el->get_children_count();
        // Words are taken from leaves only. litehtml's get_text() on a parent gathers the text of
        // its children, so asking there too would repeat it.
        if (children == 0) {
            std::string words;
            el->get_text(words);
            appendText(text, words);
            if (link) appendText(link->text, words);
        }
        if (isTag(el, "td") || isTag(el, "th")) text += ' ';
        if (breaksLine(el)) text += '\n';
        if (isTag(el, "a")) {
            const char* href = el->get_attr("href");
            // The address is kept as the page wrote it and is not resolved against the base.
            link = WebLink{href ? href : "", ""};
        }
        steps.push_back({el, true});
        // Pushed from last to first, so the first child is popped first and the text comes out in
        // document order.
        for (size_t i = children; i-- > 0;)
            steps.push_back({el->get_child(static_cast<int>(i)), false});
    }
}

// What litehtml's opaque font number points to. It keeps what Font is not given here, the slant
// and decoration, along with metrics measured once.
struct FontHandle {
    Font font;
    bool italic = false;
    unsigned decoration = 0;
    FontMetrics metrics;
};

}  // namespace

// The callbacks litehtml makes while parsing, laying out, drawing and handling the mouse, with the
// state they need. The document keeps using this object, so it must outlive doc.
struct HTMLDocument::Impl final : public litehtml::document_container {
    // Starts as the address given to the constructor and changes when the page names its own base.
    std::string base;
    std::string title;
    std::string text;
    std::vector<WebLink> links;
    litehtml::context context;
    litehtml::document::ptr doc;
    // Held by pointer, so the addresses given to litehtml as handles stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<FontHandle>> fonts;
    std::unordered_map<std::string, double> widths;  // keyed by font and text
    std::map<std::string, ImagePtr> images;          // by address; null: failed
    std::vector<std::string> requested;              // in the order asked
    std::optional<std::string> clicked;
    Canvas* canvas = nullptr;  // while drawing
    // The clips in force, innermost last; clipped() applies them all to each drawing.
    std::vector<Rect> clips;
    double layoutWidth = 0;
    // The height reported to litehtml for the window and media queries; layout() changes only the
    // width.
    double viewportHeight = 600;
    // Cells whose width the layout set, with the width the page gave them,
    // and their tables.
    std::vector<std::pair<litehtml::element::ptr, litehtml::css_length>> spreadCells;
    std::vector<litehtml::element::ptr> spreadTables;

    // litehtml shares the spare room of a table of a set width by how far
    // each column could shrink, so a column of one unbreakable word gets
    // none; a browser shares it by each column's widest content. Where every
    // column's widest content fits, each column is given that share of the
    // table as its width. True when the page must be laid out again (its
    // cells were measured out of place, or widths were set).
    bool spreadTableColumns() {
        std::vector<litehtml::element::ptr> tables;
        std::vector<litehtml::element::ptr> pending = {doc->root()};
        while (!pending.empty()) {
            auto el = pending.back();
            pending.pop_back();
            if (!el) continue;
            if (isTag(el, "table")) tables.push_back(el);
            for (size_t i = 0; i < el->get_children_count(); ++i)
                pending.push_back(el->get_child(static_cast<int>(i)));
        }
        bool spread = false;
        for (const auto& table : tables) {
            // A table without a width of its own is sized by its content and has no spare room to
            // share. Hidden tables are passed over too.
            if (table->get_css_width().is_predefined() || !table->is_visible()) continue;
            auto rows = tableRows(table);
            size_t columns = 0;
            bool plain = true;
            for (const auto& row : rows) {
                columns = std::max(columns, row.size());
                for (const auto& cell : row) {
                    const char* span = cell->get_attr("colspan");
                    const char* rowSpan = cell->get_attr("rowspan");
                    // A spanning cell or one with its own width rules out the whole table, as
                    // content could no longer be matched to single columns, or the page has
                    // already chosen.
                    plain = plain && (!span || std::string(span) == "1") &&
                            (!rowSpan || std::string(rowSpan) == "1") &&
                            cell->get_css_width().is_predefined();
                }
            }
            if (!plain || columns < 2) continue;
            // Read before the cells are measured; it is the table's width from the layout just
            // done.
            const int room = table->get_placement().width;
            // Set before measuring, because render() on a cell disturbs its place. The page then
            // needs another layout even when the test below leaves the widths alone.
            spread = true;
            std::vector<double> widest(columns, 0);
            for (const auto& row : rows) {
                // A short row simply says nothing about the columns it lacks.
                for (size_t c = 0; c < row.size(); ++c)
                    widest[c] =
                        std::max(widest[c], static_cast<double>(row[c]->render(0, 0, room)));
            }
            double total = 0;
            for (double w : widest) total += w;
            // When the widest contents do not fit side by side, litehtml's own division stands.
            if (total <= 0 || total > room) continue;
            for (const auto& row : rows) {
                for (size_t c = 0; c < row.size(); ++c) {
                    // The page's width is remembered before it is overwritten, so that
                    // unspreadTableColumns() can put it back.
                    spreadCells.emplace_back(row[c], row[c]->get_css_width());
                    litehtml::css_length share;
                    // Columns with widest contents of 30 and 90 get 25% and 75%, so a table 400
                    // wide gives them 100 and 300.
                    share.set_value(static_cast<float>(100 * widest[c] / total),
                                    litehtml::css_units_percentage);
                    row[c]->set_css_width(share);
                }
            }
            spreadTables.push_back(table);
            // The table has to be set up again to take in the cells' changed widths; the same is
            // done after they are restored.
            table->init();
        }
        return spread;
    }

    // The widths the page gave, before a layout at another width.
    void unspreadTableColumns() {
        for (auto& [cell, width] : spreadCells) cell->set_css_width(width);
        for (const auto& table : spreadTables) table->init();
        spreadCells.clear();
        spreadTables.clear();
    }

    // ---- fonts and text ----

    litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override {
        auto f = std::make_unique<FontHandle>();
        // The requested family is ignored, and only size and weight select the font. A weight of
        // 600 or more is bold, so 700 is and 500 is not, and a size of zero is raised to 1.
        f->font = Font{static_cast<double>(std::max(1, size)), weight >= 600};
        f->italic = italic == litehtml::fontStyleItalic;
        f->decoration = decoration;
        f->metrics = fontMetrics(f->font);
        if (fm) {
            // Each part is rounded up on its own and the height is their sum, so whole-pixel lines
            // have room for the glyphs: 14.2 and 3.9 give 15 + 4 = 19.
            fm->ascent = static_cast<int>(std::ceil(f->metrics.ascent));
            fm->descent = static_cast<int>(std::ceil(f->metrics.descent));
            fm->height = fm->ascent + fm->descent;
            fm->x_height = static_cast<int>(std::round(f->metrics.xHeight));
            // Blanks are normally not drawn. Asking for them lets an underline or a line-through
            // run on between words.
            fm->draw_spaces = f->italic || decoration != 0;
        }
        fonts.push_back(std::move(f));
        return reinterpret_cast<litehtml::uint_ptr>(fonts.back().get());
    }

    void delete_font(litehtml::uint_ptr) override {
        // Handles live as long as the page; litehtml may ask again later.
    }

    static const FontHandle& handle(litehtml::uint_ptr h) {
        return *reinterpret_cast<const FontHandle*>(h);
    }

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override {
        const FontHandle& f = handle(hFont);
        // Only size and boldness enter the key beside the text, since measuring receives the Font
        // and neither slant nor decoration. The letter also keeps the size apart from a text that
        // begins with digits.
        std::string key = std::to_string(f.font.size) + (f.font.bold ? "b" : "r") + text;
        auto it = widths.find(key);
        if (it == widths.end()) {
            // The box is far larger than a word needs, so the width is that of one unwrapped line.
            Size s = measureText(text, f.font, {1e6, 1e6}, 0);
            it = widths.emplace(std::move(key), s.width).first;
        }
        // Rounded up because litehtml places words on whole pixels: a width of 20.1 takes 21, and
        // the next word does not overlap it.
        return static_cast<int>(std::ceil(it->second));
    }

    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override {
        // Drawing callbacks do nothing outside HTMLDocument::draw(), the only place that lends a
        // canvas.
        if (!canvas) return;
        const FontHandle& f = handle(hFont);
        TextStyle style;
        style.font = f.font;
        style.color = toColor(color);
        style.numberOfLines = 1;
        style.lineBreak = LineBreakMode::Clip;
        std::string_view t(text);
        // The underline is a run over the whole text, drawn by the canvas along with it, whereas
        // the line-through is stroked separately below.
        if (f.decoration & litehtml::font_decoration_underline) {
            style.runs.push_back(TextRun{0, t.size(), std::nullopt, std::nullopt, true, {}});
        }
        clipped([&] {
            // The rectangle is slightly larger than the measured box, because with clipping as the
            // line break mode a tight one could cut the last glyph.
            double w = std::max<double>(pos.width, text_width(text, hFont)) + 2;
            canvas->drawText(t, Rect(pos.x, pos.y, w, pos.height + 4), style);
            if (f.decoration & litehtml::font_decoration_linethrough) {
                // Half the x-height above the baseline: with the box at y 100, an ascent of 15 and
                // an x-height of 8 the stroke is at y 111.
                double y = pos.y + f.metrics.ascent - f.metrics.xHeight / 2;
                canvas->strokeLine({double(pos.x), y}, {double(pos.x + pos.width), y}, style.color,
                                   1);
            }
        });
    }

    // At 96 pixels and 72 points to the inch 12 points are 16 pixels. Integer division drops the
    // fraction, so 11 points give 14.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return kTextFontFamily; }

    // Words for line breaking: runs between blanks, and every CJK character
    // on its own, since such text has no blanks to break at.
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
                    const std::function<void(const litehtml::tchar_t*)>& onSpace) override {
        std::string word;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        while (*p) {
            // The lead byte tells the length of the UTF-8 sequence: 0x41 is one byte, 0xC3 starts
            // two, 0xE4 starts three, and what is left counts as four.
            size_t n = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2 : (*p >> 4) == 0xE ? 3 : 4;
            uint32_t cp = *p;
            if (n == 2) cp = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            // The bytes E4 B8 AD give 0x4000 + 0xE00 + 0x2D = 0x4E2D, which breaksFreely()
            // accepts.
            if (n == 3) cp = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            // Four-byte characters are not decoded. This value lies outside the ranges of
            // breaksFreely(), so they join the word around them.
            if (n == 4) cp = 0x10000;
            // A sequence cut short by the end of the text is taken as far as it goes, which keeps
            // p from stepping over the terminator.
            for (size_t i = 1; i < n; ++i) {
                if (!p[i]) {
                    n = i;
                    break;
                }
            }
            std::string ch(reinterpret_cast<const char*>(p), n);
            // A blank first ends the word before it and is then reported by itself, so the
            // callbacks keep the order of the text.
            if (n == 1 && std::isspace(*p)) {
                if (!word.empty()) onWord(word.c_str());
                word.clear();
                onSpace(ch.c_str());
            } else if (breaksFreely(cp)) {
                if (!word.empty()) onWord(word.c_str());
                word.clear();
                onWord(ch.c_str());
            } else {
                word += ch;
            }
            p += n;
        }
        // The last word has no blank after it to send it off.
        if (!word.empty()) onWord(word.c_str());
    }

    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
        if (tt == litehtml::text_transform_uppercase) {
            // Works on single bytes, and in the C locale only ASCII letters change, which leaves
            // multi-byte characters whole. The cast is needed because std::toupper is undefined
            // for negative values.
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (tt == litehtml::text_transform_lowercase) {
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (tt == litehtml::text_transform_capitalize && !text.empty()) {
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        }
    }

    // ---- drawing ----

    template <class F>
    void clipped(F&& draw) {
        if (clips.empty()) {
            draw();
            return;
        }
        canvas->save();
        // The canvas knows nothing of litehtml's clip stack between calls, so every rectangle is
        // applied afresh inside the save and restore.
        for (const Rect& r : clips) canvas->clipToRect(r);
        draw();
        canvas->restore();
    }

    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& m) override {
        if (!canvas) return;
        Rect r = toRect(m.pos);
        Color c = toColor(m.color);
        clipped([&] {
            switch (m.marker_type) {
                case litehtml::list_style_type_disc:
                    canvas->fillEllipse(r, c);
                    break;
                case litehtml::list_style_type_circle:
                    // The radius is half a point short so that the one-point stroke stays within
                    // the marker: a width of 6 gives 2.5, with the outer edge at 3.
                    canvas->strokeArc(r.center(), r.width() / 2 - 0.5, 0, 2 * M_PI, c, 1);
                    break;
                case litehtml::list_style_type_square:
                    canvas->fillRect(r, c);
                    break;
                case litehtml::list_style_type_none:
                    break;
                // Every other marker type lands here, so lettered and roman lists are numbered
                // with decimal digits as well.
                default: {
                    // Numbered lists: the number right-aligned before the item.
                    if (!m.font) break;
                    const FontHandle& f = handle(m.font);
                    std::string n = std::to_string(std::max(1, m.index)) + ".";
                    double w = measureText(n, f.font, {1e6, 1e6}, 0).width;
                    TextStyle style;
                    style.font = f.font;
                    style.color = c;
                    style.numberOfLines = 1;
                    double lineH = f.metrics.lineHeight();
                    // The rectangle ends at the marker's right edge and reaches left as far as the
                    // number needs, so "9." and "10." line up at their full stops.
                    canvas->drawText(
                        n, Rect(r.maxX() - w - 2, r.midY() - lineH / 2 - 1, w + 2, lineH + 2),
                        style);
                }
            }
        });
    }

    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
        std::string url = address(src, baseurl);
        // An address with an entry in images is not asked for again, even if the entry is null
        // because the picture failed.
        if (url.empty() || images.count(url)) return;
        if (std::find(requested.begin(), requested.end(), url) == requested.end())
            requested.push_back(url);
    }

    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override {
        ImagePtr img = image(src, baseurl);
        // A picture that is not there yet, or has failed, measures 0 by 0.
        sz.width = img ? static_cast<int>(std::round(img->size().width)) : 0;
        sz.height = img ? static_cast<int>(std::round(img->size().height)) : 0;
    }

    void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
        if (!canvas) return;
        Rect box = toRect(bg.clip_box);
        // One radius serves all four corners, taken from the top left.
        double radius = bg.border_radius.top_left_x;
        clipped([&] {
            if (bg.color.alpha > 0) canvas->fillRect(box, toColor(bg.color), radius);
            ImagePtr img = bg.image.empty() ? nullptr : image(bg.image.c_str(), bg.baseurl.c_str());
            if (!img) return;
            canvas->save();
            canvas->clipToRect(box, radius);
            // A size of zero or less means litehtml set none, and the picture's own size is used.
            double w = bg.image_size.width > 0 ? bg.image_size.width : img->size().width;
            double h = bg.image_size.height > 0 ? bg.image_size.height : img->size().height;
            Rect first(bg.position_x, bg.position_y, w, h);
            bool repeatX = bg.repeat == litehtml::background_repeat_repeat ||
                           bg.repeat == litehtml::background_repeat_repeat_x;
            bool repeatY = bg.repeat == litehtml::background_repeat_repeat ||
                           bg.repeat == litehtml::background_repeat_repeat_y;
            // Smaller tiles are not drawn: the loops advance by w and h, and a size of zero would
            // never reach the far edge.
            if (w >= 1 && h >= 1) {
                // Moves the first tile back by whole widths until it starts at or before the box.
                // With the tile at 50, the box at 10 and a width of 30 it moves back two tiles to
                // -10 and covers the edge.
                double x0 =
                    repeatX ? first.x() - std::ceil((first.x() - box.x()) / w) * w : first.x();
                double y0 =
                    repeatY ? first.y() - std::ceil((first.y() - box.y()) / h) * h : first.y();
                for (double y = y0; y < box.maxY(); y += h) {
                    for (double x = x0; x < box.maxX(); x += w) {
                        canvas->drawImage(*img, Rect(x, y, w, h));
                        // A picture that does not repeat in a direction is drawn once there, at
                        // its own position.
                        if (!repeatX) break;
                    }
                    if (!repeatY) break;
                }
            }
            canvas->restore();
        });
    }

    void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& pos,
                      bool) override {
        if (!canvas) return;
        Rect r = toRect(pos);
        // The style only decides whether a side is painted; dotted and dashed sides come out
        // solid.
        auto shown = [](const litehtml::border& s) {
            return s.width > 0 && s.style != litehtml::border_style_none &&
                   s.style != litehtml::border_style_hidden;
        };
        double radius = b.radius.top_left_x;
        clipped([&] {
            // One rounded outline can stand for the border only when all four sides are shown with
            // equal width and colour. Otherwise each side is a straight bar, even if a radius is
            // set.
            bool same = shown(b.left) && shown(b.top) && shown(b.right) && shown(b.bottom) &&
                        b.left.width == b.top.width && b.left.width == b.right.width &&
                        b.left.width == b.bottom.width && sameColor(b.left.color, b.top.color) &&
                        sameColor(b.left.color, b.right.color) &&
                        sameColor(b.left.color, b.bottom.color);
            if (same && radius > 0) {
                canvas->strokeRect(r, toColor(b.left.color), b.left.width, radius);
                return;
            }
            if (shown(b.top))
                canvas->fillRect(Rect(r.x(), r.y(), r.width(), b.top.width), toColor(b.top.color));
            if (shown(b.bottom))
                canvas->fillRect(Rect(r.x(), r.maxY() - b.bottom.width, r.width(), b.bottom.width),
                                 toColor(b.bottom.color));
            // Left and right are painted after top and bottom over the full height, so their
            // colours win in the corners.
            if (shown(b.left))
                canvas->fillRect(Rect(r.x(), r.y(), b.left.width, r.height()),
                                 toColor(b.left.color));
            if (shown(b.right))
                canvas->fillRect(Rect(r.maxX() - b.right.width, r.y(), b.right.width, r.height()),
                                 toColor(b.right.color));
        });
    }

    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                  bool) override {
        // The rectangle alone is kept; rounded corners are not clipped.
        clips.push_back(toRect(pos));
    }
    void del_clip() override {
        if (!clips.empty()) clips.pop_back();
    }

    // ---- the page ----

    void set_caption(const litehtml::tchar_t* caption) override {
        title = tidy(caption ? caption : "");
    }
    void set_base_url(const litehtml::tchar_t* url) override {
        // Resolved against the base so far, so a page may name a relative one. Addresses resolved
        // from here on use the new base.
        if (url && *url) base = resolveURL(base, url);
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
        // Only noted here; linkAt() reads it once the simulated click is over.
        if (url) clicked = url;
    }
    void set_cursor(const litehtml::tchar_t*) override {}
    // Style sheets of other addresses are not fetched: pages style themselves.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, static_cast<int>(layoutWidth),
                                    static_cast<int>(viewportHeight));
    }
    std::shared_ptr<litehtml::element> create_element(
        const litehtml::tchar_t*, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        // Null leaves litehtml to create its own element for the tag.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = static_cast<int>(layoutWidth);
        media.height = media.device_height = static_cast<int>(viewportHeight);
        media.color = 8;
        // The same 96 pixels to the inch that pt_to_px() uses.
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "CN";
    }

    std::string address(const char* src, const char* baseurl) const {
        if (!src || !*src) return {};
        // A base passed by litehtml may itself be relative, so it is resolved against the page's
        // before the picture's address is.
        std::string b = baseurl && *baseurl ? resolveURL(base, baseurl) : base;
        return resolveURL(b, src);
    }

    ImagePtr image(const char* src, const char* baseurl) const {
        // Looked up by the same resolved address that load_image() puts on the request list. An
        // unknown picture and a failed one both give null.
        auto it = images.find(address(src, baseurl));
        return it == images.end() ? nullptr : it->second;
    }
};

HTMLDocument::HTMLDocument(const std::string& html, const std::string& baseURL)
    : impl_(std::make_unique<Impl>()) {
    // Set before parsing, because litehtml already calls back into the container while it creates
    // the document.
    impl_->base = baseURL;
    impl_->context.load_master_stylesheet(kDefaultStyles);
    impl_->doc = litehtml::document::createFromString(detail::boundHTML(html).html.c_str(),
                                                      impl_.get(), &impl_->context);
    // Without a document the text and links stay empty; the methods that need one check for it.
    if (!impl_->doc) return;
    detail::boundLayoutWork(*impl_->doc);
    readPage(impl_->doc->root(), impl_->text, impl_->links);
    // Tidied once over the whole text, so blanks and breaks are also merged where elements meet.
    impl_->text = tidy(impl_->text);
}

// Members are destroyed in reverse order, so left to itself doc would go after the fonts and
// pictures declared below it. Resetting it first keeps them alive for its last callbacks.
HTMLDocument::~HTMLDocument() {
    // The document calls back into the container while it goes.
    impl_->doc.reset();
}

double HTMLDocument::layout(double width) {
    if (!impl_->doc) return 0;
    // litehtml lays out in whole pixels: 320.7 becomes 320, and a width of zero or less becomes 1.
    impl_->layoutWidth = std::max(1.0, std::floor(width));
    // Shares from an earlier layout would otherwise be taken for widths the page chose, and those
    // tables would be left out this time.
    impl_->unspreadTableColumns();
    impl_->doc->render(static_cast<int>(impl_->layoutWidth));
    // The first pass gives the table widths that the sharing is worked out from, and the second
    // applies the shares. Pages without a suitable table need one pass only.
    if (impl_->spreadTableColumns()) impl_->doc->render(static_cast<int>(impl_->layoutWidth));
    return height();
}

double HTMLDocument::width() const {
    return impl_->doc ? impl_->doc->width() : 0;
}

double HTMLDocument::height() const {
    return impl_->doc ? impl_->doc->height() : 0;
}

void HTMLDocument::draw(Canvas& canvas, Rect visible) const {
    if (!impl_->doc) return;
    impl_->canvas = &canvas;
    // Drops clips that an earlier drawing may have left on the stack.
    impl_->clips.clear();
    // The extra pixel makes up for rounding the origin down. From 10.9 with a length of 20.9 the
    // area ends at 31.8; 10 + 21 would stop at 31, while 10 + 22 reaches 32.
    litehtml::position clip(static_cast<int>(std::floor(visible.x())),
                            static_cast<int>(std::floor(visible.y())),
                            static_cast<int>(std::ceil(visible.width())) + 1,
                            static_cast<int>(std::ceil(visible.height())) + 1);
    impl_->doc->draw(0, 0, 0, &clip);
    impl_->canvas = nullptr;
}

std::optional<std::string> HTMLDocument::linkAt(Point p) {
    if (!impl_->doc) return std::nullopt;
    litehtml::position::vector redraw;
    int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
    // Cleared first, so a point with no link does not return the one found before.
    impl_->clicked.reset();
    // litehtml follows a link only on a press and release over an element it knows to be hovered,
    // so a whole click is played through. Leaving afterwards ends the hover, and the areas to
    // redraw are ignored. The address comes back unresolved.
    impl_->doc->on_mouse_over(x, y, x, y, redraw);
    impl_->doc->on_lbutton_down(x, y, x, y, redraw);
    impl_->doc->on_lbutton_up(x, y, x, y, redraw);
    impl_->doc->on_mouse_leave(redraw);
    return impl_->clicked;
}

const std::string& HTMLDocument::title() const {
    return impl_->title;
}

const std::string& HTMLDocument::text() const {
    return impl_->text;
}

const std::vector<WebLink>& HTMLDocument::links() const {
    return impl_->links;
}

std::vector<std::string> HTMLDocument::missingImages() const {
    std::vector<std::string> out;
    for (const auto& url : impl_->requested) {
        // A null entry counts as present, so a picture reported as failed is not listed again.
        if (!impl_->images.count(url)) out.push_back(url);
    }
    return out;
}

void HTMLDocument::setImage(const std::string& url, ImagePtr image) {
    // Null records a failure. The page is not laid out here, so a new picture takes up its room
    // only after the next layout().
    impl_->images[url] = std::move(image);
}

}  // namespace pf
