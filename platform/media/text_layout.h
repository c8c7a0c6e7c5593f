#pragma once
// A text laid out in a width and kept while it is edited: an edit lays out
// again only the lines it can change (from a line or two before it to where
// the new lines meet the old ones again, at the latest the end of its
// paragraph), and the height, the caret, the hit test and the drawing all
// read the same lines. The lines are those one layout of the whole text
// gives (the piece layout of text_block.h underneath).
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/media/text.h"

namespace pf {

class TextLayout {
  public:
    struct Line {
        double y = 0;  // top, from the top of the text
        double height = 0;
        double x = 0;
        double width = 0;
        size_t start = 0;   // byte offset in the text
        size_t length = 0;  // bytes, without a paragraph's line break
        friend bool operator==(const Line&, const Line&) = default;
    };

    TextLayout();
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Lays `text` out anew, wrapped in `width` points.
    void reset(std::string_view text, const Font& font, TextAlignment alignment, double width);
    bool laysOutAs(const Font& font, TextAlignment alignment, double width) const;
    // The bytes [location, location + length) of the text became
    // `inserted` bytes; `text` is the whole new text.
    void replace(std::string_view text, size_t location, size_t length, size_t inserted);

    size_t lineCount() const;
    Line line(size_t index) const;
    // The lines' height together.
    double height() const;
    // The caret before the character at byte `index` (the end of the text
    // past it): as wide as the caret is drawn, as high as its line.
    Rect caretRect(size_t index) const;
    // The byte offset of the character under `point`, or none when the
    // point lies above, below or beside every line (as a label answers).
    std::optional<size_t> characterIndexAtPoint(Point point) const;
    // The lines within the canvas's clip, the text's top-left at `origin`.
    void draw(Canvas& canvas, Point origin, Color color) const;

  private:
    struct Laid;
    struct Unit;
    struct Place {
        size_t unit = 0;
        size_t line = 0;  // of the unit's block
    };
    Place placeOfLine(size_t index) const;
    Place placeOfIndex(size_t index) const;
    Place placeAtY(double y) const;
    Line lineAt(Place p) const;
    std::shared_ptr<Laid> layOut(std::string_view text) const;
    void relayAll(std::string_view text);
    void restack(size_t from);

    TextStyle style_;
    double width_ = 0;
    size_t textSize_ = 0;
    bool rightToLeft_ = false;
    std::vector<Unit> units_;
};

// The end of `text` that fills a line of `width` points in `font` and more,
// cut between characters (the whole text when it is shorter): all that can
// show of a one-line text kept at its end.
std::string_view lineTail(std::string_view text, const Font& font, double width);

}  // namespace pf
