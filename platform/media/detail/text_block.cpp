#include "platform/media/detail/text_block.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <list>

#include "platform/foundation/text.h"

namespace pf::detail {

namespace {

// Bytes handed to Pango at a time: small enough that a run without break
// opportunities or hundreds of short lines stay cheap (Pango's cost grows
// with the square of a piece's length there), large enough that the
// piece's last line, laid out twice, is a small share. A piece that makes
// one line only (a line wider than the piece) grows up to the largest.
constexpr size_t kPieceBytes = 512;
constexpr size_t kLargestPiece = 8192;

// Narrower than any glyph of ordinary text at the same size ('i', '.', a
// space), so that a line never holds more characters than the part kept
// for it.
constexpr double kNarrowestGlyph = 0.15;

// Blocks kept per thread, and the bytes they may hold together.
constexpr size_t kKeptBlocks = 512;
constexpr size_t kKeptBytes = 96u << 20;

// Piece layouts kept for drawing and hit tests: a screen shows a few.
constexpr size_t kKeptPieceLayouts = 64;

// A character that belongs to the one before it: a mark, a joiner, a
// variation selector, a skin tone or a tag.
bool extendsCluster(gunichar c) {
    return g_unichar_ismark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// Whether the lines of `t` can be broken here as Pango would break them:
// no white space or control character (whose place at a line's end Pango
// treats apart) and no script written right to left.
bool breaksHere(std::string_view t) {
    const char* p = t.data();
    const char* end = p + t.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
        if (g_unichar_isspace(c) || g_unichar_iscntrl(c) || c == 0xAD) return false;
        switch (g_unichar_get_script(c)) {
            case G_UNICODE_SCRIPT_ARABIC:
            case G_UNICODE_SCRIPT_HEBREW:
            case G_UNICODE_SCRIPT_SYRIAC:
            case G_UNICODE_SCRIPT_THAANA:
            case G_UNICODE_SCRIPT_NKO:
            case G_UNICODE_SCRIPT_SAMARITAN:
            case G_UNICODE_SCRIPT_MANDAIC:
            case G_UNICODE_SCRIPT_ADLAM:
                return false;
            default:
                break;
        }
        p = g_utf8_next_char(p);
    }
    return true;
}

size_t previousCharacter(std::string_view t, size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
    return at;
}

gunichar characterAt(std::string_view t, size_t at) {
    gunichar c = g_utf8_get_char_validated(t.data() + at, static_cast<gssize>(t.size() - at));
    return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0xFFFD : c;
}

// Where a piece of at most `limit` bytes from `start` ends: after a space
// or line end near its end if there is one, else between two characters
// that do not form one cluster (within reason: a cluster of thousands of
// marks is cut anyway).
size_t pieceEnd(std::string_view t, size_t start, size_t limit) {
    size_t end = start + limit;
    if (end >= t.size()) return t.size();
    while (end > start && (static_cast<unsigned char>(t[end]) & 0xC0) == 0x80) --end;
    for (size_t i = end; i > start + limit * 3 / 4; --i) {
        char c = t[i - 1];
        if (c == ' ' || c == '\n' || c == '\t') return i;
    }
    size_t at = end;
    for (int steps = 0; steps < 32 && at > start; ++steps) {
        size_t before = previousCharacter(t, at);
        gunichar c = characterAt(t, at);
        gunichar p = characterAt(t, before);
        bool joined = extendsCluster(c) || p == 0x200D || (p == '\r' && c == '\n') ||
                      (c >= 0x1F1E6 && c <= 0x1F1FF && p >= 0x1F1E6 && p <= 0x1F1FF);
        if (!joined) return at;
        at = before;
    }
    return end > start ? end : t.size();
}

bool sameRun(const TextRun& a, const TextRun& b) {
    return a.start == b.start && a.length == b.length && a.color == b.color && a.font == b.font &&
           a.underline == b.underline && a.underlineColor == b.underlineColor;
}

bool sameRuns(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!sameRun(a[i], b[i])) return false;
    }
    return true;
}

