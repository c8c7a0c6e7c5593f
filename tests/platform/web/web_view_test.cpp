// The web view against pages on loopback: what it reads of a page, its
// delegate's say over each load, the laid-out page and its links, and the
// loads it refuses.
#include <gmock/gmock.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "platform/device/url_opening.h"
#include "platform/foundation/application.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/common/http_server.h"
#include "tests/support/closed_port.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"
#include "tests/support/web_link_tap.h"
#include "tests/support/web_pages.h"

namespace pf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Pages = test::WebPages;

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
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    EXPECT_EQ(web->pageTitle(), "帮助 & 关于");
    EXPECT_EQ(web->pageText(), "常见问题\n如何添加宠主?\n答案 首页文章");
    ASSERT_EQ(web->links().size(), 3u);
    EXPECT_EQ(web->links()[0].href, "answer.html");
    EXPECT_EQ(web->links()[1].text, "首页");
    EXPECT_EQ(web->dumpText(), "帮助 & 关于: 常见问题");

    // A link the delegate refuses loads nothing; a relative one resolves
    // against the page.
    EXPECT_FALSE(web->followLink("bridge://article/7"));
    EXPECT_FALSE(web->followLink("not-a-link.html"));
    EXPECT_TRUE(web->followLink("answer.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 2; }));
    EXPECT_EQ(web->pageText(), "点右上角的加号。");
    EXPECT_THAT(recorder->asked,
                ElementsAre(pages.url("/help/index.html"), "bridge://article/7 (link)",
                            pages.url("/help/answer.html") + " (link)"));
    EXPECT_EQ(web->loadHistory().size(), 2u);

    web->loadRequest(pages.url("/missing.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !recorder->failures.empty(); }));
    EXPECT_THAT(recorder->failures, ElementsAre(404));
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
    narrow->loadRequest(pages.url("/report.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !narrow->isLoading(); }));
    narrow->layoutIfNeeded();
    EXPECT_GT(narrow->pageHeight(), web->pageHeight());

    // Blank page space follows nothing; the link's box follows the link.
    EXPECT_EQ(web->linkAt({300, 390}), std::nullopt);
    pf::act::tap(*web, {300, 390});
    EXPECT_EQ(recorder->asked.size(), 1u);
    EXPECT_EQ(web->linkAt({100, 20}), "answer.html");
    pf::act::tap(*web, {100, 20});
    EXPECT_THAT(recorder->asked,
                ElementsAre(pages.url("/report.html"), pages.url("/answer.html") + " (link)"));
}

TEST(WebViewTest, ALaterLoadReplacesOneUnderWay) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    auto web = std::make_shared<pf::WebView>();
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    web->loadRequest(pages.url("/help/index.html"));
    web->loadRequest(pages.url("/help/answer.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    EXPECT_EQ(web->pageTitle(), "答案");
    // The first page's answer, whenever it comes, is dropped.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !web->isLoading(); }));
    EXPECT_EQ(web->pageTitle(), "答案");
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
    web->loadRequest(pages.url("/help/answer.html"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return recorder->finished == 1; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->failures.clear();
        web->loadRequest(c.url);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return !recorder->failures.empty(); }));
        EXPECT_THAT(recorder->failures, ElementsAre(c.error));
        EXPECT_EQ(web->pageTitle(), "答案");
    }
}

// What a browser says in place of a page it could not load: the host that
// is not found (a name under "invalid", answered without a resolver), the
// port that refuses, the page the server refuses; the page keeps what it
// showed until its owner asks for the failure page.
TEST(WebViewTest, APageThatCannotBeLoadedCanSayWhyInItsPlace) {
    Pages pages;
    ASSERT_TRUE(pages.started);
    test::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    struct Case {
        const char* name;
        std::string url;
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {"no such host", "http://pemo-clinic.invalid/news?id=7", pf::kWebViewErrorHostNotFound,
         "找不到服务器“pemo-clinic.invalid”。"},
        {"no such host, named in capitals", "https://WWW.Pemo.INVALID./",
         pf::kWebViewErrorHostNotFound, "找不到服务器“www.pemo.invalid.”。"},
        {"a port that refuses", closed.url("/home"), pf::kWebViewErrorRefused,
         "服务器“127.0.0.1”拒绝了连接。"},
        {"a page the server refuses", pages.url("/missing.html"), 404,
         "服务器“127.0.0.1”回答了错误（HTTP 404）。"},
    };
    auto web = std::make_shared<pf::WebView>(pf::Rect(0, 0, 375, 603));
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        web->loadRequest(pages.url("/help/answer.html"));
        ASSERT_TRUE(pf::test::pumpUntil([&] { return !web->isLoading(); }));
        recorder->failures.clear();
        web->loadRequest(c.url);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return !recorder->failures.empty(); }));
        EXPECT_THAT(recorder->failures, ElementsAre(c.error));
        EXPECT_EQ(web->pageTitle(), "答案");
        web->showLoadFailure(c.error);
        EXPECT_EQ(web->pageTitle(), "无法打开网页");
        EXPECT_EQ(web->pageText(), c.reason + "\n" + c.url);
        EXPECT_EQ(web->dumpText(), "无法打开网页: " + c.reason);
        EXPECT_TRUE(web->links().empty());
        EXPECT_EQ(web->requestURL(), c.url);
    }
    // The first, for people to look at; a long address breaks to fit.
    web->loadRequest(cases[0].url);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !web->isLoading(); }));
    web->showLoadFailure(pf::kWebViewErrorHostNotFound);
    EXPECT_TRUE(pf::test::matchesSnapshot(*web, "web-page-failed"));
    web->loadRequest("http://pemo-clinic.invalid/" + std::string(300, 'a'));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !web->isLoading(); }));
    web->showLoadFailure(pf::kWebViewErrorHostNotFound);
    web->layoutIfNeeded();
    EXPECT_EQ(web->contentSize().width, 375);
    EXPECT_LT(web->pageHeight(), 603);
    pf::test::shoot(*web, "web-page-failed-long");
}

