// What a page shows as its title, text and links, read from the same
// document the web view lays out.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/web/html_document.h"

namespace pf {
namespace {

// What a page must read as. A link's href is expected as the page writes it, with entities decoded
// but not resolved against the page's address.
struct Read {
    const char* name;
    const char* html;
    const char* title;
    const char* text;
    std::vector<std::pair<std::string, std::string>> links;  // href, text
};

class PageReading : public ::testing::TestWithParam<Read> {};

TEST_P(PageReading, GivesTitleTextAndLinks) {
    const Read& r = GetParam();
    HTMLDocument doc(r.html, "http://127.0.0.1/help/index.html");
    EXPECT_EQ(doc.title(), r.title);
    EXPECT_EQ(doc.text(), r.text);
    // Copied into plain pairs so that the whole list, its order included, is compared at once.
    std::vector<std::pair<std::string, std::string>> links;
    for (const WebLink& l : doc.links()) links.emplace_back(l.href, l.text);
    EXPECT_EQ(links, r.links);
}

// Text of scripts, styles and comments is left out. A blank between two links stays as one space,
// while 首页 and 文章 touch in the source and so run together. Cells are parted by a space, rows and
// items by a line break. A run of blanks holding line breaks folds to one break, so "c\n\n\n d"
// gives "c\nd", and two `&nbsp;` fold to one space. An anchor with no href or an empty one keeps
// its text but is no link.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageReading,
    ::testing::Values(
        Read{"blocks_links_and_what_is_not_shown",
             "<html><head><title>帮助 &amp; 关于</title><style>p{}</style></head><body>"
             "<h1>常见问题</h1><p>如何添加宠主?</p><script>var x = '<p>no</p>';</script>"
             "<a href=\"answer.html\">答案</a> <a href='/top.html'>首页</a>"
             "<a href=\"bridge://article/7\">文章</a><!-- <a href=\"hidden\">x</a> -->"
             "</body></html>",
             "帮助 & 关于",
             "常见问题\n如何添加宠主?\n答案 首页文章",
             {{"answer.html", "答案"}, {"/top.html", "首页"}, {"bridge://article/7", "文章"}}},
        Read{"table_cells_apart_rows_on_lines",
             "<table><tr><th>月份</th><th>营收</th></tr>\n"
             "<tr><td>2024-04</td><td>128,400</td></tr></table><ul><li>一</li><li>二</li></ul>",
             "",
             "月份 营收\n2024-04 128,400\n一\n二",
             {}},
        Read{"blanks_folded_and_entities_read",
             "<title>\n  报表\n  月度 </title><p>  a &lt;b&gt;&nbsp;&nbsp;c\n\n\n d </p>"
             "<div><a href=\"x.html?a=1&amp;b=2\">  下 一页 </a><a>无地址</a>"
             "<a href=\"\">空</a></div>",
             "报表\n月度",
             "a <b> c\nd\n下 一页 无地址空",
             {{"x.html?a=1&b=2", "下 一页"}}},
        Read{"nothing", "", "", "", {}}),
    [](const ::testing::TestParamInfo<Read>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pf
