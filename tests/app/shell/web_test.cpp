// The web page screen, the base row cell and the web view under them.
#include <gmock/gmock.h>

#include <fstream>

#include "app/core/http/ld_http.h"
#include <atomic>

#include "app/core/ui/ld_main_scenes.h"
#include "app/core/ui/ld_base_table_view_cell.h"
#include "app/core/web/ld_web_view_view_controller.h"
#include "platform/device/web_view.h"
#include "platform/foundation/curl_transfer.h"
#include "platform/ui/act.h"
#include "platform/ui/navigation_controller.h"
#include "sandbox/common/http_server.h"
#include "tests/app/core/shell/shell_fixture.h"
#include "tests/support/snapshot.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;

// Pages served on loopback for the web view.
class Pages {
  public:
    // Every route is registered before the server starts, so no request can come in ahead of its
    // handler. The members below are initialised before this body runs, which is why the handlers
    // may use localFile and the counter.
    Pages() {
        auto& s = http_.server();
        s.Get("/help/index.html", [](const httplib::Request&, httplib::Response& res) {
            // The page mixes what a reader should see with what must be left out: an entity in the
            // title, a style, a script whose string looks like a paragraph, and a link inside a
            // comment. The hrefs use both kinds of quotes.
            res.set_content(
                "<html><head><title>帮助 &amp; 关于</title><style>p{}</style></head><body>"
                "<h1>常见问题</h1><p>如何添加宠主?</p><script>var x = '<p>no</p>';</script>"
                "<a href=\"answer.html\">答案</a> <a href='/top.html'>首页</a>"
                "<a href=\"bridge://article/7\">文章</a><!-- <a href=\"hidden\">x</a> -->"
                "</body></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/help/answer.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>答案</title><p>点右上角的加号。</p>", "text/html");
        });
        s.Get("/report.html", [](const httplib::Request&, httplib::Response& res) {
            // The link has a fixed height of 40 and the body no margin, so a test can tell where
            // to tap. Seen from /report.html its relative address becomes /answer.html, for which
            // there is no route; the tests check only that it was asked for.
            res.set_content(
                "<html><head><title>报表</title><style>"
                "body{margin:0;font-size:15px} td,th{border-bottom:1px solid #ccc;padding:4px}"
                ".go{display:block;height:40px;background:#469eca;color:white}"
                "</style></head><body>"
                "<a class=go href=\"answer.html\">查看答案</a>"
                "<h2>本月营收</h2><table><tr><th>月份</th><th>营收</th><th>接诊</th></tr>"
                "<tr><td>2024-04</td><td>128,400</td><td>312</td></tr>"
                "<tr><td>2024-05</td><td>131,250</td><td>298</td></tr></table>"
                "<ul><li>外科手术量增长 12%</li><li>复诊率保持在六成以上</li></ul>"
                "<p><img src=\"/pic.png\"> 门诊照片</p></body></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
            // Handlers run on the server's threads while the test reads the count on its own,
            // hence the atomic.
            ++pictureRequests;
            auto png = pf::Image::filled({40, 30}, pf::Color::rgb255(237, 86, 129))->encodePNG();
            res.set_content(std::string(png->begin(), png->end()), "image/png");
        });
        s.Get("/missing.html", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/endless.html", [](const httplib::Request&, httplib::Response& res) {
            // The two tags add 7 characters to a text that already fills the bound, so the body is
            // 7 bytes too long.
            res.set_content("<p>" + std::string(pf::kMaxBodyBytes, 'x') + "</p>", "text/html");
        });
        s.Get("/to-a-file.html", [this](const httplib::Request&, httplib::Response& res) {
            // The request begins at an allowed http address and only the answer points to the
            // disk, so checking the first address alone would not stop it.
            res.set_redirect("file://" + localFile);
        });
        started = http_.start();
    }
    std::string url(const std::string& path) const { return http_.baseUrl() + path; }
    // A constructor cannot use the ASSERT macros, so the result is kept here and each test that
    // makes a Pages asserts it first.
    bool started = false;
    // A page on this device's disk that no server address may reach.
    std::string localFile = writeLocalFile();
    std::atomic<int> pictureRequests{0};

