#pragma once
// One web page of a public-service account: the page, a thin progress bar
// while it loads, and the page's title as the screen's title. The library
// makes it for any public-service address once the kit has registered it
// (registerPublicServiceWebViewFactory).
#include <memory>
#include <string>

#include "platform/ui/indicators.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

class QVPublicServiceWebViewController : public pf::ViewController, public pf::WebViewDelegate {
  public:
    explicit QVPublicServiceWebViewController(std::string urlString);
    static std::shared_ptr<QVPublicServiceWebViewController> initWithURLString(
        const std::string& urlString);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void webViewDidStartLoad(pf::WebView& webView) override;
    void webViewDidFinishLoad(pf::WebView& webView) override;
    void webViewDidFailLoad(pf::WebView& webView, int error) override;
    void hideProgress();

    std::string url;
    std::shared_ptr<pf::WebView> webView;
    std::shared_ptr<pf::ProgressView> progress;
    bool isHideNavigationBar = false;
};

// Makes the library hand out this screen for public-service pages.
void registerPublicServiceWebViewFactory();
