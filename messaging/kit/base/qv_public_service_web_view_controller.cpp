/*
 * Shows one web page under a thin progress bar. loadView builds both views and makes the screen
 * the page's delegate; viewWillAppear then loads the address, and the delegate callbacks move the
 * bar, set the title and finally hide the bar. The bar shows stages of the load, not measured
 * progress. A navigation bar found hidden on arrival is shown for this screen and hidden again on
 * leaving.
 */
#include "messaging/kit/base/qv_public_service_web_view_controller.h"

#include <chrono>

#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

QVPublicServiceWebViewController::QVPublicServiceWebViewController(std::string urlString)
    : url(std::move(urlString)) {}

std::shared_ptr<QVPublicServiceWebViewController>
QVPublicServiceWebViewController::initWithURLString(const std::string& urlString) {
    return std::make_shared<QVPublicServiceWebViewController>(urlString);
}

void QVPublicServiceWebViewController::loadView() {
    pf::Rect bounds = pf::Screen::bounds();
    auto root = std::make_shared<pf::View>(bounds);
    root->setBackgroundColor(pf::Color::white());
    webView = std::make_shared<pf::WebView>(bounds);
    webView->setAutoresizingMask(pf::kAutoresizingFlexibleWidth | pf::kAutoresizingFlexibleHeight);
    webView->setDelegate(as<pf::WebViewDelegate>());
    root->addSubview(webView);
    double barWidth = navigationController()
                          ? navigationController()->navigationBar().bounds().width()
                          : bounds.width();
    progress = std::make_shared<pf::ProgressView>(pf::Rect{0, 0, barWidth, 2});
    // Added after the page view, so that the bar lies on top of it.
    root->addSubview(progress);
    setView(root);
}

void QVPublicServiceWebViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    // Runs at every appearance, so returning to this screen loads the address again; an empty
    // address loads nothing.
    if (!url.empty()) {
        progress->setProgress(0);
        webView->loadRequest(url);
    }
    if (auto* nav = navigationController(); nav && nav->isNavigationBarHidden()) {
        // Records that this screen revealed the bar, since viewWillDisappear must leave alone a
        // bar that was already visible.
        isHideNavigationBar = true;
        nav->setNavigationBarHidden(false, false);
    }
}

void QVPublicServiceWebViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    if (isHideNavigationBar) {
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
    }
}

void QVPublicServiceWebViewController::webViewDidStartLoad(pf::WebView&) {
    // A fixed stage: the bar runs to 0.8 and waits there until webViewDidFinishLoad fills the
    // rest.
    progress->setProgress(0.8, true);
}

void QVPublicServiceWebViewController::webViewDidFinishLoad(pf::WebView& page) {
    progress->setProgress(1.0, true);
    std::string title = page.pageTitle();
    pf::log("the title is %s", title.c_str());
    navigationItem().setTitle(title);
    // Held weakly so that the pending block does not keep a closed screen alive; if the screen
    // goes within the 300 ms, lock() gives null and nothing runs. The delay leaves the full bar
    // visible for a moment.
    std::weak_ptr<pf::ViewController> weak = weak_from_this();
    pf::mainQueue().after(std::chrono::milliseconds(300), [weak] {
        if (auto screen = std::static_pointer_cast<QVPublicServiceWebViewController>(weak.lock()))
            screen->hideProgress();
    });
}

void QVPublicServiceWebViewController::webViewDidFailLoad(pf::WebView& page, int error) {
    hideProgress();
    // As a browser does: the page says why, the title that it failed.
    page.showLoadFailure(error);
    navigationItem().setTitle(page.pageTitle());
}

void QVPublicServiceWebViewController::hideProgress() {
    progress->setHidden(true);
}

void registerPublicServiceWebViewFactory() {
    QVIMClient::setPublicServiceWebViewControllerFactory(
        [](const std::string& address) -> std::shared_ptr<pf::ViewController> {
            return QVPublicServiceWebViewController::initWithURLString(address);
        });
}
