#include "app/comm/ld_conversation_view_controller.h"

#include "app/core/shell/ld_app_tab_bar_configure.h"

void LDConversationViewController::viewDidLoad() {
    QVConversationViewController::viewDidLoad();
    view()->setBackgroundColor(pf::Color::white());
}

void LDConversationViewController::viewWillAppear(bool animated) {
    QVConversationViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDConversationViewController::viewWillDisappear(bool animated) {
    QVConversationViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}
