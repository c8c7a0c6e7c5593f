/*
 * Shows the news list as a web page and opens a tapped article in a second screen. The list's web
 * view asks before each load, and an article link becomes a segue whose sender is the article's
 * address. prepareForSegue hands that address to the detail screen, which loads it when its view
 * loads.
 */
#include "app/practice/info/ld_news_view_controller.h"

#include "app/core/common/ld_app_configure.h"
#include "app/practice/info/ld_bridge_link.h"
#include "app/practice/info/ld_web_scene.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"

// ---- LDNewsViewController ----

void LDNewsViewController::loadView() {
    mainWebView = ldLoadWebViewScene(*this);
}

void LDNewsViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    mainWebView->setScalesPageToFit(true);
    // Article links are caught only through this delegate, so it is in place before the request
    // starts.
    mainWebView->setDelegate(as<pf::WebViewDelegate>());
    mainWebView->loadRequest(LDAppConfigure::sharedInstance().newsUrl);
    setTitle("新闻资讯");
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
}

void LDNewsViewController::prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) {
    // Other segues pass through untouched. For the detail segue, a destination of another class or
    // a sender that is no std::string gives a null pointer, and webUrl stays empty.
    if (segue.identifier() != kDetailSegue) return;
    auto detail = std::dynamic_pointer_cast<LDNewsDetailViewController>(segue.destination());
    const auto* address = std::any_cast<std::string>(&sender);
    if (detail && address) detail->webUrl = *address;
}

bool LDNewsViewController::webViewShouldStartLoad(pf::WebView&, const std::string& url,
                                                  pf::WebViewNavigationType) {
    return LDBridgeLink::shouldListLoad(*this, url, kDetailSegue);
}

// ---- LDNewsDetailViewController ----

void LDNewsDetailViewController::loadView() {
    mainWebView = ldLoadWebViewScene(*this);
}

void LDNewsDetailViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    // Loaded as given, without escaping, and without a delegate.
    if (webUrl) mainWebView->loadRequest(*webUrl);
    mainWebView->setScalesPageToFit(true);
    setTitle("新闻");
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
}
