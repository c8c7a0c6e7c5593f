#pragma once
// The scenes of the storyboard "Main" that the profile and the QR code
// screens make, and the segues that lead to them from any scene:
// "navToPersonSetting" (the doctor's page) and "navToQRCode" (the home page).
// Modules that cannot name the screens' classes make them by scene id.
#include "platform/ui/storyboard.h"

inline constexpr const char* kLDPersonSettingScene = "LDPersonSettingViewController";
inline constexpr const char* kLDQRCodeScene = "LDQRCodeViewController";
inline constexpr const char* kLDNavToPersonSetting = "navToPersonSetting";
inline constexpr const char* kLDNavToQRCode = "navToQRCode";

class LDProfileScenes {
  public:
    static void registerScenes(pf::Storyboard& main);
};
