#pragma once
// Keeps the current main tab bar controller, so that any screen can hide
// and show its tab bar. Main thread only.
#include <memory>

#include "platform/ui/tab_bar_controller.h"

class LDAppTabBarConfigure {
  public:
    static LDAppTabBarConfigure& sharedInstance();
    LDAppTabBarConfigure(const LDAppTabBarConfigure&) = delete;
    LDAppTabBarConfigure& operator=(const LDAppTabBarConfigure&) = delete;

    // None until the first main tab bar loads.
    std::shared_ptr<pf::TabBarController> mainTabBarController() const { return main_; }
    void setMainTabBarController(std::shared_ptr<pf::TabBarController> controller) {
        main_ = std::move(controller);
    }

    // Hides or shows the current main tab bar's bar; nothing without one.
    void setTabBarHidden(bool hidden);

  private:
    LDAppTabBarConfigure() = default;
    std::shared_ptr<pf::TabBarController> main_;
};