// The runs that change how the text is laid out: those with a font.
std::vector<TextRun> fontRuns(const std::vector<TextRun>& runs) {
    std::vector<TextRun> out;
    for (const TextRun& r : runs) {
        if (!r.font) continue;
        TextRun f;
        f.start = r.start;
        f.length = r.length;
        f.font = r.font;
        out.push_back(f);
    }
    return out;
}

bool wrapsByCharacter(const TextStyle& s) {
    return s.lineBreak == LineBreakMode::CharWrap;
}

// Whether `block` (a block's style, font runs only) lays out as `s` does.
TextAlignment laidAlignment(TextAlignment a) {
    return a == TextAlignment::Natural ? TextAlignment::Left : a;
}

bool sameLayout(const TextStyle& block, const TextStyle& s) {
    if (!(block.font == s.font) || block.alignment != laidAlignment(s.alignment) ||
        wrapsByCharacter(block) != wrapsByCharacter(s)) {
        return false;
    }
    size_t i = 0;
    for (const TextRun& r : s.runs) {
        if (!r.font) continue;
        if (i >= block.runs.size()) return false;
        const TextRun& b = block.runs[i++];
        if (b.start != r.start || b.length != r.length || !(b.font == r.font)) return false;
    }
    return i == block.runs.size();
}

// A hash of the text's length, head, tail and a few bytes every 4 KiB:
// cheap on megabytes; a match is then compared whole.
size_t sampleHash(std::string_view t) {
    size_t h = std::hash<size_t>{}(t.size());
    auto mix = [&](std::string_view s) {
        h ^= std::hash<std::string_view>{}(s) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    };
    constexpr size_t kEnd = 4096;
    if (t.size() <= 2 * kEnd) {
        mix(t);
        return h;
    }
    mix(t.substr(0, kEnd));
    mix(t.substr(t.size() - kEnd));
    for (size_t at = kEnd; at + 64 < t.size() - kEnd; at += kEnd) mix(t.substr(at, 64));
    return h;
}

struct PieceLayout {
    const TextBlock* block = nullptr;
    uint32_t piece = 0;
    uint32_t line = UINT32_MAX;  // a line of its own, or the whole piece
    std::vector<TextRun> runs;   // those within the piece
    PangoLayout* layout = nullptr;
};

// Cleared at the end of a thread: blocks that outlive their thread's cache
// find no layouts to drop.
thread_local bool cacheAlive = true;

struct Cache {
    std::list<std::shared_ptr<TextBlock>> blocks;  // most recent first
    std::array<PieceLayout, kKeptPieceLayouts> layouts{};
    size_t nextSlot = 0;
    ~Cache() {
        blocks.clear();
        for (auto& l : layouts) {
            if (l.layout) g_object_unref(l.layout);
        }
        cacheAlive = false;
    }
};

Cache& cache() {
    thread_local Cache c;
    return c;
}

}  // namespace

TextBlock::TextBlock(std::string text, const TextStyle& s, const LayoutRequest& req)
    : style(s), text_(std::move(text)), req_(req) {
    style.runs = fontRuns(s.runs);
    style.alignment = laidAlignment(s.alignment);
    req_.forHitTest = true;  // no ellipsis: every line is laid out
    req_.height = -1;
    req_.singleLine = false;
    // Ellipsizing styles wrap by words here, as a label's hit test does.
    if (style.lineBreak != LineBreakMode::CharWrap) style.lineBreak = LineBreakMode::WordWrap;
}

TextBlock::~TextBlock() {
    if (!cacheAlive) return;
    for (auto& l : cache().layouts) {
        if (l.block == this) {
            g_object_unref(l.layout);
            l = PieceLayout{};
        }
    }
}

namespace {

// The runs over [start, end), counted from start.
std::vector<TextRun> runsWithin(const std::vector<TextRun>& runs, size_t start, size_t end) {
    std::vector<TextRun> out;
    for (const TextRun& run : runs) {
        size_t from = std::max(run.start, start);
        size_t to = std::min(run.start + run.length, end);
        if (from >= to) continue;
        TextRun r = run;
        r.start = from - start;
        r.length = to - from;
        out.push_back(r);
    }
    return out;
}

}  // namespace

