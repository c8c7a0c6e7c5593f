/*
 * Shares one object, created on first use and never deleted, that passes hiding on to the main tab
 * bar.
 */
#include "app/core/ui/ld_app_tab_bar_configure.h"

LDAppTabBarConfigure& LDAppTabBarConfigure::sharedInstance() {
    static auto* configure = new LDAppTabBarConfigure;
    return *configure;
}

void LDAppTabBarConfigure::setTabBarHidden(bool hidden) {
    if (main_) main_->tabBar().setHidden(hidden);
}
