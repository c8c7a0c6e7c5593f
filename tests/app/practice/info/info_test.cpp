// The information tab, the stand-alone news list and their article pages:
// the article-link rule, the switch on the bar and the detail screens.
#include <gmock/gmock.h>

#include "app/core/common/ld_app_configure.h"
#include "app/practice/info/ld_bridge_link.h"
#include "app/practice/info/ld_journal_view_controller.h"
#include "app/practice/info/ld_news_view_controller.h"
#include "platform/foundation/application.h"
#include "platform/foundation/text.h"
#include "sandbox/common/http_server.h"
#include "sandbox/web/web.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Optional;

// Checks how an article link on a web list becomes the address of a detail screen, first as a
// plain rule over strings and then through the screens. The table gives LDBridgeLink links and the
// addresses it should return. The screen tests run the information tab or the news list against a
// small server of their own, follow links in the list's web view and look at the navigation stack,
// the load history and the progress indicator. Loads finish in the background, so each test waits
// for a page or its progress before it reads the title.
struct LinkCase {
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // in the table and made of letters, digits or underscores.
    const char* name;
    std::string link;
    // No value means that the link is not taken for an article.
    std::optional<std::string> detail;
};

class BridgeLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(BridgeLinkTest, TurnsArticleLinksIntoDetailAddresses) {
    EXPECT_EQ(LDBridgeLink::detailAddress(GetParam().link), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(
    Links, BridgeLinkTest,
    ::testing::Values(
        // An escaped object whose last member is "url", ending in "}}.
        LinkCase{"ArticleObject",
                 "bridge://%7B%22action%22:%22open%22,%22data%22:%7B%22url%22:%22http://"
                 "news.example:8732/zarvmed/daily/article?id=3%22%7D%7D",
                 "http://news.example:8732/zarvmed/daily/article?id=3"},
        // The tests look at the raw link: an escaped "http:" does not pass.
        LinkCase{"EscapedScheme",
                 "bridge://%7B%22url%22%3A%22http%3A%2F%2Fnews.example%2Fa%22%7D%7D", std::nullopt},
        // Only what follows the last "http://" remains.
        LinkCase{"AddressInAQuery",
                 "bridge://%7B%22url%22:%22http://a.example/go?to=http://b.example/p%22%7D%7D",
                 "http://b.example/p"},
        // After the last "bridge://" only.
        LinkCase{"TwoBridges", "bridge://x?url=http://a.example/bridge://b.example/c",
                 "http://b.example/c"},
        LinkCase{"HttpsOnly", "bridge://%7B%22url%22:%22https://news.example/a%22%7D%7D",
                 std::nullopt},
        // "http:" elsewhere, no "http://" in the unescaped text: all of it.
        LinkCase{"NoDoubleSlash", "bridge://%7B%22url%22:%22http:news.example/a%22%7D%7D",
                 "http://{\"url\":\"http:news.example/a"},
        // Every quote-and-two-braces goes, in one pass.
        LinkCase{"RepeatedTails", "bridge://url=http://a.example/x%22%7D%7Dy%22%22%7D%7D%7D%7D",
                 "http://a.example/xy\"}}"},
        LinkCase{"PlainAddress", "http://news.example/zarvmed/daily/article?url=1", std::nullopt},
        LinkCase{"NoUrl", "bridge://%7B%22href%22:%22http://a.example/%22%7D%7D", std::nullopt},
        LinkCase{"NoHttp", "bridge://%7B%22url%22:%22ftp://a.example/%22%7D%7D", std::nullopt},
        // Escapes that are no ASCII leave nothing to cut.
        LinkCase{"Utf8Escapes", "bridge://url=http://a.example/%E6%96%87", std::nullopt},
        LinkCase{"EndsAtTheAddress", "bridge://url=http://", "http://"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// The stand-in web pages' article links pass the rule and lead to the article.
TEST(BridgeLinkTest, TheStandInListsLinksOpenTheirArticles) {
    sandbox::web::WebServer web;
    ASSERT_TRUE(web.start());
    for (const char* list : {"daily", "news"}) {
        EXPECT_EQ(LDBridgeLink::detailAddress(web.bridgeLink(list, 2)),
                  web.baseUrl() + "zarvmed/" + list + "/article?id=2")
            << list;
    }
}

// List pages of our own whose article links pass the rule, and articles.
class ArticlePages {
  public:
    // The routes are set before the server starts. The list handler captures this and builds its
    // links on each request, when the server is running and its base address can be asked for.
    // Because of that capture the object must stay where it was constructed for as long as the
    // server runs.
    ArticlePages() {
        auto& s = http_.server();
        s.Get("/list", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><head><title>列表</title></head><body>"
                "<a href=\"" +
                    bridgeLink("/article?id=1") +
                    "\">第一篇</a>"
                    "<a href=\"" +
                    url("/other") +
                    "\">别处</a>"
                    "<a href=\"tel:4008001234\">客服电话</a></body></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/article", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<title>文章" + req.get_param_value("id") + "</title><p>正文</p>",
                            "text/html; charset=utf-8");
        });
        s.Get("/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>别处</title>", "text/html; charset=utf-8");
        });
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so the outcome is
        // kept for the fixture's SetUp to check.
        started = http_.start();
    }
    std::string url(const std::string& path) const { return http_.baseUrl() + path; }
    // The article's address inside an escaped object, "http:" left as it is.
    std::string bridgeLink(const std::string& path) const {
        // The escaping turns braces and quotes into %7B, %22 and the like but must leave the colon
        // alone, because the rule looks for "http:" in the raw link. The object ends in "}} right
        // after the address, which is the tail the rule cuts off; a further member after "url"
        // would end up in the detail's address.
        return "bridge://" + pf::percentEscape(R"({"action":"openArticle","data":{"url":")" +
                                                   url(path) + R"("}})",
                                               pf::kUrlAllowedPunctuation);
    }
    bool started = false;

  private:
    sandbox::HttpServer http_;
};

