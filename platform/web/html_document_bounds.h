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

// A table is laid out again for every pass of the table around it, so the
// work doubles with each level: tables (by tag or by style) nested deeper
// than this are shown as blocks. True when one was.
inline constexpr int kMaxTableNesting = 8;
bool flattenDeepTables(litehtml::document& doc, int maxNesting = kMaxTableNesting);

}  // namespace pf::detail