// Pages of pictures claiming more than a screen holds: twelve 8000 x 8000
// one-bit PNGs of 7.8 KB at distinct addresses, thirty pictures of the
// screen's own size, one 4000 x 400 picture, twelve small PNGs of 2.3 MB
// carrying 300 compressed texts each, and twelve 5600 x 5600 progressive
// JPEGs of 100 scans in 66 KB.
class PicturePages {
  public:
    PicturePages() {
        auto& s = http_.server();
        auto page = [&s](const std::string& path, const std::string& picture, int count) {
            std::string html = "<html><body>";
            for (int i = 0; i < count; ++i)
                html += "<img src=\"/" + picture + "/" + std::to_string(i) + ".png\">";
            s.Get(path, [html](const httplib::Request&, httplib::Response& res) {
                res.set_content(html + "</body></html>", "text/html");
            });
        };
        page("/twelve.html", "huge", 12);
        page("/thirty.html", "screen", 30);
        page("/wide.html", "wide", 1);
        page("/texts.html", "texts", 12);
        page("/scans.html", "scans", 12);
        serve("huge", seed("seed_png_one_bit_8000"));
        auto screenful = Image::filled({375, 667}, Color::rgb255(237, 86, 129))->encodePNG();
        serve("screen", std::string(screenful->begin(), screenful->end()));
        serve("wide", seed("seed_png_one_bit_4000x400"));
        auto texts =
            test::withChunkRepeated(test::pictureSeed(test::sourceDir(), "seed_png_ztxt"), 300);
        serve("texts", std::string(texts.begin(), texts.end()));
        serve("scans", seed("seed_jpeg_progressive_100_scans"));
        started = http_.start();
    }
    std::string url(const std::string& path) const { return http_.baseUrl() + path; }
    bool started = false;