class JournalTest : public PracticeTest {
  protected:
    void SetUp() override {
        PracticeTest::SetUp();
        ASSERT_TRUE(pages_.started);
    }
    // Takes the first controller of the stack rather than the top one, so it still finds the list
    // while a detail screen lies over it. It needs launch() to have run, which puts the daily
    // scene at index 2.
    LDJournalViewController& journal() const {
        return dynamic_cast<LDJournalViewController&>(*tabNav(2).viewControllers().front());
    }
    // The information tab showing our list page, its progress forgotten.
    LDJournalViewController& showOurList() {
        // Opening the tab starts a load of the daily list. That load is followed to its success
        // first, so the second success belongs to our own list.
        launch();
        pf::act::tapTab(*tabs_, 2);
        expectHUD(pf::ProgressHUDState::Success, "加载完成...");
        LDJournalViewController& tab = journal();
        tab.mainWebView->loadRequest(pages_.url("/list"));
        expectHUD(pf::ProgressHUDState::Success, "加载完成...");
        // Empties the indicator's history, so that tests can check for exactly the progress that
        // follows, or for none.
        pf::ProgressHUD::reset();
        return tab;
    }
    // The events the switch reports (the automatic page events left out).
    std::vector<json> switchEvents() const {
        // Keeps the order in which the events were recorded, which the ElementsAre check on the
        // taps relies on.
        std::vector<json> out;
        for (const auto& c : analytics("event")) {
            if (c.name != "ControllerEventId" || !c.value.is_object()) continue;
            if (c.value.contains("lumidorf_information_daily") ||
                c.value.contains("lumidorf_information_information")) {
                out.push_back(c.value);
            }
        }
        return out;
    }

    ArticlePages pages_;
};

TEST_F(JournalTest, TheTabLoadsTheDailyListAndShowsTheSwitchOnTheBar) {
    launch();
    pf::act::tapTab(*tabs_, 2);
    LDJournalViewController& tab = journal();
    EXPECT_EQ(tab.mainWebView->requestURL(), webBase() + "/zarvmed/daily/articlelist");
    EXPECT_TRUE(tab.mainWebView->scalesPageToFit());
    // Read while the load is still under way; the next line waits until this text has given way to
    // the success text.
    EXPECT_EQ(pf::ProgressHUD::status(), "正在加载...");
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    EXPECT_EQ(tab.mainWebView->pageTitle(), "日报");
    // Index 0 goes with the left part and the daily list, index 1 with the right part and newsUrl.
    EXPECT_EQ(tab.selectedIndex, 0);

    ASSERT_TRUE(tab.topView);
    EXPECT_EQ(tab.topView->superview(), &tabNav(2).navigationBar());
    // The switch sits in the middle of a bar 375 wide: (375 - 150) / 2 = 112.5. The corner radius
    // of 12.5 is half the height of 25, which makes the ends round.
    EXPECT_EQ(tab.topView->frame(), pf::Rect(112.5, 10, 150, 25));
    EXPECT_EQ(tab.topView->layer().cornerRadius, 12.5);
    EXPECT_EQ(tab.topView->layer().borderWidth, 0.5);
    EXPECT_EQ(tab.leftTopViewLabel->text(), "资讯");
    EXPECT_EQ(tab.rightTopViewLabel->text(), "日报");
    EXPECT_EQ(tab.leftTopView->backgroundColor(), pf::Color::white());
    EXPECT_EQ(tab.leftTopViewLabel->textColor(), pf::Color::rgb255(70, 158, 202));
    EXPECT_EQ(tab.rightTopView->backgroundColor(), pf::Color::clear());
    EXPECT_EQ(tab.rightTopViewLabel->textColor(), pf::Color::white());
    EXPECT_TRUE(
        hasColor(tabNav(2).navigationBar().backgroundImage(), LDCommon::topBarBackgroundColor()));
}

