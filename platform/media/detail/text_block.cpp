#include "platform/media/detail/text_block.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <list>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/text.h"

namespace pf::detail {

namespace {

// Bytes handed to Pango at a time: small enough that a run without break
// opportunities or hundreds of short lines stay cheap (Pango's cost grows
// with the square of a piece's length there), large enough that the
// piece's last line, laid out twice, is a small share. A piece that makes
// one line only (a line wider than the piece) grows up to the largest, and
// past a long cluster it ends with.
constexpr size_t kPieceBytes = 512;
constexpr size_t kLargestPiece = 8192;

// A grapheme cluster longer than a piece stays whole up to this length.
constexpr size_t kLargestCluster = 16384;

// Narrower than any glyph of ordinary text at the same size ('i', '.', a
// space), so that a line never holds more characters than the part kept
// for it.
constexpr double kNarrowestGlyph = 0.15;

// Blocks kept per thread, and the bytes they may hold together.
constexpr size_t kKeptBlocks = 512;
constexpr size_t kKeptBytes = 96u << 20;

// Piece layouts kept for drawing and hit tests: a screen shows a few.
constexpr size_t kKeptPieceLayouts = 64;

// Grapheme cluster breaks, as far as a piece's end needs them: a place
// answered as a break is one, and a place inside a cluster is never
// answered as one (a few breaks are taken for joins, which only moves the
// end back).
bool breaksClusters(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
        case G_UNICODE_SURROGATE:
            return true;
        case G_UNICODE_FORMAT:
            // Joiners and tags extend a cluster; the marks that stand before
            // a number begin one.
            return c != 0x200C && c != 0x200D && !(c >= 0xE0020 && c <= 0xE007F) &&
                   !(c >= 0x0600 && c <= 0x0605) && c != 0x06DD && c != 0x070F && c != 0x0890 &&
                   c != 0x0891 && c != 0x08E2 && c != 0x110BD && c != 0x110CD;
        default:
            return false;
    }
}

bool prepends(gunichar c) {
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 ||
           c == 0x0891 || c == 0x08E2 || c == 0x0D4E || c == 0x110BD || c == 0x110CD ||
           c == 0x111C2 || c == 0x111C3 || c == 0x1193F || c == 0x11941 || c == 0x11A3A ||
           (c >= 0x11A84 && c <= 0x11A89) || c == 0x11D46;
}

// A character that belongs to the one before it: a mark, a joiner, a
// variation selector, a skin tone or a tag.
bool extendsCluster(gunichar c) {
    return g_unichar_ismark(c) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || c == 0xFF9E || c == 0xFF9F || c == 0x0E33 ||
           c == 0x0EB3;
}

enum class Jamo { None, Leading, Vowel, Trailing, Syllable, SyllableWithTrailing };

Jamo jamo(gunichar c) {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Jamo::Leading;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Jamo::Vowel;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Jamo::Trailing;
    if (c >= 0xAC00 && c <= 0xD7A3) {
        return (c - 0xAC00) % 28 == 0 ? Jamo::Syllable : Jamo::SyllableWithTrailing;
    }
    return Jamo::None;
}

bool regionalIndicator(gunichar c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether `p` and `c`, in this order, belong to one cluster.
bool oneCluster(gunichar p, gunichar c) {
    if (p == '\r' && c == '\n') return true;
    if (breaksClusters(p) || breaksClusters(c)) return false;
    Jamo jp = jamo(p), jc = jamo(c);
    if (jp == Jamo::Leading && jc != Jamo::None && jc != Jamo::Trailing) return true;
    if ((jp == Jamo::Syllable || jp == Jamo::Vowel) &&
        (jc == Jamo::Vowel || jc == Jamo::Trailing)) {
        return true;
    }
    if ((jp == Jamo::SyllableWithTrailing || jp == Jamo::Trailing) && jc == Jamo::Trailing) {
        return true;
    }
    return extendsCluster(c) || prepends(p) || p == 0x200D ||
           (regionalIndicator(p) && regionalIndicator(c));
}

// Whether `t` can be broken into lines here as Pango would break them:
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

bool continuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t previousCharacter(std::string_view t, size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && continuationByte(t[at])) --at;
    return at;
}

size_t nextCharacter(std::string_view t, size_t at) {
    if (at >= t.size()) return t.size();
    ++at;
    while (at < t.size() && continuationByte(t[at])) ++at;
    return at;
}

gunichar characterAt(std::string_view t, size_t at) {
    gunichar c = g_utf8_get_char_validated(t.data() + at, static_cast<gssize>(t.size() - at));
    return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0xFFFD : c;
}

bool clusterBreak(std::string_view t, size_t at) {
    if (at == 0 || at >= t.size()) return true;
    return !oneCluster(characterAt(t, previousCharacter(t, at)), characterAt(t, at));
}

// Where a piece of at most `limit` bytes from `start` ends: after a space
// or line end near its end if there is one, else between two clusters. A
// piece that starts with a cluster longer than the limit ends with it (up
// to a length that only a hostile text reaches).
size_t pieceEnd(std::string_view t, size_t start, size_t limit) {
    size_t end = start + limit;
    if (end >= t.size()) return t.size();
    while (end > start && continuationByte(t[end])) --end;
    for (size_t i = end; i > start + limit * 3 / 4; --i) {
        char c = t[i - 1];
        if ((c == ' ' || c == '\n' || c == '\t') && clusterBreak(t, i)) return i;
    }
    for (size_t at = end; at > start; at = previousCharacter(t, at)) {
        if (clusterBreak(t, at)) return at;
    }
    size_t at = nextCharacter(t, start);
    while (at < t.size() && at - start < kLargestCluster && !clusterBreak(t, at)) {
        at = nextCharacter(t, at);
    }
    return at;
}

// The bidirectional class of a character as Pango reads it from FriBidi in
// its layouts (the call is marked as old, not as going); a byte that is no
// UTF-8 reads left to right there.
PangoBidiType bidiType(gunichar c) {
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return PANGO_BIDI_TYPE_L;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return pango_bidi_type_for_unichar(c);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// The direction a character sets for its paragraph, as Pango finds it.
PangoDirection strongDirection(PangoBidiType type) {
    switch (type) {
        case PANGO_BIDI_TYPE_L:
        case PANGO_BIDI_TYPE_LRE:
        case PANGO_BIDI_TYPE_LRO:
            return PANGO_DIRECTION_LTR;
        case PANGO_BIDI_TYPE_R:
        case PANGO_BIDI_TYPE_AL:
        case PANGO_BIDI_TYPE_RLE:
        case PANGO_BIDI_TYPE_RLO:
            return PANGO_DIRECTION_RTL;
        default:
            return PANGO_DIRECTION_NEUTRAL;
    }
}

// A character whose class can change the order of the characters around
// it in a paragraph of either direction.
bool reorders(PangoBidiType type) {
    switch (type) {
        case PANGO_BIDI_TYPE_R:
        case PANGO_BIDI_TYPE_AL:
        case PANGO_BIDI_TYPE_AN:
        case PANGO_BIDI_TYPE_LRE:
        case PANGO_BIDI_TYPE_RLE:
        case PANGO_BIDI_TYPE_LRO:
        case PANGO_BIDI_TYPE_RLO:
        case PANGO_BIDI_TYPE_PDF:
        case PANGO_BIDI_TYPE_LRI:
        case PANGO_BIDI_TYPE_RLI:
        case PANGO_BIDI_TYPE_FSI:
        case PANGO_BIDI_TYPE_PDI:
            return true;
        default:
            return false;
    }
}

struct Scanned {
    PangoDirection direction = PANGO_DIRECTION_NEUTRAL;  // of the first strong character
    bool plain = true;
};

// Stops early when `untilStrong` and a strong character is found.
Scanned scan(std::string_view t, bool untilStrong) {
    Scanned out;
    const char* p = t.data();
    const char* end = p + t.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        PangoBidiType type = bidiType(c);
        if (out.direction == PANGO_DIRECTION_NEUTRAL) {
            out.direction = strongDirection(type);
            if (untilStrong && out.direction != PANGO_DIRECTION_NEUTRAL) return out;
        }
        if (reorders(type)) out.plain = false;
        if (!out.plain && out.direction != PANGO_DIRECTION_NEUTRAL) return out;
        bool valid = c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2);
        p = valid ? g_utf8_next_char(p) : p + 1;
    }
    return out;
}

