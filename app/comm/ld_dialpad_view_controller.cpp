#include "app/comm/ld_dialpad_view_controller.h"

#include "app/core/shell/ld_app_tab_bar_configure.h"
#include "platform/ui/navigation_controller.h"

void LDDialpadViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    if (auto* nav = navigationController()) nav->navigationBar().setTintColor(pf::Color::white());
    setTitle("拨号");
    view()->setBackgroundColor(pf::Color::white());
}

void LDDialpadViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDDialpadViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}
