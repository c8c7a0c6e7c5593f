#pragma once
// Pages whose nesting makes layout work multiply, shared by the web tests and
// the layout benchmark so that both measure the same page.
#include <string>

namespace pf::test {

inline std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// `levels` tables one in the other, a line in each, around `paragraphs`
// paragraphs, then "the end"; eight around 3,000 make about 110 KB.
inline std::string nestedTables(int levels, int paragraphs) {
    std::string html = "<html><body>";
    for (int i = 0; i < levels; ++i)
        html += "<table><tr><td>level " + std::to_string(i) + " of the record";
    for (int i = 0; i < paragraphs; ++i)
        html += "<p>第" + std::to_string(i) + "段 the record of a visit.</p>";
    return html + repeat("</td></tr></table>", levels) + "<p>the end</p></body></html>";
}

}  // namespace pf::test
