/*
 * Paints the placeholder white and keeps the shared main tab bar in step with its place: each
 * appearance hides the bar for a pushed screen and shows it for a tab's root, and a pushed screen
 * shows it again on leaving.
 */
#include "app/core/ui/ld_placeholder_view_controller.h"

#include "app/core/ui/ld_app_tab_bar_configure.h"

void LDPlaceholderViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    view()->setBackgroundColor(pf::Color::white());
}

void LDPlaceholderViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(place_ == Place::Pushed);
}

void LDPlaceholderViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    if (place_ == Place::Pushed) LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}