  private:
    static std::string seed(const char* name) {
        std::ifstream in(test::sourceDir() / "tests/platform/media/fuzz/image" / name,
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void serve(const std::string& kind, std::string bytes) {
        http_.server().Get("/" + kind + R"(/\d+\.png)",
                           [bytes](const httplib::Request&, httplib::Response& res) {
                               res.set_content(bytes, "image/png");
                           });
    }
    sandbox::HttpServer http_;
};

TEST(WebViewTest, APagesPicturesAreHeldAtMostAtTheScreensPixelsWithinOneBudget) {
    Screen::setBounds({0, 0, 375, 667});
    PicturePages pages;
    ASSERT_TRUE(pages.started);
    struct Case {
        const char* page;
        size_t pictures;
        size_t decoded;  // the rest failed or did not fit the budget
        int widthPx, heightPx;
        Size points;
    };
    const Case cases[] = {
        {"/twelve.html", 12, 0, 0, 0, {}},
        // 24 MiB hold 25 screenfuls of 375 x 667 pixels.
        {"/thirty.html", 30, 25, 375, 667, {375, 667}},
        // Laid out at its own size, held at the screen's width.
        {"/wide.html", 1, 1, 375, 38, {4000, 405.33}},
        // The texts are skipped.
        {"/texts.html", 12, 12, 64, 48, {64, 48}},
        {"/scans.html", 12, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        auto web = std::make_shared<WebView>(Rect(0, 0, 375, 667));
        auto recorder = std::make_shared<Recorder>();
        web->setDelegate(recorder);
        web->loadRequest(pages.url(c.page));
        // Thirty pictures fetched and decoded: a loaded machine may take long.
        ASSERT_TRUE(test::pumpUntil([&] { return recorder->finished == 1; },
                                    std::chrono::seconds(60), "the page's load"));
        EXPECT_EQ(web->pagePictures().size(), c.pictures);
        size_t decoded = 0, bytes = 0;
        for (const auto& [url, image] : web->pagePictures()) {
            if (!image) continue;
            ++decoded;
            bytes += image->pixels().size() * 4;
            EXPECT_EQ(image->widthPixels(), c.widthPx);
            EXPECT_EQ(image->heightPixels(), c.heightPx);
            EXPECT_NEAR(image->size().width, c.points.width, 0.01);
            EXPECT_NEAR(image->size().height, c.points.height, 0.01);
        }
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_LE(bytes, WebView::kPagePictureBytes);
    }
}

TEST(WebViewTest, APageShowsItsTextAtOnceAndEachPictureAsItIsReady) {
    Screen::setBounds({0, 0, 375, 667});
    // The pictures outlive the server, whose threads read them until it stops.
    auto png = Image::filled({40, 30}, Color::rgb255(237, 86, 129))->encodePNG();
    // A progressive photo's coefficients wait for the shared working budget,
    // which the test holds until the page's text and first picture show.
    auto photo = test::photoJpeg(640, 480, true);
    sandbox::HttpServer http;
    http.server().Get("/two.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><p>门诊照片</p><img src=\"/plain.png\"><img src=\"/photo.jpg\">"
            "</body></html>",
            "text/html; charset=utf-8");
    });
    http.server().Get("/plain.png", [&png](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(png->begin(), png->end()), "image/png");
    });
    http.server().Get("/photo.jpg", [&photo](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(photo.begin(), photo.end()), "image/jpeg");
    });
    ASSERT_TRUE(http.start());
    auto budget = std::make_unique<DecodeWork>(DecodeWork::kBudgetBytes);
    auto web = std::make_shared<WebView>(Rect(0, 0, 375, 667));
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    web->loadRequest(http.baseUrl() + "/two.html");
    const std::string plain = http.baseUrl() + "/plain.png", late = http.baseUrl() + "/photo.jpg";
    ASSERT_TRUE(test::pumpUntil([&] { return web->pagePictures().count(plain) == 1; }));
    EXPECT_NE(web->pageText().find("门诊照片"), std::string::npos);
    ASSERT_TRUE(web->pagePictures().at(plain));
    EXPECT_EQ(web->pagePictures().count(late), 0u);
    EXPECT_EQ(recorder->finished, 0);
    // The screen is told to draw the page again as its text and each picture come.
    const uint64_t drawnWithOne = web->displayVersion();
    EXPECT_GE(drawnWithOne, 2u);
    // Laid out and drawn with what has come: the text and the first picture.
    web->layoutIfNeeded();
    const double before = web->pageHeight();
    EXPECT_GT(before, 30);
    budget.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return recorder->finished == 1; }));
    ASSERT_TRUE(web->pagePictures().at(late));
    EXPECT_EQ(web->pagePictures().at(late)->widthPixels(), 375);
    EXPECT_GT(web->displayVersion(), drawnWithOne);
    web->layoutIfNeeded();
    EXPECT_GT(web->pageHeight(), before);
}