// A script of its own, as Pango itemizes: not one taken from the text
// around (common or inherited).
bool ownScript(GUnicodeScript s) {
    return s != G_UNICODE_SCRIPT_COMMON && s != G_UNICODE_SCRIPT_INHERITED &&
           s != G_UNICODE_SCRIPT_INVALID_CODE;
}

// Brackets and quotes, as Pango pairs them (a few more).
bool opens(gunichar c) {
    GUnicodeType t = g_unichar_type(c);
    return t == G_UNICODE_OPEN_PUNCTUATION || t == G_UNICODE_INITIAL_PUNCTUATION;
}

bool closes(gunichar c) {
    GUnicodeType t = g_unichar_type(c);
    return t == G_UNICODE_CLOSE_PUNCTUATION || t == G_UNICODE_FINAL_PUNCTUATION;
}

bool paragraphEnd(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x2029;
}

// The bytes before a piece searched for the strong character its order
// depends on.
constexpr size_t kContextBytes = 2048;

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
    uint64_t block = 0;  // serial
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

std::atomic<uint64_t> blockSerials{0};

// The style as a block keeps it: what changes no line left out.
TextStyle blockStyle(const TextStyle& s) {
    TextStyle style = s;
    style.runs = fontRuns(s.runs);
    style.alignment = laidAlignment(s.alignment);
    // Ellipsizing styles wrap by words here, as a label's hit test does.
    if (style.lineBreak != LineBreakMode::CharWrap) style.lineBreak = LineBreakMode::WordWrap;
    return style;
}

}  // namespace

