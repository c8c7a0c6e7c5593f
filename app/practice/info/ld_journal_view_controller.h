#pragma once
// The information tab: the daily and the news article lists as web pages,
// switched by a two-part switch on the navigation bar. A tapped article opens
// its detail page.
#include <any>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

class LDJournalViewController : public pf::ViewController, public pf::WebViewDelegate {
  public:
    static constexpr const char* kDetailSegue = "navToJournalDetail";

    // The scene's view with its web view.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(pf::StoryboardSegue& segue, const std::any& sender) override;

    void leftViewTapped();
    void rightViewTapped();
    void setNavigationControllerBackgroundWithImage(const pf::ImagePtr& image);

    bool webViewShouldStartLoad(pf::WebView& webView, const std::string& url,
                                pf::WebViewNavigationType type) override;
    void webViewDidStartLoad(pf::WebView&) override;
    void webViewDidFinishLoad(pf::WebView&) override;
    void webViewDidFailLoad(pf::WebView&, int error) override;

    std::shared_ptr<pf::WebView> mainWebView;
    int selectedIndex = 0;
    std::shared_ptr<pf::View> topView;
    std::shared_ptr<pf::View> leftTopView;
    std::shared_ptr<pf::Label> leftTopViewLabel;
    std::shared_ptr<pf::View> rightTopView;
    std::shared_ptr<pf::Label> rightTopViewLabel;

  private:
    void colourSwitch();
};

// An article opened from the information tab.
class LDJournalDetailDetailViewController : public pf::ViewController, public pf::WebViewDelegate {
  public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void webViewDidStartLoad(pf::WebView&) override;
    void webViewDidFinishLoad(pf::WebView&) override;
    void webViewDidFailLoad(pf::WebView&, int error) override;

    // The article's address, set by the list before the view loads.
    std::optional<std::string> webUrl;
    std::shared_ptr<pf::WebView> mainWebView;
};
