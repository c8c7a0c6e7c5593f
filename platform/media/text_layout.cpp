#include "platform/media/text_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/media/detail/text_block.h"

namespace pf {

namespace {

// The bytes laid out past an edit at first, in the hope that the new lines
// meet the old ones there; four times as many each time they do not.
constexpr size_t kFirstReach = 2048;

// Lines kept from a block before an edit. Fewer are laid out again with the
// edit, so that a few lines never keep a long text's block alive.
constexpr size_t kShortestHead = 16;

// The paragraph separator Pango ends a paragraph at, at `at`: its length, or
// 0 for none.
size_t separatorAt(std::string_view t, size_t at) {
    if (at >= t.size()) return 0;
    if (t[at] == '\n') return 1;
    if (t[at] == '\r') return at + 1 < t.size() && t[at + 1] == '\n' ? 2 : 1;
    if (t.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
}

// Whether the text holds a letter written right to left. Such a text is laid
// out whole after every edit: a paragraph's direction, and the direction of
// the paragraphs without letters after it, depend on the text before.
bool holdsRightToLeft(std::string_view t) {
    const char* p = t.data();
    const char* end = p + t.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;
            continue;
        }
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (pango_unichar_direction(c) == PANGO_DIRECTION_RTL) return true;
        G_GNUC_END_IGNORE_DEPRECATIONS
        p = g_utf8_next_char(p);
    }
    return false;
}

double laidWidth(double width) {
    return width > 0 && width < 1e7 && std::isfinite(width) ? width : -1;
}

}  // namespace

// A block laid out whole, with where each of its lines starts in its text.
struct TextLayout::Laid {
    std::shared_ptr<detail::TextBlock> block;
    std::vector<size_t> starts;
};

// A run of lines of one block: its lines [first, end), whose first starts at
// `start` in the text and lies `top` from the text's top.
struct TextLayout::Unit {
    std::shared_ptr<Laid> laid;
    size_t first = 0;
    size_t end = 0;
    size_t start = 0;
    size_t firstLine = 0;  // the text's line index of `first`
    double top = 0;

    const detail::TextBlock::Line& blockLine(size_t i) const { return laid->block->lines()[i]; }
    double height() const {
        if (end == first) return 0;
        const auto& last = blockLine(end - 1);
        return last.y + last.height - blockLine(first).y;
    }
    // The text offset of the block's line i.
    size_t startOf(size_t i) const { return start + laid->starts[i] - laid->starts[first]; }
    // The text's y of the block's y.
    double textY(double blockY) const { return top + (blockY - blockLine(first).y); }
};

TextLayout::TextLayout() = default;
TextLayout::~TextLayout() = default;

void TextLayout::reset(std::string_view text, const Font& font, TextAlignment alignment,
                       double width) {
    style_ = TextStyle{};
    style_.font = font;
    style_.alignment = alignment;
    width_ = width;
    rightToLeft_ = holdsRightToLeft(text);
    relayAll(text);
}

bool TextLayout::laysOutAs(const Font& font, TextAlignment alignment, double width) const {
    return !units_.empty() && style_.font == font && style_.alignment == alignment &&
           laidWidth(width_) == laidWidth(width);
}

std::shared_ptr<TextLayout::Laid> TextLayout::layOut(std::string_view text) const {
    detail::LayoutRequest req;
    req.width = laidWidth(width_);
    auto laid = std::make_shared<Laid>();
    laid->block = std::make_shared<detail::TextBlock>(std::string(text), style_, req);
    laid->block->layAll();
    // A line goes on where the one before it ends, past a paragraph's end.
    const auto& lines = laid->block->lines();
    const std::string& t = laid->block->text();
    laid->starts.resize(lines.size());
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        laid->starts[i] = at;
        at += lines[i].lengthInPiece;
        at += separatorAt(t, at);
    }
    return laid;
}

void TextLayout::relayAll(std::string_view text) {
    textSize_ = text.size();
    units_.clear();
    Unit u;
    u.laid = layOut(text);
    u.end = u.laid->block->lines().size();
    units_.push_back(std::move(u));
    restack(0);
}

void TextLayout::restack(size_t from) {
    if (from == 0 && !units_.empty()) {
        units_[0].top = 0;
        units_[0].firstLine = 0;
    }
    for (size_t i = std::max<size_t>(from, 1); i < units_.size(); ++i) {
        const Unit& before = units_[i - 1];
        units_[i].top = before.top + before.height();
        units_[i].firstLine = before.firstLine + (before.end - before.first);
    }
}

