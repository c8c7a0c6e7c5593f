#pragma once
// A text laid out in a width in pieces of bounded size (not part of the
// interface). Pango lays a paragraph out in time that grows faster than its
// length (a run without break opportunities, or thousands of short lines,
// takes seconds), so the text is handed to it a piece at a time: each piece
// ends at the start of its last line, which the next piece lays out again in
// full, so the lines come out as one layout of the whole text would break
// them. Pieces are laid out from the top as far as someone asks, and the
// blocks of recent texts are kept, so a long text costs by its length once,
// and each screen update only draws the lines it shows.
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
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
        // Bytes of the piece the line holds (lines broken here, not by
        // Pango; see ownLines).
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

    // Line `index` laid out with the colours and underlines of `runs`
    // (offsets in the whole text; fonts as the block's style has them).
    LaidLine laidLine(size_t index, const std::vector<TextRun>& runs);

    // What the block holds, for the cache's budget.
    size_t footprint() const;

    // Fields of the cache (text_block.cpp).
    size_t hash = 0;
    TextStyle style;
    double width = -1;
    bool hitTest = false;

  private:
    struct Piece {
        size_t start = 0;
        size_t end = 0;
        double y = 0;
        // Broken into lines here, from one unwrapped layout: a piece without
        // white space, which Pango wraps far more slowly, line by line (a
        // run without a break opportunity, Chinese).
        bool ownLines = false;
    };
    PangoLayout* newPieceLayout(size_t start, size_t end, const std::vector<TextRun>& runs) const;
    void layNext();
    bool layOwnLines(size_t start, size_t end, double top);

    std::string text_;
    LayoutRequest req_;
    std::vector<Piece> pieces_;
    std::vector<Line> lines_;
    size_t next_ = 0;
};

// The calling thread's block of `text` in `style` within `req.width` (no
// ellipsis: truncating styles wrap by words), made on first use. Runs that
// change no font change no line, so texts that differ only in colours share
// a block.
std::shared_ptr<TextBlock> textBlock(std::string_view text, const TextStyle& style,
                                     const LayoutRequest& req);

// The part of `text` that can show in `lines` lines of `width` points in
// `font`, with a line more, cut between characters: its head, its tail for
// a head truncation, or both ends joined for a middle one. The whole text
// when it is shorter.
std::string_view shownPart(std::string_view text, const Font& font, double width, double lines,
                           LineBreakMode mode, std::string& joined);

}  // namespace pf::detail