  private:
    static std::string writeLocalFile() {
        auto path = pf::test::testHome() / "local.html";
        // The temporary stream is closed at the end of this statement, so the page is complete on
        // disk before its path is returned.
        std::ofstream(path) << "<title>本机文件</title><p>secret</p>";
        return path.string();
    }
    // Declared last, so it is destroyed first, while the path and counter its handlers use still
    // exist.
    sandbox::HttpServer http_;
};

// Writes down what the web view asks and reports. Refused addresses are recorded too, so a test
// can tell a load that was turned down from one that was never put to the delegate.
class Recorder : public pf::WebViewDelegate {
  public:
    bool webViewShouldStartLoad(pf::WebView&, const std::string& url,
                                pf::WebViewNavigationType type) override {
        asked.push_back(url + (type == pf::WebViewNavigationType::LinkClicked ? " (link)" : ""));
        return url.rfind("bridge://", 0) != 0;
    }
    void webViewDidFinishLoad(pf::WebView&) override { ++finished; }
    void webViewDidFailLoad(pf::WebView&, int error) override { failures.push_back(error); }
    std::vector<std::string> asked;
    int finished = 0;
    std::vector<int> failures;
};

TEST(WebViewTest, ReadsTitleTextAndLinksAndAsksItsDelegateBeforeEachLoad) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    auto web = std::make_shared<pf::WebView>(pf::Rect(0, 0, 320, 480));
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    web->loadRequest(pages.url("/help/index.html"));
    // The load goes on in the background; its outcome reaches the delegate only as the test pumps.
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    EXPECT_EQ(web->pageTitle(), "帮助 & 关于");
    // Blocks begin new lines and links stay within theirs. The blank between the first two links
    // is kept, and the last two touch because the page has nothing between them.
    EXPECT_EQ(web->pageText(), "常见问题\n如何添加宠主?\n答案 首页文章");
    ASSERT_EQ(web->links().size(), 3u);
    EXPECT_EQ(web->links()[0].href, "answer.html");
    EXPECT_EQ(web->links()[1].text, "首页");
    EXPECT_EQ(web->dumpText(), "帮助 & 关于: 常见问题");

    // A link the delegate refuses loads nothing; a relative one resolves
    // against the page.
    EXPECT_FALSE(web->followLink("bridge://article/7"));
    // No link on the page has this href, so the delegate is not even asked; the list checked below
    // has no entry for it.
    EXPECT_FALSE(web->followLink("not-a-link.html"));
    EXPECT_TRUE(web->followLink("answer.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 2; }));
    EXPECT_EQ(web->pageText(), "点右上角的加号。");
    EXPECT_THAT(recorder->asked,
                ElementsAre(pages.url("/help/index.html"), "bridge://article/7 (link)",
                            pages.url("/help/answer.html") + " (link)"));
    // Only loads that went ahead count: the first page and the answer, not the refused bridge
    // address.
    EXPECT_EQ(web->loadHistory().size(), 2u);

    web->loadRequest(pages.url("/missing.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !recorder->failures.empty(); }));
    EXPECT_THAT(recorder->failures, ElementsAre(404));
    // A failed load leaves the page that was there before it in place.
    EXPECT_EQ(web->pageText(), "点右上角的加号。");
}

TEST(WebViewTest, LaysThePageOutAtItsWidthWithItsPicturesAndFollowsATappedLink) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    auto web = std::make_shared<pf::WebView>(pf::Rect(0, 0, 320, 400));
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    web->loadRequest(pages.url("/report.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    // The load ends with the page's picture in.
    EXPECT_EQ(pages.pictureRequests.load(), 1);
    EXPECT_EQ(web->pageText().find("2024-04 128,400 312") != std::string::npos, true)
        << web->pageText();
    web->layoutIfNeeded();
    EXPECT_GT(web->pageHeight(), 200);
    EXPECT_EQ(web->contentSize().width, 320);
    EXPECT_TRUE(pf::test::matchesSnapshot(*web, "web-page"));

    // A narrower view lays the same page out taller.
    auto narrow = std::make_shared<pf::WebView>(pf::Rect(0, 0, 160, 400));
    // This view has no delegate to count finished loads, so the wait looks at isLoading() instead.
    narrow->loadRequest(pages.url("/report.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !narrow->isLoading(); }));
    narrow->layoutIfNeeded();
    EXPECT_GT(narrow->pageHeight(), web->pageHeight());

    // Blank page space follows nothing; the link's box follows the link.
    EXPECT_EQ(web->linkAt({300, 390}), std::nullopt);
    // The tap must not reach the delegate: asked still holds just the page's own load.
    pf::act::tap(*web, {300, 390});
    EXPECT_EQ(recorder->asked.size(), 1u);
    // The link is a block 40 high at the top of a page without margins, so a point at y 20 falls
    // halfway down it.
    EXPECT_EQ(web->linkAt({100, 20}), "answer.html");
    pf::act::tap(*web, {100, 20});
    EXPECT_THAT(recorder->asked, ElementsAre(pages.url("/report.html"),
                                             pages.url("/answer.html") + " (link)"));
}

TEST(WebViewTest, ALaterLoadReplacesOneUnderWay) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    auto web = std::make_shared<pf::WebView>();
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    web->loadRequest(pages.url("/help/index.html"));
    // Issued before any pumping, so the first load cannot have been reported as finished yet.
    web->loadRequest(pages.url("/help/answer.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    EXPECT_EQ(web->pageTitle(), "答案");
    // The first page's answer, whenever it comes, is dropped.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !web->isLoading(); }));
    EXPECT_EQ(web->pageTitle(), "答案");
    // Still 1 after the view is idle: the replaced load never reports an end of its own.
    EXPECT_EQ(recorder->finished, 1);
}

TEST(WebViewTest, LoadsOnlyHttpPagesOfBoundedLength) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    struct Case {
        const char* name;
        std::string url;
        int error;
    };
    const Case cases[] = {
        {"a file of this device", "file://" + pages.localFile, pf::kWebViewErrorBadAddress},
        {"a redirect to a file", pages.url("/to-a-file.html"), pf::kWebViewErrorUnreachable},
        {"a page past the bound", pages.url("/endless.html"), pf::kWebViewErrorTooLarge},
    };
    auto web = std::make_shared<pf::WebView>();
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    // A good page goes in first, so that each refused load below can be seen to leave its title
    // standing.
    web->loadRequest(pages.url("/help/answer.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the failure of the case before would end the wait at once and be taken
        // for this one's.
        recorder->failures.clear();
        web->loadRequest(c.url);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return !recorder->failures.empty(); }));
        EXPECT_THAT(recorder->failures, ElementsAre(c.error));
        EXPECT_EQ(web->pageTitle(), "答案");
    }
}

TEST(RemoteAddressTest, TheAppReadsOnlyHttpContentOfBoundedLength) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    // The body comes back as served, tags included; nothing is parsed here.
    EXPECT_EQ(ldReadAddress(pages.url("/help/answer.html")),
              "<title>答案</title><p>点右上角的加号。</p>");
    // Refusal looks the same for every reason, whether a bad scheme, a bare path, a redirect to
    // disk, too long a body or a 404: no value, and no error code to tell them apart.
    for (const std::string& refused :
         {"file://" + pages.localFile, pages.localFile, pages.url("/to-a-file.html"),
          pages.url("/endless.html"), pages.url("/missing.html"), std::string("ftp://h/x")}) {
        EXPECT_EQ(ldReadAddress(refused), std::nullopt) << refused;
    }
}

TEST(WebViewTest, ResolvesLinksAgainstThePage) {
    struct Case {
        const char* base;
        const char* href;
        const char* expected;
    };
    // A relative href replaces what follows the base's last slash, query included, so b.html?x=1
    // gives way to c.html. A base without a path gets a slash, "//cdn/x.js" takes over only the
    // scheme, and an href with its own scheme stays as it is.
    for (const Case& c : std::vector<Case>{
             {"http://h:1/a/b.html?x=1", "c.html", "http://h:1/a/c.html"},
             {"http://h:1/a/b.html", "/c.html", "http://h:1/c.html"},
             {"http://h:1", "c.html", "http://h:1/c.html"},
             {"https://h/a/", "//cdn/x.js", "https://cdn/x.js"},
             {"http://h/a/b", "bridge://news/3", "bridge://news/3"},
         }) {
        EXPECT_EQ(pf::WebView::resolve(c.base, c.href), c.expected) << c.base << " + " << c.href;
    }
}

using WebPageScreenTest = ShellTest;

TEST_F(WebPageScreenTest, ShowsThePageAndHidesTheTabBarWhileOnScreen) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    // The account has to be stored before the launch, which then is expected to end in the tab bar
    // rather than another root.
    storeDemoAccount();
    launch();
    ASSERT_NE(tabs(), nullptr);
    auto* home = dynamic_cast<pf::NavigationController*>(tabs()->viewControllers().at(0).get());
    ASSERT_NE(home, nullptr);

    auto screen = std::make_shared<LDWebViewViewController>();
    screen->webUrl = pages.url("/help/index.html");
    home->pushViewController(screen, true);
    EXPECT_FALSE(tabs()->isTabBarShown());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return screen->webView->pageTitle() == "帮助 & 关于"; }));
    EXPECT_TRUE(screen->webView->scalesPageToFit());
    // Frames are settled by a layout pass, so the comparison of the web view with its parent comes
    // after one.
    app_->window->layoutIfNeeded();
    EXPECT_EQ(screen->webView->frame(), screen->view()->bounds());
    EXPECT_EQ(screen->view()->backgroundColor(), pf::Color::white());
    EXPECT_EQ(home->navigationBar().tintColor(), pf::Color::white());

    pf::act::goBack(*home);
    EXPECT_TRUE(tabs()->isTabBarShown());
    EXPECT_EQ(home->topViewController(), home->viewControllers().front().get());
    // The launch began sign-ins in the background; waiting for them keeps TearDown from stopping
    // the servers halfway through.
    waitForSignIns();
}