TextBlock::TextBlock(std::string text, const TextStyle& s, const LayoutRequest& req)
    : style(blockStyle(s)), serial_(++blockSerials), text_(std::move(text)), req_(req) {
    req_.forHitTest = true;  // no ellipsis: every line is laid out
    req_.height = -1;
    req_.singleLine = false;
}

TextBlock::~TextBlock() {
    // Layouts made on another thread stay in its cache until their slots
    // are taken: their serial matches no other block.
    if (!cacheAlive) return;
    for (auto& l : cache().layouts) {
        if (l.block == serial_) {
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

PangoLayout* TextBlock::newPieceLayout(const Piece& piece, size_t start, size_t end,
                                       const std::vector<TextRun>& runs, bool unwrapped) const {
    std::string_view part = std::string_view(text_).substr(start, end - start);
    LayoutRequest r = req_;
    r.baseDirection = piece.direction;
    if (unwrapped) r.width = -1;
    if (runs.empty()) return newLayout(part, style, r);
    TextStyle s = style;
    s.runs = runsWithin(runs, start, end);
    return newLayout(part, s, r);
}

void TextBlock::findParagraphsBefore(size_t end) {
    while (paragraphsFoundTo_ < std::min(end, text_.size())) {
        const size_t at = paragraphsFoundTo_;
        const size_t rest = std::min<size_t>(text_.size() - at, INT_MAX);
        int delimiter = 0, next = 0;
        pango_find_paragraph_boundary(text_.data() + at, static_cast<int>(rest), &delimiter, &next);
        Scanned found = scan(std::string_view(text_).substr(at, delimiter), false);
        PangoDirection d = found.direction;
        // A paragraph without one takes the one before it's; those before the
        // first that has one take its.
        if (d == PANGO_DIRECTION_NEUTRAL) {
            if (!paragraphs_.empty()) {
                d = paragraphs_.back().direction;
            } else {
                if (!firstStrongFound_) {
                    firstStrong_ = scan(text_, true).direction;
                    firstStrongFound_ = true;
                }
                d = firstStrong_ == PANGO_DIRECTION_RTL ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
            }
        }
        bool plain = found.plain && d == PANGO_DIRECTION_LTR;
        if (paragraphs_.empty() || paragraphs_.back().direction != d ||
            paragraphs_.back().plain != plain) {
            paragraphs_.push_back({at, d, plain});
        }
        paragraphsFoundTo_ = at + static_cast<size_t>(std::max(next, 1));
    }
}

TextBlock::ParagraphKind TextBlock::paragraphAt(size_t at) {
    findParagraphsBefore(at + 1);
    auto it = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), at,
                               [](size_t v, const ParagraphKind& k) { return v < k.at; });
    return it == paragraphs_.begin() ? ParagraphKind{} : *std::prev(it);
}

size_t TextBlock::directionChangeWithin(size_t start, size_t end) {
    findParagraphsBefore(end);
    PangoDirection d = paragraphAt(start).direction;
    auto it = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), start,
                               [](size_t v, const ParagraphKind& k) { return v < k.at; });
    for (; it != paragraphs_.end() && it->at < end; ++it) {
        if (it->direction != d) return it->at;
    }
    return end;
}

