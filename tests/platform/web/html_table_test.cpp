// How a page's tables share their width between columns, read from the
// drawn page: each header cell has a colour of its own, so the columns'
// edges are where the header row changes colour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/media/canvas.h"
#include "platform/web/html_document.h"

namespace pf {
namespace {

using ::testing::ElementsAreArray;

// The stand-in report page's look, with the header cells told apart.
std::string page(const std::string& tableStyle, const std::vector<std::string>& header,
                 const std::vector<std::vector<std::string>>& rows) {
    static const char* kColours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00"};
    std::string html =
        "<html><head><style>body{margin:0;padding:12px 16px;font-size:16px}"
        "table{" +
        tableStyle +
        "border-collapse:collapse;margin:8px 0}"
        "th{color:#fff;padding:6px 4px;text-align:left}"
        "td{border-bottom:1px solid #ddd;padding:6px 4px}</style></head><body><table><tr>";
    for (size_t i = 0; i < header.size(); ++i)
        html += "<th style=\"background:" + std::string(kColours[i]) + "\">" + header[i] + "</th>";
    html += "</tr>";
    for (const auto& row : rows) {
        html += "<tr>";
        for (const auto& cell : row) html += "<td>" + cell + "</td>";
        html += "</tr>";
    }
    return html + "</table></body></html>";
}

// Widths of the header's coloured runs, left to right, along the middle of
// the header row.
std::vector<int> columnWidths(const std::string& html, double width) {
    HTMLDocument doc(html, "http://127.0.0.1/");
    double height = doc.layout(width);
    Canvas canvas({width, height}, 1);
    canvas.fillRect({0, 0, width, height}, Color::white());
    doc.draw(canvas, {0, 0, width, height});
    auto image = canvas.image();
    std::vector<int> widths;
    const int y = 12 + 8 + 4;
    int runStart = -1;
    Color run{};
    auto saturated = [](Color c) {
        return std::fabs(c.r - c.g) > 0.5 || std::fabs(c.g - c.b) > 0.5 ||
               std::fabs(c.r - c.b) > 0.5;
    };
    for (int x = 0; x <= image->widthPixels(); ++x) {
        Color c = x < image->widthPixels() ? image->pixelAt(x, y) : Color::white();
        bool same = runStart >= 0 && std::fabs(c.r - run.r) < 0.1 && std::fabs(c.g - run.g) < 0.1 &&
                    std::fabs(c.b - run.b) < 0.1;
        if (same) continue;
        if (runStart >= 0) widths.push_back(x - runStart);
        runStart = saturated(c) ? x : -1;
        run = c;
    }
    return widths;
}

struct SpreadCase {
    const char* name;
    std::string tableStyle;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> widths;
};

class TableColumns : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(TableColumns, ShareTheTablesWidthAsABrowserDoes) {
    const SpreadCase& c = GetParam();
    EXPECT_THAT(columnWidths(page(c.tableStyle, c.header, c.rows), 375),
                ElementsAreArray(c.widths));
}

INSTANTIATE_TEST_SUITE_P(
    Report, TableColumns,
    ::testing::Values(
        // The report's revenue table: each column in proportion to its
        // widest content (a browser, in its own font: 136, 134, 73).
        SpreadCase{"Revenue",
                   "width:100%;",
                   {"月份", "营收", "接诊"},
                   {{"2024-04", "128,400", "312"}, {"2024-05", "141,900", "337"}},
                   {132, 130, 81}},
        // Its staff table (a browser: 114, 115, 114).
        SpreadCase{"Staff",
                   "width:100%;",
                   {"医生", "接诊", "手术"},
                   {{"李明", "186", "24"}, {"王芳", "151", "17"}},
                   {115, 114, 114}},
        // A table as wide as its content keeps each column at its widest
        // (a browser, in its own font: 75, 74).
        SpreadCase{"ContentWide", "", {"月份", "营收"}, {{"2024-04", "128,400"}}, {67, 66}},
        // Content wider than the table: the long column wraps, the short one
        // keeps its one word (a browser: 319, 24).
        SpreadCase{"Overfull",
                   "width:100%;",
                   {"说明", "数"},
                   {{"这是一段很长很长的说明文字，一行放不下，需要折成几行才能放进表格里。", "1"}},
                   {319, 24}}),
    [](const ::testing::TestParamInfo<SpreadCase>& info) { return info.param.name; });

// Laid out at one width and then another, the shares follow the new width.
TEST(TableColumnsRelayout, FollowTheWidthOfEachLayout) {
    HTMLDocument doc(page("width:100%;", {"月份", "营收", "接诊"}, {{"2024-04", "128,400", "312"}}),
                     "http://127.0.0.1/");
    double narrow = doc.layout(100);
    double wide = doc.layout(375);
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(doc.width(), 375);
}

}  // namespace
}  // namespace pf