// A slow server's answers overlap the decoding: while the page's first
// picture is still awaited, the next ones are being fetched; all three
// show, each at its place in the page.
TEST(WebViewTest, APagesNextPicturesAreFetchedWhileOneIsAwaited) {
    Screen::setBounds({0, 0, 375, 667});
    // Declared before the server, whose handlers use them until it stops.
    std::mutex mu;
    std::condition_variable asked;
    std::set<std::string> requested;
    bool othersAskedMeanwhile = false;
    sandbox::HttpServer http;
    http.server().Get("/three.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><img src=\"/0.png\"><img src=\"/1.png\">"
            "<img src=\"/2.png\"></body></html>",
            "text/html");
    });
    const Color colors[] = {Color::rgb255(237, 86, 129), Color::rgb255(0, 180, 255),
                            Color::rgb255(90, 200, 60)};
    const uint32_t shown[] = {0xffed5681, 0xff00b4ff, 0xff5ac83c};
    http.server().Get(R"(/(\d)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::unique_lock lock(mu);
        requested.insert(name);
        asked.notify_all();
        // The first answer waits (a generous bound) for the others to be asked.
        if (name == "0")
            othersAskedMeanwhile = asked.wait_for(lock, std::chrono::seconds(20), [&] {
                return requested.count("1") == 1 && requested.count("2") == 1;
            });
        auto png = Image::filled({40, 30}, colors[std::stoul(name)])->encodePNG();
        res.set_content(std::string(png->begin(), png->end()), "image/png");
    });
    ASSERT_TRUE(http.start());
    auto web = std::make_shared<WebView>(Rect(0, 0, 375, 667));
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    web->loadRequest(http.baseUrl() + "/three.html");
    ASSERT_TRUE(test::pumpUntil([&] { return recorder->finished == 1; }, std::chrono::seconds(60)));
    {
        std::lock_guard lock(mu);
        EXPECT_TRUE(othersAskedMeanwhile);
    }
    ASSERT_EQ(web->pagePictures().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ImagePtr& image =
            web->pagePictures().at(http.baseUrl() + "/" + std::to_string(i) + ".png");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->widthPixels(), 40);
        EXPECT_EQ(image->pixels()[0], shown[i]);
    }
}