size_t TextBlock::lineStart(size_t index) const {
    const Line& l = lines_[index];
    return pieces_[l.piece].from + l.startInPiece;
}

size_t TextBlock::contextStart(size_t at, bool direction) const {
    // Characters of no script of their own (digits, punctuation, emoji)
    // take the script of the run they continue, and with it their font and
    // their line's height: those that start a piece take the next letter's
    // instead, unless the letter before them is laid out again with them.
    // A closing bracket takes the script its opening one stood in.
    bool scriptFound = true, bracket = false;
    GUnicodeScript next = G_UNICODE_SCRIPT_COMMON;
    if (at < text_.size() && !ownScript(g_unichar_get_script(characterAt(text_, at)))) {
        scriptFound = false;
        const size_t end = std::min(text_.size(), at + kContextBytes);
        for (size_t p = at; p < end; p = nextCharacter(text_, p)) {
            gunichar c = characterAt(text_, p);
            if (paragraphEnd(c)) break;
            bracket = bracket || closes(c);
            if (ownScript(g_unichar_get_script(c))) {
                next = g_unichar_get_script(c);
                break;
            }
        }
    }
    bool strongFound = !direction, openerFound = !bracket;
    size_t farthest = at, nearestScript = at;
    const size_t floor = at > kContextBytes ? at - kContextBytes : 0;
    for (size_t p = at; p > floor && !(scriptFound && strongFound);) {
        p = previousCharacter(text_, p);
        gunichar c = characterAt(text_, p);
        if (paragraphEnd(c)) break;
        if (!strongFound && strongDirection(bidiType(c)) != PANGO_DIRECTION_NEUTRAL) {
            strongFound = true;
            farthest = std::min(farthest, p);
        }
        if (scriptFound) continue;
        const bool own = ownScript(g_unichar_get_script(c));
        if (own && nearestScript == at) nearestScript = p;
        if (!openerFound) {
            openerFound = opens(c);
        } else if (closes(c)) {
            bracket = true;
            openerFound = false;
        } else if (own) {
            scriptFound = true;
            if (bracket || g_unichar_get_script(c) != next) farthest = std::min(farthest, p);
        }
    }
    if (!scriptFound) farthest = std::min(farthest, nearestScript);
    if (farthest == at) return at;
    // The line holding it.
    size_t lo = 0, hi = lines_.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (lineStart(mid) <= farthest) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo == 0 ? at : std::min(at, lineStart(lo - 1));
}