TEST_F(WebPageScreenTest, WithoutAnAddressItLoadsNothing) {
    auto screen = std::make_shared<LDWebViewViewController>();
    auto nav = LDMainScenes::navigationScene(screen);
    // Asking for the view is enough to have the screen build its web view; no window or pumping is
    // needed.
    nav->view();
    ASSERT_TRUE(screen->webView);
    EXPECT_FALSE(screen->webView->requestURL().has_value());
    EXPECT_TRUE(screen->webView->loadHistory().empty());
    EXPECT_EQ(screen->webView->pageText(), "");
    EXPECT_EQ(screen->webView->backgroundColor(), pf::Color::white());
}

TEST(BaseCellTest, ARowIsFiftyHighWithTheArrowAtItsRight) {
    auto cell = std::make_shared<LDBaseTableViewCell>(pf::TableViewCellStyle::Default, "row");
    EXPECT_EQ(cell->cellHeight, 50);
    EXPECT_EQ(cell->reuseIdentifier(), "row");
    ASSERT_TRUE(cell->baseRightImage);
    ASSERT_TRUE(cell->baseRightImage->image());
    EXPECT_EQ(cell->baseRightImage->image()->name(), "account_arrow");
    EXPECT_EQ(cell->baseRightImage->superview(), &cell->contentView());
    cell->setFrame(pf::Rect(0, 0, 375, cell->cellHeight));
    // The cell's pass sizes the content view and the content view's own pass then places the
    // arrow, so the order matters.
    cell->layoutIfNeeded();
    cell->contentView().layoutIfNeeded();
    pf::Rect content = cell->contentView().bounds();
    // In a content view 375 wide and 50 high the arrow sits at x 355 and y 17.5, which leaves 10
    // free to its right.
    EXPECT_EQ(cell->baseRightImage->frame(),
              pf::Rect(content.width() - 20, (content.height() - 15) / 2, 10, 15));

    LDBaseTableViewCellModel model;
    EXPECT_TRUE(model.hasTitle);
    EXPECT_EQ(model.title, "");
    EXPECT_EQ(model.baseCell, nullptr);
}

}  // namespace
}  // namespace shelltest
