#pragma once
// The web view that a storyboard scene of a web page holds: it fills the
// scene's view.
#include <memory>

#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

// Makes the screen's plain view with a web view filling it; answers the web view.
std::shared_ptr<pf::WebView> ldLoadWebViewScene(pf::ViewController& screen);