PangoLayout* TextBlock::newPieceLayout(size_t start, size_t end,
                                       const std::vector<TextRun>& runs) const {
    std::string_view piece = std::string_view(text_).substr(start, end - start);
    if (runs.empty()) return newLayout(piece, style, req_);
    TextStyle s = style;
    s.runs = runsWithin(runs, start, end);
    return newLayout(piece, s, req_);
}

void TextBlock::layNext() {
    size_t start = next_;
    double top = 0;
    if (!pieces_.empty()) {
        const Line& last = lines_.back();
        top = last.y + last.height;
        if (req_.fontLeading) top += fontMetrics(style.font).leading;
    }
    if (layOwnLines(start, pieceEnd(text_, start, kLargestPiece), top)) return;
    for (size_t limit = kPieceBytes;; limit *= 2) {
        size_t end = pieceEnd(text_, start, limit);
        PangoLayout* layout = newPieceLayout(start, end, style.runs);
        struct Found {
            Line line;
            int startIndex;
        };
        std::vector<Found> found;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            Line l;
            l.y = top + static_cast<double>(logical.y) / PANGO_SCALE;
            l.height = static_cast<double>(logical.height) / PANGO_SCALE;
            l.x = static_cast<double>(logical.x) / PANGO_SCALE;
            l.width = static_cast<double>(logical.width) / PANGO_SCALE;
            l.baseline =
                top + static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
            l.piece = static_cast<uint32_t>(pieces_.size());
            l.indexInPiece = static_cast<uint32_t>(found.size());
            l.startInPiece = static_cast<uint32_t>(line->start_index);
            l.lengthInPiece = static_cast<uint32_t>(line->length);
            found.push_back({l, line->start_index});
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        g_object_unref(layout);

        bool atEnd = end >= text_.size();
        size_t keep = found.size();
        size_t next = end;
        if (!atEnd && found.size() == 1 && limit < kLargestPiece) {
            continue;  // one line wider than the piece: a larger piece
        }
        if (!atEnd && found.size() >= 2) {
            // The last line may go on past the piece: the next piece lays it
            // out again from its start.
            keep = found.size() - 1;
            next = start + static_cast<size_t>(std::max(found.back().startIndex, 1));
        }
        pieces_.push_back({start, end, top, false});
        for (size_t i = 0; i < keep; ++i) lines_.push_back(found[i].line);
        next_ = std::min(next, text_.size());
        return;
    }
}

void TextBlock::layUntil(double bottom, size_t count) {
    while (next_ < text_.size() || lines_.empty()) {
        if (!lines_.empty()) {
            const Line& last = lines_.back();
            if (last.y + last.height > bottom || lines_.size() >= count) return;
        }
        layNext();
        if (text_.empty()) return;
    }
}

size_t TextBlock::lineAt(double y) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), y,
                               [](const Line& l, double v) { return l.y + l.height < v; });
    return static_cast<size_t>(it - lines_.begin());
}

