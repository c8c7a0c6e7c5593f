#pragma once
// A key window showing one controller, whose view a benchmark fills with
// the screen the live page shows.
#include <memory>

#include "platform/foundation/dispatch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

struct ShownWindow {
    ShownWindow() {
        pf::bindMainThread();
        window = std::make_shared<pf::Window>(pf::Screen::bounds());
        root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    pf::View& view() { return *root->view(); }

    std::shared_ptr<pf::Window> window;
    pf::ViewControllerPtr root;
};