void TextBlock::layNext() {
    const size_t start = next_;
    double top = 0;
    if (!pieces_.empty()) {
        const Line& last = lines_.back();
        top = last.y + last.height;
        if (req_.fontLeading) top += fontMetrics(style.font).leading;
    }
    const ParagraphKind kind = paragraphAt(start);
    size_t from = contextStart(start, !kind.plain);
    if (kind.plain && from == start &&
        layOwnLines(start, pieceEnd(text_, start, kLargestPiece), top)) {
        return;
    }
    for (size_t limit = kPieceBytes;;) {
        // A piece holds paragraphs of one direction.
        size_t end = directionChangeWithin(start, pieceEnd(text_, start, limit));
        Piece piece{start, end, top, false, kind.direction, from};
        PangoLayout* layout = newPieceLayout(piece, from, end, style.runs);
        struct Found {
            Line line;
            int startIndex;
        };
        std::vector<Found> found;
        const int skipped = static_cast<int>(start - from);
        bool lined = true;  // the lines of the context end where the piece starts
        double shift = 0;   // of the first line kept in the layout
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int index = 0;
        do {
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            if (line->start_index < skipped) continue;
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            if (found.empty()) {
                lined = line->start_index == skipped;
                shift = static_cast<double>(logical.y) / PANGO_SCALE;
            }
            Line l;
            l.y = top + static_cast<double>(logical.y) / PANGO_SCALE - shift;
            l.height = static_cast<double>(logical.height) / PANGO_SCALE;
            l.x = static_cast<double>(logical.x) / PANGO_SCALE;
            l.width = static_cast<double>(logical.width) / PANGO_SCALE;
            l.baseline =
                top + static_cast<double>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE - shift;
            l.piece = static_cast<uint32_t>(pieces_.size());
            l.indexInPiece = static_cast<uint32_t>(index);
            l.startInPiece = static_cast<uint32_t>(line->start_index);
            l.lengthInPiece = static_cast<uint32_t>(line->length);
            found.push_back({l, line->start_index});
        } while ((++index, pango_layout_iter_next_line(it)));
        pango_layout_iter_free(it);
        g_object_unref(layout);
        if (!lined || found.empty()) {
            // Broken otherwise with what comes before: laid out without it.
            from = start;
            continue;
        }

        bool atEnd = end >= text_.size();
        size_t keep = found.size();
        size_t next = end;
        if (!atEnd && found.size() == 1 && limit < kLargestPiece + kLargestCluster) {
            limit *= 2;  // one line wider than the piece: a larger piece
            continue;
        }
        if (!atEnd && found.size() >= 2) {
            // The last line may go on past the piece: the next piece lays it
            // out again from its start.
            keep = found.size() - 1;
            next = from + static_cast<size_t>(std::max(found.back().startIndex, skipped + 1));
        }
        piece.y = top - shift;
        pieces_.push_back(piece);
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

double TextBlock::lineX(size_t index, double width) const {
    const Line& line = lines_[index];
    if (!(req_.width > 0) || !(width > 0) || width == req_.width) return line.x;
    // The side the line keeps to: its alignment, read by its paragraph's
    // direction as the piece's layout reads it.
    const bool rightToLeft = pieces_[line.piece].direction == PANGO_DIRECTION_RTL;
    double anchor = rightToLeft ? 1 : 0;
    if (style.alignment == TextAlignment::Center) {
        anchor = 0.5;
    } else if (style.alignment == TextAlignment::Right) {
        anchor = 1 - anchor;
    }
    return line.x + anchor * (width - req_.width);
}

bool TextBlock::layOwnLines(size_t start, size_t end, double top) {
    if (!(req_.width > 0) || style.alignment == TextAlignment::Justified || !style.runs.empty() ||
        wrapsByCharacter(style)) {
        return false;
    }
    std::string_view piece = std::string_view(text_).substr(start, end - start);
    if (piece.empty() || !breaksHere(piece)) return false;
    const Piece laid{start, end, top, true, PANGO_DIRECTION_LTR, start};
    PangoLayout* layout = newPieceLayout(laid, start, end, {}, true);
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
    pieces_.push_back(laid);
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
    size_t from = p.ownLines ? p.start + line.startInPiece : p.from;
    size_t to = p.ownLines ? from + line.lengthInPiece : p.end;
    std::vector<TextRun> within = runsWithin(runs, from, to);
    PangoLayout* layout = nullptr;
    for (auto& l : c.layouts) {
        if (l.block == serial_ && l.piece == line.piece && l.line == key && l.layout &&
            sameRuns(l.runs, within)) {
            layout = l.layout;
            break;
        }
    }
    if (!layout) {
        PieceLayout& slot = c.layouts[c.nextSlot];
        c.nextSlot = (c.nextSlot + 1) % c.layouts.size();
        if (slot.layout) g_object_unref(slot.layout);
        slot = {serial_, line.piece, key, std::move(within), nullptr};
        slot.layout = newPieceLayout(p, from, to, runs, p.ownLines);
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
           pieces_.size() * sizeof(Piece) + paragraphs_.size() * sizeof(ParagraphKind);
}

namespace {

double laidWidth(double width) {
    return width > 0 && width < 1e7 && std::isfinite(width) ? width : -1;
}

bool sameBlock(const TextBlock& b, size_t hash, double width, std::string_view text,
               const TextStyle& style) {
    return b.hash == hash && b.width == width && b.text() == text && sameLayout(b.style, style);
}

std::list<std::shared_ptr<TextBlock>>::iterator keptBlock(Cache& c, size_t hash, double width,
                                                          std::string_view text,
                                                          const TextStyle& style) {
    for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it) {
        if (sameBlock(**it, hash, width, text, style)) return it;
    }
    return c.blocks.end();
}

void keep(Cache& c, std::shared_ptr<TextBlock> block) {
    c.blocks.push_front(std::move(block));
    // Older blocks go past the count or the bytes (those still in someone's
    // hands live on there).
    size_t n = 0, bytes = 0;
    for (auto it = c.blocks.begin(); it != c.blocks.end();) {
        bytes += (*it)->footprint();
        if (++n > kKeptBlocks || (n > 1 && bytes > kKeptBytes)) {
            it = c.blocks.erase(it);
        } else {
            ++it;
        }
    }
}

double laidBottom(const TextBlock& b) {
    if (b.complete()) return 1e300;
    if (b.lines().empty()) return 0;
    return b.lines().back().y + b.lines().back().height;
}

// Texts being laid out elsewhere, and who waits for them (main thread).
struct Job {
    uint64_t id = 0;
    size_t hash = 0;
    size_t size = 0;
    double width = 0;
    double bottom = 0;
    TextStyle style;
    std::vector<std::function<void()>> ready;
};

std::vector<Job>& jobs() {
    static std::vector<Job> j;
    return j;
}

// One text at a time: a long text's layout takes one core while the screen
// keeps the other.
DispatchQueue& layoutQueue() {
    // Never destroyed: a layout may still run while the program ends.
    static auto* q = new std::shared_ptr<DispatchQueue>(DispatchQueue::serial("pf.text-layout"));
    return **q;
}

// The main thread takes a block laid out elsewhere, unless it has laid the
// same out as far.
void adopt(std::shared_ptr<TextBlock> block) {
    Cache& c = cache();
    auto it = keptBlock(c, block->hash, block->width, block->text(), block->style);
    if (it != c.blocks.end()) {
        if (laidBottom(**it) >= laidBottom(*block)) {
            c.blocks.splice(c.blocks.begin(), c.blocks, it);
            return;
        }
        c.blocks.erase(it);
    }
    keep(c, std::move(block));
}

}  // namespace

std::shared_ptr<TextBlock> textBlock(std::string_view text, const TextStyle& style,
                                     const LayoutRequest& req) {
    Cache& c = cache();
    double width = laidWidth(req.width);
    size_t h = sampleHash(text);
    if (auto it = keptBlock(c, h, width, text, style); it != c.blocks.end()) {
        if (it != c.blocks.begin()) c.blocks.splice(c.blocks.begin(), c.blocks, it);
        return c.blocks.front();
    }
    LayoutRequest r = req;
    r.width = width;
    auto block = std::make_shared<TextBlock>(std::string(text), style, r);
    block->hash = h;
    block->width = width;
    keep(c, block);
    return block;
}

std::shared_ptr<TextBlock> keptTextBlock(std::string_view text, const TextStyle& style,
                                         const LayoutRequest& req) {
    Cache& c = cache();
    auto it = keptBlock(c, sampleHash(text), laidWidth(req.width), text, style);
    return it == c.blocks.end() ? nullptr : *it;
}

bool laidDownTo(const TextBlock& block, double bottom) {
    return laidBottom(block) > bottom || block.complete();
}

void layTextBlockElsewhere(std::string_view text, const TextStyle& style, const LayoutRequest& req,
                           double bottom, std::function<void()> ready) {
    static uint64_t jobSerials = 0;
    const double width = laidWidth(req.width);
    const size_t h = sampleHash(text);
    for (Job& job : jobs()) {
        if (job.hash == h && job.size == text.size() && job.width == width &&
            job.bottom >= bottom && sameLayout(job.style, style)) {
            job.ready.push_back(std::move(ready));
            return;
        }
    }
    LayoutRequest r = req;
    r.width = width;
    TextStyle laid = blockStyle(style);
    const uint64_t id = ++jobSerials;
    jobs().push_back({id, h, text.size(), width, bottom, laid, {}});
    jobs().back().ready.push_back(std::move(ready));
    layoutQueue().async([text = std::string(text), laid, r, bottom, h, width, id]() mutable {
        auto block = std::make_shared<TextBlock>(std::move(text), laid, r);
        block->hash = h;
        block->width = width;
        block->layUntil(bottom, SIZE_MAX);
        // Handed over whole: this thread keeps no share of it.
        DispatchQueue::main().async([block = std::move(block), id]() mutable {
            adopt(std::move(block));
            auto& all = jobs();
            auto it =
                std::find_if(all.begin(), all.end(), [&](const Job& j) { return j.id == id; });
            if (it == all.end()) return;
            std::vector<std::function<void()>> ready = std::move(it->ready);
            all.erase(it);
            for (auto& f : ready) {
                if (f) f();
            }
        });
    });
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
