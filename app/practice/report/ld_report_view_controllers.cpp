/*
 * Shows the same report page on two screens, with the address built from the shared account's
 * organization id. In viewDidLoad each screen readies its web view, sets itself as the delegate
 * and then starts the load; the delegate calls that follow drive the progress display from loading
 * to finished or failed. LDMyHomeViewController takes its web view from a storyboard scene in
 * loadView, while LDReportFormViewController makes one and pins it to its root view. Both hide the
 * app's shared tab bar on appearing and bring it back on disappearing.
 */
#include "app/practice/report/ld_report_view_controllers.h"

#include "app/core/common/ld_app_configure.h"
#include "app/core/common/ld_common.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/ui/ld_app_tab_bar_configure.h"
#include "app/practice/info/ld_web_scene.h"
#include "platform/ui/layout.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"

namespace {

void showLoadStarted() {
    pf::ProgressHUD::show("正在加载...");
}
void showLoadFinished() {
    pf::ProgressHUD::showSuccess("加载完成");
}
void showLoadFailed() {
    pf::ProgressHUD::showError("加载失败");
}

// On version 7 and later the screen's content starts below the bars.
void extendUnderBottomOnly(pf::ViewController& screen) {
    if (LDCommon::systemVersionNumber() >= 7) screen.setEdgesForExtendedLayout(pf::kRectEdgeBottom);
}

void whiteBarTint(pf::ViewController& screen) {
    // A screen outside a navigation stack has no controller here, and the tint is then skipped.
    if (auto* nav = screen.navigationController()) {
        nav->navigationBar().setTintColor(pf::Color::white());
    }
}

}  // namespace

std::string ldReportAddress() {
    // The id is read at the time of the call, so a screen that has already loaded keeps its page
    // when the organization changes later.
    return LDWebAddresses::reportForm(LDAccountModel::sharedInstance().organizationId);
}

// ---- LDMyHomeViewController ----

void LDMyHomeViewController::loadView() {
    // This must fill mainWebView, because viewDidLoad uses it without a null check.
    mainWebView = ldLoadWebViewScene(*this);
}

void LDMyHomeViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    mainWebView->setScalesPageToFit(true);
    // The delegate comes first: this web view reports a load's start at once.
    mainWebView->setDelegate(as<pf::WebViewDelegate>());
    mainWebView->loadRequest(ldReportAddress());
    setTitle("报表");
    whiteBarTint(*this);
    extendUnderBottomOnly(*this);
}

void LDMyHomeViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDMyHomeViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDMyHomeViewController::webViewDidStartLoad(pf::WebView&) {
    showLoadStarted();
}
void LDMyHomeViewController::webViewDidFinishLoad(pf::WebView&) {
    showLoadFinished();
}
void LDMyHomeViewController::webViewDidFailLoad(pf::WebView&, int) {
    showLoadFailed();
}

// ---- LDReportFormViewController ----

void LDReportFormViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    whiteBarTint(*this);
    pf::View& root = *view();
    root.setBackgroundColor(pf::Color::white());
    setTitle("报表");

    mainWebView = std::make_shared<pf::WebView>();
    mainWebView->setBackgroundColor(pf::Color::white());
    root.addSubview(mainWebView);
    // The web view is pinned after it joins root, and takes its size from root's edges instead of
    // a fixed frame.
    pf::pinEdges(*mainWebView, root);
    mainWebView->setScalesPageToFit(true);
    // Set before loadRequest, as on the storyboard screen, or a start reported inside that call
    // would show no loading message.
    mainWebView->setDelegate(as<pf::WebViewDelegate>());
    mainWebView->loadRequest(ldReportAddress());
    extendUnderBottomOnly(*this);
}

void LDReportFormViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDReportFormViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}

void LDReportFormViewController::webViewDidStartLoad(pf::WebView&) {
    showLoadStarted();
}
void LDReportFormViewController::webViewDidFinishLoad(pf::WebView&) {
    showLoadFinished();
}
void LDReportFormViewController::webViewDidFailLoad(pf::WebView&, int) {
    showLoadFailed();
}
