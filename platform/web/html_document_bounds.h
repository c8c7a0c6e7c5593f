#pragma once
// What of a page the layout engine is given. Its parse and layout recurse
// once per level of nesting and cost more with every level and every part
// (element or word), so a hostile page could end the program or hold the
// screen for seconds: tags past the nesting bound are left out (their
// content stays, flat in the deepest element kept) and past the part bound
// the rest of the page is dropped. A part is an element, a word, a Chinese
// character or 256 bytes of a long tag or style sheet, and costs more the
// deeper it stands; the bound keeps a page's layout to a fraction of a
// second.
#include <cstddef>
#include <string>
#include <string_view>

namespace litehtml {
class document;
}

namespace pf::detail {

inline constexpr size_t kMaxHTMLNesting = 256;
inline constexpr size_t kMaxHTMLParts = 20000;

struct BoundedHTML {
    std::string html;
    bool flattened = false;  // tags past the nesting bound were left out
    bool cut = false;        // the end of the page was dropped
};

BoundedHTML boundHTML(std::string_view html, size_t maxNesting = kMaxHTMLNesting,
                      size_t maxParts = kMaxHTMLParts);

// litehtml lays some boxes out more than once for each layout of the box
// around them, and all they hold with them: a table's cells three times (at
// their narrowest, their widest and their width), a box that shrinks to its
// content (an inline block, a float, an absolutely placed box) twice. So the
// work multiplies with each such box a part stands in. A page's work is the
// sum over its parts of the times each is laid out, more the deeper it
// stands; past the budget such boxes are shown as plain blocks from the
// innermost level out, until the page fits (and never more than
// kMaxBoxNesting of them deep). Ordinary pages stay as they are.
inline constexpr int kMaxBoxNesting = 8;
inline constexpr double kMaxLayoutWork = 400000;

// The work of laying the page out with the boxes past `nesting` levels shown
// as blocks.
double layoutWork(litehtml::document& doc, int nesting);

struct BoundedLayout {
    int nesting = kMaxBoxNesting;  // levels of such boxes kept
    bool flattened = false;        // some were shown as blocks
};
BoundedLayout boundLayoutWork(litehtml::document& doc, double maxWork = kMaxLayoutWork,
                              int maxNesting = kMaxBoxNesting);

}  // namespace pf::detail