bool TextBlock::layOwnLines(size_t start, size_t end, double top) {
    if (!(req_.width > 0) || style.alignment == TextAlignment::Justified || !style.runs.empty() ||
        wrapsByCharacter(style)) {
        return false;
    }
    std::string_view piece = std::string_view(text_).substr(start, end - start);
    if (piece.empty() || !breaksHere(piece)) return false;
    LayoutRequest unwrapped = req_;
    unwrapped.width = -1;
    PangoLayout* layout = newLayout(piece, style, unwrapped);
    const char* laidText = pango_layout_get_text(layout);
    if (pango_layout_get_line_count(layout) != 1 || std::string_view(laidText) != piece) {
        g_object_unref(layout);
        return false;
    }
    PangoLayoutLine* whole = pango_layout_get_line_readonly(layout, 0);
    // Lines of one font are as high as the whole; others may differ.
    PangoFont* font = nullptr;
    for (GSList* r = whole->runs; r; r = r->next) {
        PangoFont* f = static_cast<PangoGlyphItem*>(r->data)->item->analysis.font;
        if (font && f != font) {
            g_object_unref(layout);
            return false;
        }
        font = f;
    }
    PangoRectangle logical;
    pango_layout_line_get_extents(whole, nullptr, &logical);
    const double height = static_cast<double>(logical.height) / PANGO_SCALE;
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    // The advance of each character, in the order of the text (left to
    // right only here).
    long characters = g_utf8_strlen(laidText, static_cast<gssize>(piece.size()));
    std::vector<int> advance(static_cast<size_t>(characters), 0);
    for (GSList* r = whole->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        std::vector<int> widths(static_cast<size_t>(std::max(run->item->num_chars, 0)));
        pango_glyph_item_get_logical_widths(run, laidText, widths.data());
        long first = g_utf8_pointer_to_offset(laidText, laidText + run->item->offset);
        for (size_t i = 0; i < widths.size(); ++i) {
            size_t at = static_cast<size_t>(first) + i;
            if (at < advance.size()) advance[at] = widths[i];
        }
    }
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &attrCount);
    const int width = static_cast<int>(std::lround(req_.width * PANGO_SCALE));
    struct Span {
        uint32_t start, length;
        int width;
    };
    // Byte offsets of the characters.
    std::vector<uint32_t> at(static_cast<size_t>(characters) + 1);
    {
        const char* q = laidText;
        for (long i = 0; i < characters; ++i) {
            at[static_cast<size_t>(i)] = static_cast<uint32_t>(q - laidText);
            q = g_utf8_next_char(q);
        }
        at[static_cast<size_t>(characters)] = static_cast<uint32_t>(piece.size());
    }
    auto attr = [&](long i) { return i > 0 && i < attrCount ? &attrs[i] : nullptr; };
    auto w = [&](long i) { return advance[static_cast<size_t>(i)]; };
    // As Pango wraps by words, then characters: the words that fit, a word
    // that does not to the next line, one wider than a line broken between
    // characters.
    std::vector<Span> spans;
    long lineStart = 0;
    int lineWidth = 0;
    auto endLine = [&](long i) {
        spans.push_back({at[static_cast<size_t>(lineStart)],
                         at[static_cast<size_t>(i)] - at[static_cast<size_t>(lineStart)],
                         lineWidth});
        lineStart = i;
        lineWidth = 0;
    };
    for (long i = 0; i < characters;) {
        long j = i + 1;
        int word = w(i);
        for (; j < characters && !(attr(j) && attr(j)->is_line_break); ++j) word += w(j);
        if (lineWidth + word <= width) {
            lineWidth += word;
            i = j;
            continue;
        }
        if (i > lineStart) endLine(i);
        if (word <= width) {
            lineWidth = word;
            i = j;
            continue;
        }
        for (long k = i; k < j;) {
            long m = k + 1;
            int cluster = w(k);
            for (; m < j && !(attr(m) && attr(m)->is_char_break); ++m) cluster += w(m);
            if (k > lineStart && lineWidth + cluster > width) endLine(k);
            lineWidth += cluster;
            k = m;
        }
        i = j;
    }
    if (characters > lineStart || spans.empty()) endLine(characters);
    g_object_unref(layout);

    bool atEnd = end >= text_.size();
    if (!atEnd && spans.size() < 2) return false;  // one line wider than the piece
    size_t keep = atEnd ? spans.size() : spans.size() - 1;
    uint32_t index = static_cast<uint32_t>(pieces_.size());
    pieces_.push_back({start, end, top, true});
    for (size_t k = 0; k < keep; ++k) {
        const Span& span = spans[k];
        Line l;
        l.y = top + static_cast<double>(k) * height;
        l.height = height;
        l.width = static_cast<double>(span.width) / PANGO_SCALE;
        double room = req_.width - l.width;
        l.x = style.alignment == TextAlignment::Center  ? room / 2
              : style.alignment == TextAlignment::Right ? room
                                                        : 0;
        l.baseline = l.y + baseline;
        l.piece = index;
        l.indexInPiece = static_cast<uint32_t>(k);
        l.startInPiece = span.start;
        l.lengthInPiece = span.length;
        lines_.push_back(l);
    }
    next_ = atEnd ? text_.size() : start + spans.back().start;
    return true;
}

