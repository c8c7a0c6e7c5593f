#pragma once
// The practice's report, a web page chosen by the doctor's organization,
// shown by two screens: one from the storyboard (the home page's tile) and
// one made in code (the doctor's page).
#include <memory>
#include <string>

#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

// The report page's address for the shared account's organization.
std::string ldReportAddress();

// The report screen of the storyboard; its web view is part of the scene.
class LDMyHomeViewController : public pf::ViewController, public pf::WebViewDelegate {
  public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void webViewDidStartLoad(pf::WebView&) override;
    void webViewDidFinishLoad(pf::WebView&) override;
    void webViewDidFailLoad(pf::WebView&, int error) override;

    std::shared_ptr<pf::WebView> mainWebView;
};

// The report screen made in code, with a web view of its own.
class LDReportFormViewController : public pf::ViewController, public pf::WebViewDelegate {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void webViewDidStartLoad(pf::WebView&) override;
    void webViewDidFinishLoad(pf::WebView&) override;
    void webViewDidFailLoad(pf::WebView&, int error) override;

    std::shared_ptr<pf::WebView> mainWebView;
};