void TextLayout::replace(std::string_view text, size_t location, size_t length, size_t inserted) {
    if (units_.empty() || location > textSize_ || length > textSize_ - location ||
        text.size() != textSize_ - length + inserted) {
        rightToLeft_ = holdsRightToLeft(text);
        return relayAll(text);
    }
    bool rightToLeft =
        rightToLeft_ ? holdsRightToLeft(text) : holdsRightToLeft(text.substr(location, inserted));
    if (rightToLeft || rightToLeft_) {
        rightToLeft_ = rightToLeft;
        return relayAll(text);
    }
    // Lines before the edit's line can change too: a word that moved to the
    // edited line may now fit on the line before, and a word running on from
    // the line before that may now fit after its start. Earlier lines stay.
    Place editPlace = placeOfIndex(location);
    size_t editLine =
        units_[editPlace.unit].firstLine + editPlace.line - units_[editPlace.unit].first;
    Place from = placeOfLine(editLine >= 2 ? editLine - 2 : 0);
    if (from.line - units_[from.unit].first < kShortestHead) from.line = units_[from.unit].first;
    const size_t restart = units_[from.unit].startOf(from.line);
    // Old lines after the edit, where the new ones may meet them.
    const Place oldAfter = placeOfIndex(location + length);
    const long long delta = static_cast<long long>(inserted) - static_cast<long long>(length);

    // The new lines reach at most the end of the edit's paragraph.
    const size_t editEnd = location + inserted;
    size_t paragraphEnd = editEnd;
    if (editEnd > 0 && editEnd < text.size() && text[editEnd - 1] == '\r' && text[editEnd] == '\n')
        paragraphEnd = editEnd - 1;
    else
        while (paragraphEnd < text.size() && !separatorAt(text, paragraphEnd)) ++paragraphEnd;
    paragraphEnd = std::max(paragraphEnd, restart);

    textSize_ = text.size();
    std::shared_ptr<Laid> laid;
    size_t newLines = 0;  // of the new block, kept
    std::optional<Place> meet;
    for (size_t reach = kFirstReach;; reach *= 4) {
        size_t cut = paragraphEnd;
        if (editEnd + reach < paragraphEnd) {
            cut = editEnd + reach;
            while (cut > editEnd && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        }
        laid = layOut(text.substr(restart, cut - restart));
        const size_t count = laid->block->lines().size();
        // Walk the new lines past the edit beside the old ones; the first
        // that start at the same place in the same text go on alike.
        Place q = oldAfter;
        auto oldStart = [&] { return units_[q.unit].startOf(q.line); };
        auto advance = [&] {
            if (++q.line < units_[q.unit].end) return true;
            if (++q.unit >= units_.size()) return false;
            q.line = units_[q.unit].first;
            return true;
        };
        bool more = true;
        auto meetAt = [&](size_t newStart) {
            size_t old = static_cast<size_t>(static_cast<long long>(newStart) - delta);
            while (more && oldStart() < old) more = advance();
            return more && oldStart() == old;
        };
        for (size_t k = 0; k < count && !meet; ++k) {
            size_t s = restart + laid->starts[k];
            if (s < editEnd) continue;
            if (meetAt(s)) {
                meet = q;
                newLines = k;
            }
        }
        if (meet) break;
        if (cut < paragraphEnd) continue;
        // The paragraph ended: the next one starts as it did.
        newLines = count;
        if (paragraphEnd < text.size()) {
            if (!meetAt(paragraphEnd + separatorAt(text, paragraphEnd))) {
                rightToLeft_ = false;
                return relayAll(text);
            }
            meet = q;
        }
        break;
    }

    std::vector<Unit> units(units_.begin(), units_.begin() + static_cast<long>(from.unit));
    if (from.line > units_[from.unit].first) {
        Unit head = units_[from.unit];
        head.end = from.line;
        units.push_back(std::move(head));
    }
    if (newLines > 0) {
        Unit fresh;
        fresh.laid = laid;
        fresh.end = newLines;
        fresh.start = restart;
        units.push_back(std::move(fresh));
    }
    if (meet) {
        Unit tail = units_[meet->unit];
        tail.start = tail.startOf(meet->line);
        tail.first = meet->line;
        units.push_back(std::move(tail));
        units.insert(units.end(), units_.begin() + static_cast<long>(meet->unit) + 1, units_.end());
        for (size_t i = units.size() - (units_.size() - meet->unit); i < units.size(); ++i)
            units[i].start = static_cast<size_t>(static_cast<long long>(units[i].start) + delta);
    }
    units_ = std::move(units);
    if (units_.empty()) return relayAll(text);
    restack(from.unit);
}

size_t TextLayout::lineCount() const {
    if (units_.empty()) return 0;
    const Unit& last = units_.back();
    return last.firstLine + (last.end - last.first);
}

TextLayout::Place TextLayout::placeOfLine(size_t index) const {
    auto it = std::upper_bound(units_.begin(), units_.end(), index,
                               [](size_t i, const Unit& u) { return i < u.firstLine; });
    size_t unit = static_cast<size_t>(it - units_.begin()) - 1;
    return {unit, units_[unit].first + (index - units_[unit].firstLine)};
}

TextLayout::Place TextLayout::placeOfIndex(size_t index) const {
    index = std::min(index, textSize_);
    auto it = std::upper_bound(units_.begin(), units_.end(), index,
                               [](size_t i, const Unit& u) { return i < u.start; });
    size_t unit = it == units_.begin() ? 0 : static_cast<size_t>(it - units_.begin()) - 1;
    const Unit& u = units_[unit];
    const auto& starts = u.laid->starts;
    size_t inBlock = index - u.start + starts[u.first];
    auto line = std::upper_bound(starts.begin() + static_cast<long>(u.first),
                                 starts.begin() + static_cast<long>(u.end), inBlock);
    size_t i = static_cast<size_t>(line - starts.begin());
    return {unit, i > u.first ? i - 1 : u.first};
}

TextLayout::Line TextLayout::lineAt(Place p) const {
    const Unit& u = units_[p.unit];
    const auto& l = u.blockLine(p.line);
    Line out;
    out.y = u.textY(l.y);
    out.height = l.height;
    out.x = l.x;
    out.width = l.width;
    out.start = u.startOf(p.line);
    out.length = l.lengthInPiece;
    return out;
}

TextLayout::Line TextLayout::line(size_t index) const {
    return lineAt(placeOfLine(index));
}

TextLayout::Place TextLayout::placeAtY(double y) const {
    // The first line whose bottom reaches `y`.
    size_t lo = 0, hi = lineCount();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        Line l = line(mid);
        if (l.y + l.height < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= lineCount()) return {units_.size(), 0};
    return placeOfLine(lo);
}

double TextLayout::height() const {
    if (units_.empty()) return 0;
    return units_.back().top + units_.back().height();
}

Rect TextLayout::caretRect(size_t index) const {
    if (textSize_ == 0 || units_.empty())
        return Rect(0, 0, 2, fontMetrics(style_.font).lineHeight());
    index = std::min(index, textSize_);
    Place p = placeOfIndex(index);
    const Unit& u = units_[p.unit];
    detail::TextBlock::LaidLine laid = u.laid->block->laidLine(p.line, {});
    // A block ends before its paragraph's separator: a caret within a two-
    // byte one stands where the paragraph ends.
    size_t inBlock =
        std::min(index - u.start + u.laid->starts[u.first], u.laid->block->text().size());
    PangoRectangle strong;
    pango_layout_get_cursor_pos(laid.layout, static_cast<int>(inBlock - laid.textStart), &strong,
                                nullptr);
    return Rect(laid.left + static_cast<double>(strong.x) / PANGO_SCALE,
                u.textY(laid.top + static_cast<double>(strong.y) / PANGO_SCALE), 2,
                static_cast<double>(strong.height) / PANGO_SCALE);
}

std::optional<size_t> TextLayout::characterIndexAtPoint(Point point) const {
    if (textSize_ == 0 || units_.empty()) return std::nullopt;
    // Lines count from a point's whole-point neighbourhood, as drawn.
    Place p = placeAtY(point.y - 1);
    if (p.unit >= units_.size()) return std::nullopt;
    size_t i = units_[p.unit].firstLine + p.line - units_[p.unit].first;
    const size_t n = lineCount();
    while (i < n) {
        Line l = line(i);
        if (point.y <= std::ceil(l.y + l.height)) break;
        ++i;
    }
    if (i >= n) return std::nullopt;
    Line l = line(i);
    if (point.y < std::floor(l.y)) return std::nullopt;
    if (point.x < l.x || point.x > l.x + l.width) return std::nullopt;
    p = placeOfLine(i);
    const Unit& u = units_[p.unit];
    detail::TextBlock::LaidLine laid = u.laid->block->laidLine(p.line, {});
    // Within the line chosen, whichever lines its layout holds besides.
    const auto& chosen = u.blockLine(p.line);
    double blockY = chosen.y + chosen.height / 2;
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(
        laid.layout, static_cast<int>(std::lround((point.x - laid.left) * PANGO_SCALE)),
        static_cast<int>(std::lround((blockY - laid.top) * PANGO_SCALE)), &index, &trailing);
    size_t at = u.start - u.laid->starts[u.first] + laid.textStart +
                static_cast<size_t>(std::max(index, 0));
    if (at < textSize_) return at;
    return std::nullopt;
}

void TextLayout::draw(Canvas& canvas, Point origin, Color color) const {
    if (units_.empty() || textSize_ == 0) return;
    Rect clip = canvas.clipBounds();
    double top = std::max(0.0, clip.y() - origin.y);
    double bottom = clip.maxY() - origin.y;
    if (bottom <= top) return;
    TextStyle style = style_;
    style.color = color;
    Place p = placeAtY(top);
    for (size_t unit = p.unit, line = p.line; unit < units_.size(); ++unit) {
        const Unit& u = units_[unit];
        if (unit != p.unit) line = u.first;
        size_t last = line;
        while (last < u.end && u.textY(u.blockLine(last).y) < bottom) ++last;
        if (last > line)
            canvas.drawTextLines(*u.laid->block, line, last,
                                 Point{origin.x, origin.y + u.top - u.blockLine(u.first).y}, style);
        if (last < u.end) break;
    }
}

std::string_view lineTail(std::string_view text, const Font& font, double width) {
    std::string unused;
    return detail::shownPart(text, font, width, 1, LineBreakMode::TruncateHead, unused);
}

}  // namespace pf