TEST_F(JournalTest, EachPartOfTheSwitchLoadsItsListEveryTimeAndReportsIt) {
    launch();
    pf::act::tapTab(*tabs_, 2);
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    LDJournalViewController& tab = journal();

    ASSERT_TRUE(pf::act::tap(*tab.rightTopView));
    EXPECT_EQ(tab.selectedIndex, 1);
    EXPECT_EQ(tab.mainWebView->requestURL(), LDAppConfigure::sharedInstance().newsUrl);
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    EXPECT_EQ(tab.mainWebView->pageTitle(), "资讯");
    EXPECT_EQ(tab.rightTopView->backgroundColor(), pf::Color::white());
    EXPECT_EQ(tab.leftTopViewLabel->textColor(), pf::Color::white());

    // The right part is already selected; tapping it again must still load its list and report an
    // event.
    ASSERT_TRUE(pf::act::tap(*tab.rightTopView));
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    ASSERT_TRUE(pf::act::tap(*tab.leftTopView));
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    EXPECT_EQ(tab.selectedIndex, 0);
    // The news list was loaded by the two taps on the right part. The daily list was loaded once
    // when the tab opened and once by the tap on the left part.
    EXPECT_EQ(web_.hits("/zarvmed/news/articlelist"), 2);
    EXPECT_EQ(web_.hits("/zarvmed/daily/articlelist"), 2);
    EXPECT_THAT(switchEvents(), ElementsAre(json{{"lumidorf_information_information", "资讯"}},
                                            json{{"lumidorf_information_information", "资讯"}},
                                            json{{"lumidorf_information_daily", "日报"}}));

    // Leaving the tab takes the switch away; coming back brings it back as it
    // was, without loading again.
    pf::act::tapTab(*tabs_, 0);
    EXPECT_FALSE(tab.topView);
    EXPECT_FALSE(pf::findLabel(tabNav(2).navigationBar(), "资讯"));
    pf::act::tapTab(*tabs_, 2);
    ASSERT_TRUE(tab.topView);
    EXPECT_EQ(tab.topView->superview(), &tabNav(2).navigationBar());
    EXPECT_EQ(tab.leftTopView->backgroundColor(), pf::Color::white());
    // Still the four loads counted above, so coming back to the tab added none.
    EXPECT_EQ(tab.mainWebView->loadHistory().size(), 4u);
}

TEST_F(JournalTest, AnArticleLinkOpensItsDetailAndTheListKeepsItsPage) {
    LDJournalViewController& tab = showOurList();

    const std::string link = pages_.bridgeLink("/article?id=1");
    // The list does not load the link itself: the tap opens the article only.
    EXPECT_FALSE(tab.mainWebView->followLink(link));
    // Null if the top screen is of another type. The pointer does not own the screen, so it is not
    // used after the way back below.
    auto* detail = top<LDJournalDetailDetailViewController>(2);
    ASSERT_NE(detail, nullptr);
    EXPECT_THAT(detail->webUrl, Optional(pages_.url("/article?id=1")));
    EXPECT_EQ(detail->title(), "详情");
    EXPECT_FALSE(tabBarShown());
    EXPECT_FALSE(tab.topView);
    EXPECT_THAT(tab.mainWebView->loadHistory(), Not(Contains(link)));
    EXPECT_EQ(detail->mainWebView->requestURL(), pages_.url("/article?id=1"));
    ASSERT_TRUE(waitForPage(*detail->mainWebView));
    // The list is waited for as well, so a load wrongly started by the link would have ended and
    // would show in the title checked below.
    ASSERT_TRUE(waitForPage(*tab.mainWebView));
    EXPECT_EQ(detail->mainWebView->pageTitle(), "文章1");
    EXPECT_EQ(tab.mainWebView->pageTitle(), "列表");
    // Nothing but the article's own progress shows over it.
    EXPECT_THAT(hudTexts(), ElementsAre("正在加载...", "加载完成"));
    closeHUD();

    pf::act::goBack(tabNav(2));
    EXPECT_TRUE(tabBarShown());
    ASSERT_TRUE(tab.topView);

    // A plain link loads in the list itself.
    const size_t before = tabNav(2).viewControllers().size();
    // True means that the list accepts the link, where the article link above gave false.
    ASSERT_TRUE(tab.mainWebView->followLink(pages_.url("/other")));
    expectHUD(pf::ProgressHUDState::Success, "加载完成...");
    EXPECT_EQ(tabNav(2).viewControllers().size(), before);
    EXPECT_EQ(tab.mainWebView->pageTitle(), "别处");
}

