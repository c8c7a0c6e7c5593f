// The web page screen: the library hands it out once the kit has started,
// its progress bar, a real page's title, and links the page does not load.
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "platform/device/url_opening.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/dump.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "sandbox/common/http_server.h"
#include "sandbox/web/web.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/support/snapshot.h"
#include "tests/support/web_link_tap.h"

namespace kittest {
namespace {

using WebPageTest = KitTest;

TEST_F(WebPageTest, TheLibraryHandsOutTheKitsWebPageScreen) {
    // The library's call returns a more general type. The cast gives null if anything but the
    // kit's own screen comes back, so the next line stops the test before url is read.
    auto page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(
        client->getPublicServiceWebViewController("http://127.0.0.1/pages/home.html"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/pages/home.html");
}

TEST_F(WebPageTest, AFailedLoadHidesTheProgressBarAndAnEmptyAddressLoadsNothing) {
    auto empty = QVPublicServiceWebViewController::initWithURLString("");
    auto nav = std::make_shared<pf::NavigationController>(empty);
    // The bar is hidden before the screen appears, to see that the screen shows it and remembers
    // in isHideNavigationBar that it was hidden.
    nav->setNavigationBarHidden(true);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_FALSE(empty->webView->requestURL());
    EXPECT_EQ(empty->progress->progress(), 0);
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "shown while the page is up";
    EXPECT_TRUE(empty->isHideNavigationBar);
    // With no address there is no real load, so the load events are called by hand: the start
    // moves the bar from 0 to 0.8, and the failure hides it.
    empty->webViewDidStartLoad(*empty->webView);
    EXPECT_EQ(empty->progress->progress(), 0.8);
    empty->webViewDidFailLoad(*empty->webView, -1);
    EXPECT_TRUE(empty->progress->isHidden());
}

// On the program's own clock: the page comes over a real connection.
TEST(PublicServiceWebPage, ThePagesTitleBecomesTheScreensTitleAndTheBarGoesAfterTheLoad) {
    sandbox::web::WebServer web;
    ASSERT_TRUE(web.start());
    auto page = QVPublicServiceWebViewController::initWithURLString(web.baseUrl() + "App/aboutus");
    // A plain screen lies at the bottom, so the web page arrives by a push, as it would from
    // another screen.
    auto nav = std::make_shared<pf::NavigationController>(std::make_shared<pf::ViewController>());
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(page, false);
    // Checked straight after the push, before anything is pumped, so the answer cannot have been
    // handled yet.
    EXPECT_EQ(page->progress->progress(), 0.8) << "while loading";
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->navigationItem().title().has_value(); },
                                    std::chrono::seconds(10), "the page's title"));
    EXPECT_EQ(page->navigationItem().title(), "关于我们");
    // The bar is full when the title arrives and is hidden some time later, which is why the two
    // states are awaited separately.
    EXPECT_EQ(page->progress->progress(), 1.0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->progress->isHidden(); },
                                    std::chrono::seconds(10), "the bar to go"));
    EXPECT_EQ(web.hits("/App/aboutus"), 1);

    // Back from a screen pushed above it: the page loads again, the bar stays hidden.
    nav->pushViewController(std::make_shared<pf::ViewController>(), false);
    nav->popViewController(false);
    // The count goes from 1 to 2 only if coming back sends a second request. The bar must stay
    // hidden even though a load has begun again.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return web.hits("/App/aboutus") == 2; }));
    EXPECT_TRUE(page->progress->isHidden());
    web.stop();
}

