#include "app/comm/ld_call_status_view_controller.h"

#include "app/core/shell/ld_app_tab_bar_configure.h"
#include "platform/ui/window.h"

void LDCallStatusViewController::viewDidLoad() {
    pf::ViewController::viewDidLoad();
    view()->setBackgroundColor(pf::Color::white());
    setTitle("拨打号码");
    statusLabel = std::make_shared<pf::Label>(pf::Rect(0, 104, view()->bounds().width(), 40));
    statusLabel->setAutoresizingMask(pf::kAutoresizingFlexibleWidth);
    statusLabel->setTextAlignment(pf::TextAlignment::Center);
    statusLabel->setText(phoneNumber_);
    view()->addSubview(statusLabel);
}

void LDCallStatusViewController::viewWillAppear(bool animated) {
    pf::ViewController::viewWillAppear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(true);
}

void LDCallStatusViewController::viewWillDisappear(bool animated) {
    pf::ViewController::viewWillDisappear(animated);
    LDAppTabBarConfigure::sharedInstance().setTabBarHidden(false);
}