// A page's links to a number, a mail address, a page named in capitals, a
// page beside it and something that is no page: the phone answers the
// number and the mail address over the page, which stays; the pages load in
// the view; the rest opens nothing, and the page stays as it was.
TEST(WebViewTest, ATappedLinkThatIsNoPageKeepsThePageAndTheSystemAnswersIt) {
    resetInterfaceState();
    Application::shared().reset();
    openURLsAsThePhoneDoes();
    Pages pages;
    ASSERT_TRUE(pages.started);
    sandbox::HttpServer http;
    const std::string capitals = "HTTP" + pages.url("/help/answer.html").substr(4);
    http.server().Get("/clinic/links.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><head><title>诊所</title></head><body style=\"font-size:20px\">"
            "<p><a href=\"tel:010-65521234\">电话</a></p>"
            "<p><a href=\"mailto:doctor.li@pemo.cn\">邮件</a></p>"
            "<p><a href=\"" +
                capitals +
                "\">答案</a></p>"
                "<p><a href=\"links-2.html\">下一页</a></p>"
                "<p><a href=\"bridge://article/7\">文章</a></p>"
                "<p><a href=\"ftp://127.0.0.1/a\">文件</a></p></body></html>",
            "text/html; charset=utf-8");
    });
    http.server().Get("/clinic/links-2.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>下一页</title><p>第二页</p>", "text/html; charset=utf-8");
    });
    ASSERT_TRUE(http.start());
    auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
    window->setRootViewController(std::make_shared<ViewController>());
    window->makeKeyAndVisible();
    auto web = std::make_shared<WebView>(Rect(0, 0, 375, 667));
    window->rootViewController()->view()->addSubview(web);
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    const std::string page = http.baseUrl() + "/clinic/links.html";
    auto showPage = [&] {
        recorder->finished = 0;
        web->loadRequest(page);
        return test::pumpUntil([&] { return recorder->finished == 1; });
    };
    ASSERT_TRUE(showPage());
    auto tapLink = [&](const std::string& href) { return test::tapWebLink(*web, href); };
    auto pageStays = [&] {
        drainMainQueue();
        EXPECT_EQ(web->pageTitle(), "诊所");
        EXPECT_EQ(web->requestURL(), page);
        EXPECT_FALSE(web->isLoading());
        EXPECT_THAT(recorder->failures, IsEmpty());
    };
    const size_t loads = web->loadHistory().size();

    ASSERT_TRUE(tapLink("tel:010-65521234"));
    pageStays();
    ASSERT_TRUE(AlertLog::visible());
    EXPECT_EQ(AlertLog::visible()->title, "010-65521234");
    EXPECT_TRUE(act::tapButton(*window, "取消"));

    ASSERT_TRUE(tapLink("mailto:doctor.li@pemo.cn"));
    pageStays();
    ASSERT_TRUE(MailSheet::shown());
    EXPECT_TRUE(findViewWithText(*MailSheet::shown(), "doctor.li@pemo.cn"));
    EXPECT_TRUE(act::tapButton(*window, "取消"));
    drainMainQueue();
    EXPECT_FALSE(MailSheet::shown());

    // Nothing opens these; the delegate was still asked.
    EXPECT_FALSE(web->followLink("bridge://article/7"));
    EXPECT_FALSE(web->followLink("ftp://127.0.0.1/a"));
    pageStays();
    EXPECT_FALSE(AlertLog::visible());
    EXPECT_EQ(web->loadHistory().size(), loads);
    EXPECT_THAT(Application::shared().openedURLs(),
                ElementsAre("tel:010-65521234", "mailto:doctor.li@pemo.cn"));

    ASSERT_TRUE(tapLink(capitals));
    ASSERT_TRUE(test::pumpUntil([&] { return recorder->finished == 2; }));
    EXPECT_EQ(web->pageTitle(), "答案");
    EXPECT_EQ(web->requestURL(), capitals);

    ASSERT_TRUE(showPage());
    ASSERT_TRUE(tapLink("links-2.html"));
    ASSERT_TRUE(test::pumpUntil([&] { return recorder->finished == 2; }));
    EXPECT_EQ(web->pageTitle(), "下一页");
    EXPECT_EQ(web->requestURL(), http.baseUrl() + "/clinic/links-2.html");
    EXPECT_THAT(recorder->failures, IsEmpty());

    web.reset();
    window.reset();
    resetInterfaceState();
    Application::shared().reset();
}

// A page's time limit is the time nothing arrives: a page sent at 10 KB a
// second for twice the limit loads whole; one that goes silent for longer
// than the limit after arriving for most of it fails, and says why. On the
// program's clock, which the test moves a second at a time, letting the
// server send a piece each second.
class DripServer {
  public:
    static constexpr size_t kPiece = 10 * 1024;

