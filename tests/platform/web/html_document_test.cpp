/*
 * Feeds pages that are very deep or costly to lay out through three levels of the web code. First
 * boundHTML is checked as a plain function from string to string, with small bounds given by the
 * case. Then HTMLDocument gets such pages raw and must lay them out, draw them and keep their
 * text. Last, a WebView loads one of them over HTTP from a loopback server that runs on its own
 * thread, and the test pumps until the delegate hears of an end to the load.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/media/canvas.h"
#include "platform/ui/render.h"
#include "platform/web/html_document.h"
#include "platform/web/html_document_bounds.h"
#include "platform/web/web_view.h"
#include "tests/support/nested_pages.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using test::nestedTables;
using test::repeat;

// One page and what boundHTML must make of it. `flattened` tells that tags past maxNesting were
// left out, `cut` that the page ends early; the two are reported apart, so a case can expect
// either without the other.
struct BoundCase {
    std::string name;
    std::string html;
    size_t maxNesting;
    size_t maxParts;
    std::string expected;
    bool flattened;
    bool cut;
};

class HTMLBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(HTMLBounds, LeavesOutWhatLiesPastTheBounds) {
    const BoundCase& c = GetParam();
    auto b = detail::boundHTML(c.html, c.maxNesting, c.maxParts);
    EXPECT_EQ(b.html, c.expected);
    EXPECT_EQ(b.flattened, c.flattened);
    EXPECT_EQ(b.cut, c.cut);
}

// With maxNesting 2, the third and fourth div go together with their end tags, so a, b and c run
// together as "abc" in the second. With maxParts 4, `<p>`, "one", `</p>` and `<p>` use up the
// bound and "two" is dropped. Each Chinese character counts as a part: five do not fit in the
// three left after `<p>`, and none of them is kept. The unclosed items and cells sit exactly at
// their bound, so counting siblings as nested would flatten them. Names become test names: keep
// them unique, in letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , HTMLBounds,
    ::testing::Values(
        BoundCase{"WithinBoundsUntouched", "<div><p>a <b>b</b></p></div>", 3, 100,
                  "<div><p>a <b>b</b></p></div>", false, false},
        BoundCase{"DeeperTagsLeftOutTheirTextKept",
                  "<div><div><div><div>a</div>b</div>c</div>d</div>e", 2, 100,
                  "<div><div>abc</div>d</div>e", true, false},
        BoundCase{"AnyCase", "<DIV><Div>x</div></DIV>", 1, 100, "<DIV>x</DIV>", true, false},
        BoundCase{"VoidElementsHoldNothing", "<div><br><img src=x><hr/><p>a</p></div>", 2, 100,
                  "<div><br><img src=x><hr/><p>a</p></div>", false, false},
        BoundCase{"UnclosedItemsAndParagraphsAreSiblings",
                  "<ul><li>a<li>b<li>c</ul><p>d<p>e<div>f</div>", 2, 100,
                  "<ul><li>a<li>b<li>c</ul><p>d<p>e<div>f</div>", false, false},
        BoundCase{"CellsAndRowsCloseTheirSiblings", "<table><tr><td>a<td>b<tr><td>c</table>", 3,
                  100, "<table><tr><td>a<td>b<tr><td>c</table>", false, false},
        BoundCase{"ScriptPastTheBoundGoesWhole",
                  "<div><script>if (a<b) x('</div>')</script>t</div>", 1, 100, "<div>t</div>", true,
                  false},
        BoundCase{"TagsInAStyleAreText", "<div><style>a<b>{color:red}</style></div>", 2, 100,
                  "<div><style>a<b>{color:red}</style></div>", false, false},
        BoundCase{"QuotedGreaterThanInAnAttribute", "<div><a title='a>b' href=\"c>d\">x</a></div>",
                  1, 100, "<div>x</div>", true, false},
        BoundCase{"SelfClosingInsideSvg", "<svg><path/><path/><g><path/></g></svg>", 2, 100,
                  "<svg><path/><path/><g><path/></g></svg>", false, false},
        BoundCase{"CommentsAndDoctypeKept", "<!DOCTYPE html><!-- <div><div> --><p>a</p>", 1, 100,
                  "<!DOCTYPE html><!-- <div><div> --><p>a</p>", false, false},
        BoundCase{"TextThatIsNoTag", "a < b <3 </ >", 1, 100, "a < b <3 </ >", false, false},
        BoundCase{"PartsPastTheBoundDropped", "<p>one</p><p>two</p><p>three</p>", 10, 4,
                  "<p>one</p><p>", false, true},
        BoundCase{"ChineseCharactersArePartsEach", "<p>一二三四五</p>", 10, 4, "<p>", false, true},
        BoundCase{"AnUnfinishedTagEndsThePage", "<div>a<div class='x", 10, 100, "<div>a", false,
                  true}),
    [](const auto& info) { return info.param.name; });

// A page nested far deeper than any made by hand, as a hostile server sends
// it, with a line of text at the top of each of its first levels.
std::string deepPage(int depth) {
    // The depth must be at least 20, as the first twenty levels carry the text and depth - 20 bare
    // ones follow. For 20000 that is 20 + 19980 opening tags, matched by 20000 closing ones, so
    // "after" stands directly in the body again.
    return "<html><body>" + repeat("<div style=\"padding-left:1px\">level", 20) +
           repeat("<div style=\"padding-left:1px\">", depth - 20) + "<b>the bottom</b>" +
           repeat("</div>", depth) + "<p>after</p></body></html>";
}

// Uses the default bounds of boundHTML, unlike the table of cases above.
TEST(HTMLDocumentTest, APageNestedTwentyThousandDeepIsLaidOutFlatPastTheBound) {
    auto bounded = detail::boundHTML(deepPage(20000));
    EXPECT_TRUE(bounded.flattened);
    // The bold tag stands past the bound: its text is kept, not its tag.
    EXPECT_NE(bounded.html.find("<div style=\"padding-left:1px\">the bottom</div>"),
              std::string::npos);
    // Finding the tag as well as the text shows that the nesting was counted back down: the end
    // tags of left-out divs must be matched to them, or this paragraph would still count as too
    // deep.
    EXPECT_NE(bounded.html.find("<p>after</p>"), std::string::npos) << "the text is kept";
    EXPECT_FALSE(bounded.cut);

    // The document is given the raw page, not the bounded string from above.
    HTMLDocument doc(deepPage(20000), "http://127.0.0.1/");
    double height = doc.layout(375);
    EXPECT_GT(height, 100);
    Canvas canvas({375, 600});
    canvas.fillRect({0, 0, 375, 600}, Color::white());
    doc.draw(canvas, {0, 0, 375, 600});
    auto image = canvas.image();
    ASSERT_TRUE(image);
    // Set the variable to a directory to keep the drawn picture for a look; unset, nothing is
    // written.
    if (const char* keep = std::getenv("PEMO_KEEP_PICTURES"))
        image->writePNG(std::string(keep) + "/deep-page.png");
}

TEST(HTMLDocumentTest, TablesNestedThirtyDeepAreLaidOutAsBlocksPastTheBound) {
    // Each level of tables doubled the work of the layout before.
    for (const std::string& level :
         {std::string("<table><tr><td>"),
          std::string("<div style=\"display:table\"><div style=\"display:table-cell\">")}) {
        // The levels are never closed, so all thirty are still open at the "x". The second
        // spelling makes a table out of styled divs, which must be held back just as real table
        // tags are.
        HTMLDocument doc("<body>" + repeat(level, 30) + "x</body>", "http://127.0.0.1/");
        EXPECT_GT(doc.layout(375), 10) << level;
    }
}

// A page that is costly because of how its boxes nest, not because of its length alone.
struct WorkCase {
    std::string name;
    std::string html;
    std::string last;  // text the page still shows
};

class HTMLLayoutWork : public ::testing::TestWithParam<WorkCase> {};

// Boxes laid out again for each layout of the box around them made these
// pages take from one second to minutes; past the budget the inner ones
// are laid out as blocks, and the whole text is still there.
TEST_P(HTMLLayoutWork, HostilePagesAreLaidOutFlatPastTheBudget) {
    const WorkCase& c = GetParam();
    HTMLDocument doc(c.html, "http://127.0.0.1/");
    EXPECT_GT(doc.layout(375), 20);
    // Flattening may change how boxes are placed but must not lose text, so the text is searched
    // as well as the height measured.
    EXPECT_NE(doc.text().find(c.last), std::string::npos);
    Canvas canvas({375, 200});
    doc.draw(canvas, {0, 0, 375, 200});
}

INSTANTIATE_TEST_SUITE_P(
    , HTMLLayoutWork,
    ::testing::Values(
        WorkCase{"EightTablesAround3000Paragraphs", nestedTables(8, 3000), "第1000段"},
        WorkCase{"TwentyTables", nestedTables(20, 1), "level 19 of the record"},
        WorkCase{"FortyTables", nestedTables(40, 1), "level 39 of the record"},
        WorkCase{"EightyTables", nestedTables(80, 1), "the end"},
        WorkCase{"TablesOpened767Deep", repeat("<table><tr><td>", 767) + "x", "x"},
        WorkCase{"InlineBlocks", repeat("<span style=\"display:inline-block\">a ", 60), "a"},
        WorkCase{"Floats", repeat("<div style=\"float:left\">f ", 60), "f"}),
    [](const auto& info) { return info.param.name; });

// Serves one page on loopback for the web view.
class OnePage {
  public:
    // The handler reads html_ through `this` on the server's threads, so the object must stay
    // where it is while the server runs.
    explicit OnePage(std::string html) : html_(std::move(html)) {
        server_.Get("/deep.html", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(html_, "text/html; charset=utf-8");
        });
        // Binding comes before the thread starts, so port_ is set and url() is usable as soon as
        // the constructor returns. A request that arrives before the thread accepts waits on the
        // bound socket.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~OnePage() {
        // Stopping comes first because listen_after_bind returns once the server is stopped;
        // joining before that would wait forever. After the join no thread uses html_ or server_,
        // and the members can go.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/deep.html"; }

  private:
    std::string html_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Counts both ways a load can end, so that a wait on the sum of the two stops at a failure instead
// of running to its time limit.
class Finished : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void webViewDidFailLoad(WebView&, int) override { ++failed; }
    int finished = 0;
    int failed = 0;
};

TEST(HTMLDocumentTest, AWebViewShowsADeepPageFromAServer) {
    OnePage page(deepPage(20000));
    auto web = std::make_shared<WebView>(Rect(0, 0, 375, 667));
    auto delegate = std::make_shared<Finished>();
    web->setDelegate(delegate);
    web->loadRequest(page.url());
    ASSERT_TRUE(test::pumpUntil([&] { return delegate->finished + delegate->failed > 0; },
                                std::chrono::seconds(60), "the deep page's load"));
    // The wait above also ends on a failure, so this tells which of the two came.
    ASSERT_EQ(delegate->finished, 1);
    // The height is read after a layout at the view's width of 375.
    web->layoutIfNeeded();
    EXPECT_GT(web->pageHeight(), 400);
    auto image = renderView(*web, 1);
    ASSERT_TRUE(image);
    if (const char* keep = std::getenv("PEMO_KEEP_PICTURES"))
        image->writePNG(std::string(keep) + "/deep-web-view.png");
}

}  // namespace
}  // namespace pf
