#pragma once
// The storyboard "Main": the scene identifiers the application uses and the
// navigation stack a tab scene sits in. The shell registers its scenes
// first; a module that builds a scene registers it after those, and a later
// registration wins.
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"

inline constexpr const char* kLDMainStoryboard = "Main";
inline constexpr const char* kLDMainTabBarScene = "mainTabbarId";
inline constexpr const char* kLDLoginScene = "LoginViewId";
inline constexpr const char* kLDHomeScene = "homeControllerId";
inline constexpr const char* kLDPetScene = "petIdentifier";
inline constexpr const char* kLDDailyScene = "dailyidentifier";
inline constexpr const char* kLDPersonScene = "personidentifier";

class LDMainScenes {
  public:
    // A tab scene as the storyboard makes it: a navigation stack with the
    // application's bar colour, `root` at its bottom.
    static std::shared_ptr<pf::NavigationController> navigationScene(pf::ViewControllerPtr root);
};