    DripServer() {
        http_.server().Get(
            R"(/drip/(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
                const size_t pieces = std::stoul(req.matches[1]);
                {
                    std::lock_guard lock(mu_);
                    asked_ = true;
                }
                changed_.notify_all();
                res.set_content_provider(
                    pieces * kPiece, "text/html; charset=utf-8",
                    [this](size_t offset, size_t, httplib::DataSink& sink) {
                        const size_t n = offset / kPiece + 1;
                        {
                            std::unique_lock lock(mu_);
                            changed_.wait(lock, [&] { return released_ >= n || ended_; });
                            if (ended_ && released_ < n) return false;
                        }
                        std::string piece = "<p>" + std::to_string(n) + "</p><!--";
                        piece += std::string(kPiece - piece.size() - 3, '.') + "-->";
                        bool ok = sink.write(piece.data(), piece.size());
                        {
                            std::lock_guard lock(mu_);
                            sent_ = n;
                        }
                        changed_.notify_all();
                        return ok;
                    });
            });
        started = http_.start();
    }
    ~DripServer() {
        {
            std::lock_guard lock(mu_);
            ended_ = true;
        }
        changed_.notify_all();
        http_.stop();
    }
    std::string url(size_t pieces) const {
        return http_.baseUrl() + "/drip/" + std::to_string(pieces) + ".html";
    }
    // `web` loads a page of sixty pieces, of which one is sent each second
    // for `seconds`; each wait has a generous real bound.
    bool loadIn(WebView& web, VirtualClock& clock, size_t seconds) {
        web.loadRequest(url(60));
        std::unique_lock lock(mu_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return asked_; }))
            return false;
        for (size_t n = 1; n <= seconds; ++n) {
            lock.unlock();
            clock.advance(std::chrono::seconds(1));
            lock.lock();
            released_ = n;
            changed_.notify_all();
            if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return sent_ >= n; }))
                return false;
        }
        return true;
    }
    bool started = false;

  private:
    std::mutex mu_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool ended_ = false;
    size_t released_ = 0, sent_ = 0;
    sandbox::HttpServer http_;
};

TEST(WebViewTest, APageThatKeepsArrivingLoadsAndOneThatGoesSilentTimesOut) {
    VirtualClock clock;
    auto web = std::make_shared<WebView>(Rect(0, 0, 375, 667));
    auto recorder = std::make_shared<Recorder>();
    web->setDelegate(recorder);
    {
        DripServer drip;
        ASSERT_TRUE(drip.started);
        // Sixty seconds of a 600 KB page.
        ASSERT_TRUE(drip.loadIn(*web, clock, 60));
        ASSERT_TRUE(test::pumpUntil([&] { return !web->isLoading(); }));
        EXPECT_THAT(recorder->failures, IsEmpty());
        EXPECT_EQ(recorder->finished, 1);
        EXPECT_EQ(web->pageText().substr(0, 2), "1\n");
        EXPECT_EQ(web->pageText().substr(web->pageText().size() - 3), "\n60");
    }
    {
        DripServer drip;
        ASSERT_TRUE(drip.started);
        // Twenty seconds of pieces, then silence.
        ASSERT_TRUE(drip.loadIn(*web, clock, 20));
        // A second at a time, looking a while after each whether it failed.
        // The fetch thread dates the last piece when it reads it: on a busy
        // machine that may be many steps after it was sent, never before, so
        // the clock goes on well past the limit rather than stopping at it.
        const TimePoint lastPiece = Clock::now();
        constexpr int kSlackSeconds = 120;
        auto failed = [&] { return !recorder->failures.empty(); };
        while (!runMainLoopUntil(failed, std::chrono::milliseconds(20)) &&
               Clock::now() < lastPiece + std::chrono::seconds(30 + kSlackSeconds)) {
            clock.advance(std::chrono::seconds(1));
        }
        ASSERT_TRUE(test::pumpUntil(failed, std::chrono::seconds(60), "the time-out"));
        const auto silent =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - lastPiece).count();
        EXPECT_GE(silent, 30);
        EXPECT_LE(silent, 30 + kSlackSeconds);
        EXPECT_THAT(recorder->failures, ElementsAre(kWebViewErrorTimedOut));
        web->showLoadFailure(recorder->failures[0]);
        EXPECT_EQ(web->pageText(), "服务器“127.0.0.1”没有及时回应。\n" + drip.url(60));
    }
}

}  // namespace
}  // namespace pf
