/*
 * Builds the web view when the screen loads and keeps the shared main tab bar hidden from
 * appearing to disappearing. The address is read once, in viewDidLoad, so one set later is not
 * loaded by this code. Leaving shows the bar again whatever screen comes next.
 */
#include "app/core/web/ld_web_view_view_controller.h"

#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"

void LDWebViewViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    view()->setBackgroundColor(pf::Color::white());
    webView = std::make_shared<pf::WebView>();
    view()->addSubview(webView);
    pf::pinEdges(*webView, *view());
    webView->setScalesPageToFit(true);
    if (webUrl) webView->loadRequest(*webUrl);
}

void LDWebViewViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDWebViewViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}
