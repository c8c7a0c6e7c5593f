// The web view against pages on loopback: what it reads of a page, its
// delegate's say over each load, the laid-out page and its links, and the
// loads it refuses.
#include <gmock/gmock.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ui/act.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/common/http_server.h"
#include "tests/support/closed_port.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/snapshot.h"
#include "tests/support/test_support.h"
#include "tests/support/web_pages.h"

namespace pf {
namespace {

using ::testing::ElementsAre;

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

}  // namespace
}  // namespace pf
