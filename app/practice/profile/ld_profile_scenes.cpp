/*
 * Registers how the profile and QR code screens are made by scene id, and which segue name leads
 * to which id.
 */
#include "app/practice/profile/ld_profile_scenes.h"

#include "app/practice/profile/ld_person_setting_view_controller.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"

namespace {

// The profile scene carries its save control in the navigation bar.
pf::ViewControllerPtr makePersonSetting() {
    auto screen = std::make_shared<LDPersonSettingViewController>();
    // Weak, because the screen owns its navigation item, which holds the button and this action; a
    // strong pointer would close a cycle and keep the screen alive.
    std::weak_ptr<LDPersonSettingViewController> weak = screen;
    screen->navigationItem().setRightBarButtonItem(
        pf::BarButtonItem::withTitle("保存", pf::BarButtonStyle::Plain, [weak] {
            if (auto s = weak.lock()) s->saveClick();
        }));
    return screen;
}

}  // namespace

void LDProfileScenes::registerScenes(pf::Storyboard& main) {
    main.registerScene(kLDPersonSettingScene, makePersonSetting);
    main.registerScene(kLDQRCodeScene, [] { return std::make_shared<LDQRCodeViewController>(); });
    main.registerSegue(kLDNavToPersonSetting, kLDPersonSettingScene);
    main.registerSegue(kLDNavToQRCode, kLDQRCodeScene);
}
