#pragma once
// The scenes of the storyboard "Main" that the home page, information,
// report, schedule, settings and doctor's page screens make, with the segues
// between them. The three tab scenes ("homeControllerId", "dailyidentifier",
// "personidentifier") replace the shell's stand-ins, so this registers after
// the shell. The segues to the QR code and profile screens are registered
// with those screens.
#include "platform/ui/storyboard.h"

inline constexpr const char* kLDHomeRootScene = "LDHomeViewController";
inline constexpr const char* kLDJournalRootScene = "LDJournalViewController";
inline constexpr const char* kLDPersonalRootScene = "LDPersonalViewController";
inline constexpr const char* kLDScheduleListScene = "LDScheduleListViewController";
inline constexpr const char* kLDEditorScheduleScene = "LDEditorScheduleViewController";
inline constexpr const char* kLDMyHomeScene = "LDMyHomeViewController";
inline constexpr const char* kLDJournalDetailScene = "LDJournalDetailDetailViewController";
inline constexpr const char* kLDNewsScene = "LDNewsViewController";
inline constexpr const char* kLDNewsDetailScene = "LDNewsDetailViewController";
inline constexpr const char* kLDPersonalSettingScene = "LDPersonalSettingViewController";

class LDPracticeScenes {
  public:
    // `dialpad` makes the dial pad that the home page's segue "navToCallView"
    // opens; without it that segue is not registered.
    static void registerScenes(pf::Storyboard& main, pf::Storyboard::SceneFactory dialpad = {});
};