// A number on the list goes to the phone; the list keeps its page and
// reports no failed load.
TEST_F(JournalTest, ANumberOnTheListGoesToThePhoneAndTheListKeepsItsPage) {
    LDJournalViewController& tab = showOurList();
    const size_t loads = tab.mainWebView->loadHistory().size();
    // Accepted like a plain link, yet it must not become a load: the history keeps its length and
    // the web view is not loading afterwards.
    EXPECT_TRUE(tab.mainWebView->followLink("tel:4008001234"));
    // Lets work queued by the tap run before the checks, so a late load or progress message would
    // be noticed.
    pf::drainMainQueue();
    EXPECT_THAT(pf::Application::shared().openedURLs(), ElementsAre("tel:4008001234"));
    EXPECT_EQ(tab.mainWebView->pageTitle(), "列表");
    EXPECT_EQ(tab.mainWebView->loadHistory().size(), loads);
    EXPECT_FALSE(tab.mainWebView->isLoading());
    EXPECT_TRUE(pf::ProgressHUD::history().empty());
    EXPECT_EQ(tabNav(2).viewControllers().size(), 1u);
}

TEST_F(JournalTest, TheDetailEscapesItsAddressAndReportsAFailedPage) {
    auto& nav = showInTab(std::make_shared<pf::ViewController>());
    auto detail = std::make_shared<LDJournalDetailDetailViewController>();
    // The address has to be set before the push, since the web view has already requested it right
    // afterwards. The space must arrive as %20, and our server has no route for this path, so the
    // load ends in the error text.
    detail->webUrl = pages_.url("/missing page");
    nav.pushViewController(detail, false);
    EXPECT_EQ(detail->mainWebView->requestURL(), pages_.url("/missing%20page"));
    expectHUD(pf::ProgressHUDState::Error, "加载失败");
}

TEST_F(JournalTest, TheNewsListOpensItsOwnDetailWithTheAddressUnescaped) {
    // Set before the scene is made, because the screen takes its list address from the shared
    // configuration. TearDown puts the saved address back.
    LDAppConfigure::sharedInstance().newsUrl = pages_.url("/list");
    auto& nav = showInTab(scene(kLDNewsScene));
    auto& news = dynamic_cast<LDNewsViewController&>(*nav.topViewController());
    EXPECT_EQ(news.title(), "新闻资讯");
    EXPECT_EQ(news.mainWebView->requestURL(), pages_.url("/list"));
    // This wait watches the web view itself, as there is no indicator to follow here.
    ASSERT_TRUE(waitForPage(*news.mainWebView));
    // This list shows no progress.
    EXPECT_TRUE(pf::ProgressHUD::history().empty());

    const std::string link = pages_.bridgeLink("/article?id=1");
    EXPECT_FALSE(news.mainWebView->followLink(link));
    EXPECT_THAT(news.mainWebView->loadHistory(), Not(Contains(link)));
    // The same link as on the information tab leads to a different detail class here, with its own
    // title.
    auto* detail = dynamic_cast<LDNewsDetailViewController*>(nav.topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->title(), "新闻");
    EXPECT_THAT(detail->webUrl, Optional(pages_.url("/article?id=1")));
    EXPECT_EQ(detail->mainWebView->requestURL(), pages_.url("/article?id=1"));
    ASSERT_TRUE(waitForPage(*detail->mainWebView));
    EXPECT_EQ(detail->mainWebView->pageTitle(), "文章1");
    // Neither the news screens nor their loads touch the tab bar or the indicator.
    EXPECT_TRUE(tabBarShown());
    EXPECT_TRUE(pf::ProgressHUD::history().empty());
}

}  // namespace
}  // namespace practicetest
