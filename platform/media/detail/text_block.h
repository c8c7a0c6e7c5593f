#pragma once
// A text laid out in a width in pieces of bounded size (not part of the
// interface). Pango lays a paragraph out in time that grows faster than its
// length (a run without break opportunities, or thousands of short lines,
// takes seconds), so the text is handed to it a piece at a time: each piece
// ends at the start of its last line, which the next piece lays out again in
// full, so the lines come out as one layout of the whole text would break
// them. Each piece is laid out in the direction its paragraph takes in the
// whole text, and ends between two grapheme clusters. Pieces are laid out
// from the top as far as someone asks, and the blocks of recent texts are
// kept, so a long text costs by its length once, and each screen update
// only draws the lines it shows.
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/detail/pango_text.h"
#include "platform/media/text.h"

namespace pf::detail {

class TextBlock {
  public:
    struct Line {
        double y = 0;  // top, from the top of the block
        double height = 0;
        double x = 0;
        double width = 0;
        double baseline = 0;  // from the top of the block
        uint32_t piece = 0;
        uint32_t indexInPiece = 0;
        // Bytes of the piece's layout the line holds.
        uint32_t startInPiece = 0;
        uint32_t lengthInPiece = 0;
    };

    // A laid-out line as Pango holds it: its layout (valid until the next
    // call on any block of this thread), where the layout's origin lies in
    // the block, and where its text starts in the block's text.
    struct LaidLine {
        PangoLayout* layout = nullptr;
        PangoLayoutLine* line = nullptr;
        double left = 0;
        double top = 0;
        size_t textStart = 0;
    };

    TextBlock(std::string text, const TextStyle& style, const LayoutRequest& req);
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    const std::string& text() const { return text_; }
    // Lays out further until the lines reach `bottom` points from the top
    // and number at least `count`, or the text ends.
    void layUntil(double bottom, size_t count);
    void layAll() { layUntil(1e300, SIZE_MAX); }
    bool complete() const { return next_ >= text_.size() && !lines_.empty(); }
    const std::vector<Line>& lines() const { return lines_; }
    // The first line whose bottom reaches below `y` (lines().size() when
    // none of those laid out so far does).
    size_t lineAt(double y) const;
    // Where line `index` starts when the lines, broken in the block's width,
    // are aligned in `width` instead (its own x for the block's width or an
    // unlimited one).
    double lineX(size_t index, double width) const;

    // Line `index` laid out with the colours and underlines of `runs`
    // (offsets in the whole text; fonts as the block's style has them).
    LaidLine laidLine(size_t index, const std::vector<TextRun>& runs);

    // What the block holds, for the cache's budget.
    size_t footprint() const;
    // Unique among the blocks of the process, never reused.
    uint64_t serial() const { return serial_; }

    // Fields of the cache (text_block.cpp).
    size_t hash = 0;
    TextStyle style;
    double width = -1;
    bool hitTest = false;

  private:
    struct Piece {
        size_t start = 0;  // of its first line
        size_t end = 0;
        double y = 0;  // of its layout's top
        // Broken into lines here, from one unwrapped layout: a piece without
        // white space, which Pango wraps far more slowly, line by line (a
        // run without a break opportunity, Chinese).
        bool ownLines = false;
        // Of the paragraphs the piece holds (one layout of the whole text
        // gives each paragraph the direction of its first strong character;
        // a piece starting inside a paragraph may hold none).
        PangoDirection direction = PANGO_DIRECTION_LTR;
        // Where its layout starts: before `start` by the lines that the
        // order of its first line's characters depends on (those back to the
        // last strong character of the paragraph), laid out again.
        size_t from = 0;
    };
    // Where the paragraphs change direction, or start or stop holding
    // characters that can change the order of others (right-to-left ones,
    // Arabic digits, embeddings), from the start of the first paragraph that
    // does.
    struct ParagraphKind {
        size_t at = 0;
        PangoDirection direction = PANGO_DIRECTION_LTR;
        bool plain = true;  // left to right and nothing to reorder
    };
    PangoLayout* newPieceLayout(const Piece& piece, size_t start, size_t end,
                                const std::vector<TextRun>& runs, bool unwrapped = false) const;
    void layNext();
    bool layOwnLines(size_t start, size_t end, double top);
    // The kind of the paragraph holding `at`.
    ParagraphKind paragraphAt(size_t at);
    // The first paragraph start after `start` and before `end` where the
    // direction changes (`end` when none does).
    size_t directionChangeWithin(size_t start, size_t end);
    // Finds the kinds of the paragraphs that start before `end`.
    void findParagraphsBefore(size_t end);
    // The start of the line laid out so far that holds what the lines from
    // `at` depend on: with `direction` the paragraph's last strong character
    // before `at`, and when the characters at `at` take their script from
    // the run they continue, the character that gives that run its script;
    // `at` when none is needed or near.
    size_t contextStart(size_t at, bool direction) const;
    // Where line `index` starts in the text.
    size_t lineStart(size_t index) const;

    const uint64_t serial_;
    std::string text_;
    LayoutRequest req_;
    std::vector<Piece> pieces_;
    std::vector<Line> lines_;
    size_t next_ = 0;
    std::vector<ParagraphKind> paragraphs_;
    size_t paragraphsFoundTo_ = 0;  // paragraphs starting before it are known
    PangoDirection firstStrong_ = PANGO_DIRECTION_NEUTRAL;  // of the whole text
    bool firstStrongFound_ = false;
};

// The calling thread's block of `text` in `style` within `req.width` (no
// ellipsis: truncating styles wrap by words), made on first use. Runs that
// change no font change no line, so texts that differ only in colours share
// a block.
std::shared_ptr<TextBlock> textBlock(std::string_view text, const TextStyle& style,
                                     const LayoutRequest& req);
// The calling thread's block as textBlock finds it, none when it has none.
std::shared_ptr<TextBlock> keptTextBlock(std::string_view text, const TextStyle& style,
                                         const LayoutRequest& req);
// Whether the block's lines reach below `bottom` or the text's end.
bool laidDownTo(const TextBlock& block, double bottom);
// Lays `text` out down to `bottom` (and a line more) on a worker, one text
// at a time, and hands the block to the main thread's blocks; `ready` runs
// on the main queue then. Requests for a text already on its way wait for
// that one. Main thread only.
void layTextBlockElsewhere(std::string_view text, const TextStyle& style, const LayoutRequest& req,
                           double bottom, std::function<void()> ready);

// The part of `text` that can show in `lines` lines of `width` points in
// `font`, with a line more, cut between characters: its head, its tail for
// a head truncation, or both ends joined for a middle one. The whole text
// when it is shorter.
std::string_view shownPart(std::string_view text, const Font& font, double width, double lines,
                           LineBreakMode mode, std::string& joined);

}  // namespace pf::detail
