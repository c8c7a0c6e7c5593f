#pragma once
// A stand-alone news list with the article-link rule of the information tab,
// and the detail page it opens.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

class LDNewsViewController : public pf::ViewController, public pf::WebViewDelegate {
  public:
    static constexpr const char* kDetailSegue = "navToNewsDetail";

    void loadView() override;
    void viewDidLoad() override;
    void prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) override;

    bool webViewShouldStartLoad(pf::WebView& webView, const std::string& url,
                                pf::WebViewNavigationType type) override;

    std::shared_ptr<pf::WebView> mainWebView;
};

class LDNewsDetailViewController : public pf::ViewController {
  public:
    void loadView() override;
    void viewDidLoad() override;

    // The article's address, set by the list before the view loads.
    std::optional<std::string> webUrl;
    std::shared_ptr<pf::WebView> mainWebView;
};
