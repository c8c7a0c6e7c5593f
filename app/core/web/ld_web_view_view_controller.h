#pragma once
// One web page, made in code and pushed by its opener; the main tab bar is
// hidden while it shows.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

class LDWebViewViewController : public pf::ViewController {
  public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The page's address, set before the screen is pushed; none loads nothing.
    std::optional<std::string> webUrl;
    std::shared_ptr<pf::WebView> webView;
};