// A page of a clinic's account with links to its number, its mail address,
// a page named in capitals and a page beside it: the number and the mail
// address are answered over the page, which stays as it was; the pages load
// in the screen, whose title follows them.
TEST(PublicServiceWebPage, ANumberOrMailLinkIsAnsweredOverThePageWhichStays) {
    // Interface state and the record of calls are shared by the whole program, so they are cleared
    // before the test and again at its end. Calls left by another test would spoil the exact list
    // of dialled numbers.
    pf::resetInterfaceState();
    pf::PhoneCalls::reset();
    pf::openURLsAsThePhoneDoes();
    sandbox::HttpServer http;
    // Empty for now, because the address is known only once the server has started. The handler
    // below holds it by reference and reads it when the page is requested, by which time it is
    // filled in.
    std::string capitals;
    http.server().Get("/clinic/index.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><head><title>朝阳宠物医院</title></head>"
            "<body style=\"margin:16px;font-size:18px;line-height:40px\">"
            "<h3>联系我们</h3>"
            "<p><a href=\"tel:010-65521234\">电话 010-65521234</a></p>"
            "<p><a href=\"mailto:doctor.li@pemo.cn\">写信给李医生</a></p>"
            "<p><a href=\"" +
                capitals +
                "\">门诊时间</a></p>"
                "<p><a href=\"notes.html\">就诊须知</a></p></body></html>",
            "text/html; charset=utf-8");
    });
    http.server().Get("/clinic/hours.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>门诊时间</title><p>每天 9:00-21:00</p>",
                        "text/html; charset=utf-8");
    });
    http.server().Get("/clinic/notes.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<title>就诊须知</title><p>请带好疫苗本</p>", "text/html; charset=utf-8");
    });
    ASSERT_TRUE(http.start());
    capitals = "HTTP" + http.baseUrl().substr(4) + "/clinic/hours.html";
    const std::string home = http.baseUrl() + "/clinic/index.html";
    auto page = QVPublicServiceWebViewController::initWithURLString(home);
    auto nav = std::make_shared<pf::NavigationController>(page);
    auto window = std::make_shared<pf::Window>(pf::Screen::bounds());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Waits for a title because a load ends some time after the tap. The title doubles as the
    // description of what is awaited.
    auto titled = [&](const char* title) {
        return pf::test::pumpUntil([&] { return page->navigationItem().title() == title; },
                                   std::chrono::seconds(20), title);
    };
    ASSERT_TRUE(titled("朝阳宠物医院"));
    pf::WebView& web = *page->webView;
    auto tapLink = [&](const std::string& href) { return pf::test::tapWebLink(web, href); };
    // Drains the main queue first, so that a load the tap had wrongly queued would have begun
    // before the checks. Title, address and loading state are all checked, as a new load might not
    // have changed the title yet.
    auto pageStays = [&] {
        pf::drainMainQueue();
        EXPECT_EQ(page->navigationItem().title(), "朝阳宠物医院");
        EXPECT_EQ(web.pageTitle(), "朝阳宠物医院");
        EXPECT_EQ(web.requestURL(), home);
        EXPECT_FALSE(web.isLoading());
    };

    ASSERT_TRUE(tapLink("tel:010-65521234"));
    pageStays();
    // The number is only offered at this point: it is dialled after the button in the prompt is
    // tapped.
    ASSERT_TRUE(pf::AlertLog::visible());
    EXPECT_EQ(pf::AlertLog::visible()->title, "010-65521234");
    // Ends the prompt's animation so that the picture shows its final position.
    pf::finishAnimations();
    pf::test::shoot(*window, "web-page-call-prompt");
    EXPECT_TRUE(pf::act::tapButton(*window, "呼叫"));
    EXPECT_THAT(pf::PhoneCalls::dialled(), ::testing::ElementsAre("010-65521234"));

    ASSERT_TRUE(tapLink("mailto:doctor.li@pemo.cn"));
    pageStays();
    ASSERT_TRUE(pf::MailSheet::shown());
    EXPECT_TRUE(pf::findViewWithText(*pf::MailSheet::shown(), "doctor.li@pemo.cn"));
    pf::test::shoot(*window, "web-page-mail-sheet");
    EXPECT_TRUE(pf::act::tapButton(*window, "取消"));
    // Closing the sheet may leave work on the main queue, so that runs before the sheet is
    // expected to be gone.
    pf::drainMainQueue();
    EXPECT_FALSE(pf::MailSheet::shown());
    pageStays();

    ASSERT_TRUE(tapLink(capitals));
    ASSERT_TRUE(titled("门诊时间"));
    // The address keeps its capitals, so the link was loaded as written and not rewritten on the
    // way.
    EXPECT_EQ(web.requestURL(), capitals);
    // The other link is on the first page, so that page is loaded again before the next tap.
    page->webView->loadRequest(home);
    ASSERT_TRUE(titled("朝阳宠物医院"));
    // A relative link: "notes.html" is resolved against the page's folder, giving the
    // /clinic/notes.html checked below.
    ASSERT_TRUE(tapLink("notes.html"));
    ASSERT_TRUE(titled("就诊须知"));
    EXPECT_EQ(web.requestURL(), http.baseUrl() + "/clinic/notes.html");
    // Takes the page off the window while the local server still exists, then clears the shared
    // state for the next test.
    window->setRootViewController(nullptr);
    pf::resetInterfaceState();
    pf::PhoneCalls::reset();
}

}  // namespace
}  // namespace kittest
