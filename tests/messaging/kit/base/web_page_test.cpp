// The web page screen: the library hands it out once the kit has started,
// its progress bar, and a real page's title.
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "sandbox/web/web.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

using WebPageTest = KitTest;

TEST_F(WebPageTest, TheLibraryHandsOutTheKitsWebPageScreen) {
    auto page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(
        client->getPublicServiceWebViewController("http://127.0.0.1/pages/home.html"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/pages/home.html");
}

TEST_F(WebPageTest, AFailedLoadHidesTheProgressBarAndAnEmptyAddressLoadsNothing) {
    auto empty = QVPublicServiceWebViewController::initWithURLString("");
    auto nav = std::make_shared<pf::NavigationController>(empty);
    nav->setNavigationBarHidden(true);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_FALSE(empty->webView->requestURL());
    EXPECT_EQ(empty->progress->progress(), 0);
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "shown while the page is up";
    EXPECT_TRUE(empty->isHideNavigationBar);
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
    auto nav = std::make_shared<pf::NavigationController>(std::make_shared<pf::ViewController>());
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(page, false);
    EXPECT_EQ(page->progress->progress(), 0.8) << "while loading";
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->navigationItem().title().has_value(); },
                                    std::chrono::seconds(10), "the page's title"));
    EXPECT_EQ(page->navigationItem().title(), "关于我们");
    EXPECT_EQ(page->progress->progress(), 1.0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->progress->isHidden(); },
                                    std::chrono::seconds(10), "the bar to go"));
    EXPECT_EQ(web.hits("/App/aboutus"), 1);

    // Back from a screen pushed above it: the page loads again, the bar stays hidden.
    nav->pushViewController(std::make_shared<pf::ViewController>(), false);
    nav->popViewController(false);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return web.hits("/App/aboutus") == 2; }));
    EXPECT_TRUE(page->progress->isHidden());
    web.stop();
}

}  // namespace
}  // namespace kittest