TextBlock::LaidLine TextBlock::laidLine(size_t index, const std::vector<TextRun>& runs) {
    Cache& c = cache();
    const Line& line = lines_[index];
    const Piece& p = pieces_[line.piece];
    uint32_t key = p.ownLines ? line.indexInPiece : UINT32_MAX;
    size_t from = p.ownLines ? p.start + line.startInPiece : p.start;
    size_t to = p.ownLines ? from + line.lengthInPiece : p.end;
    std::vector<TextRun> within = runsWithin(runs, from, to);
    PangoLayout* layout = nullptr;
    for (auto& l : c.layouts) {
        if (l.block == this && l.piece == line.piece && l.line == key && l.layout &&
            sameRuns(l.runs, within)) {
            layout = l.layout;
            break;
        }
    }
    if (!layout) {
        PieceLayout& slot = c.layouts[c.nextSlot];
        c.nextSlot = (c.nextSlot + 1) % c.layouts.size();
        if (slot.layout) g_object_unref(slot.layout);
        slot = {this, line.piece, key, std::move(within), nullptr};
        TextStyle s = style;
        s.runs = slot.runs;
        LayoutRequest r = req_;
        if (p.ownLines) r.width = -1;
        slot.layout = newLayout(std::string_view(text_).substr(from, to - from), s, r);
        layout = slot.layout;
    }
    LaidLine out;
    out.layout = layout;
    out.line = pango_layout_get_line_readonly(layout,
                                              p.ownLines ? 0 : static_cast<int>(line.indexInPiece));
    out.left = p.ownLines ? line.x : 0;
    out.top = p.ownLines ? line.y : p.y;
    out.textStart = from;
    return out;
}

size_t TextBlock::footprint() const {
    return sizeof(*this) + text_.size() + lines_.size() * sizeof(Line) +
           pieces_.size() * sizeof(Piece);
}

std::shared_ptr<TextBlock> textBlock(std::string_view text, const TextStyle& style,
                                     const LayoutRequest& req) {
    Cache& c = cache();
    double width = req.width > 0 && req.width < 1e7 && std::isfinite(req.width) ? req.width : -1;
    size_t h = sampleHash(text);
    size_t bytes = 0;
    for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it) {
        TextBlock& b = **it;
        if (b.hash == h && b.width == width && b.text() == text && sameLayout(b.style, style)) {
            if (it != c.blocks.begin()) c.blocks.splice(c.blocks.begin(), c.blocks, it);
            return c.blocks.front();
        }
    }
    LayoutRequest r = req;
    r.width = width;
    auto block = std::make_shared<TextBlock>(std::string(text), style, r);
    block->hash = h;
    block->width = width;
    c.blocks.push_front(block);
    // Older blocks go past the count or the bytes (those still in someone's
    // hands live on there).
    size_t n = 0;
    for (auto it = c.blocks.begin(); it != c.blocks.end();) {
        bytes += (*it)->footprint();
        if (++n > kKeptBlocks || (n > 1 && bytes > kKeptBytes)) {
            it = c.blocks.erase(it);
        } else {
            ++it;
        }
    }
    return block;
}

std::string_view shownPart(std::string_view text, const Font& font, double width, double lines,
                           LineBreakMode mode, std::string& joined) {
    if (!(font.size > 0) || !(lines >= 0) || !(width >= 0)) return text;
    double perLine = std::ceil(std::min(width, 1e6) / (kNarrowestGlyph * font.size)) + 1;
    double budget = (std::min(lines, 1e6) + 1) * perLine;
    if (budget >= static_cast<double>(text.size())) return text;
    auto characters = static_cast<size_t>(budget);
    auto head = [&](size_t count) {
        size_t at = 0;
        for (size_t n = 0; n < count && at < text.size(); ++n)
            at += utf8SequenceLength(static_cast<unsigned char>(text[at]));
        return std::min(at, text.size());
    };
    auto tail = [&](size_t count) {
        size_t at = text.size();
        for (size_t n = 0; n < count && at > 0; ++n) at = previousCharacter(text, at);
        return at;
    };
    if (mode == LineBreakMode::TruncateHead) return text.substr(tail(characters));
    if (mode == LineBreakMode::TruncateMiddle) {
        joined.assign(text.substr(0, head(characters / 2 + 1)));
        joined.append(text.substr(tail(characters / 2 + 1)));
        return joined;
    }
    return text.substr(0, head(characters));
}

}  // namespace pf::detail
