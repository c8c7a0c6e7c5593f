/*
 * Wraps a root screen in a navigation controller and gives its bar the application's background
 * colour and a white tint.
 */
#include "app/core/ui/ld_main_scenes.h"

#include "app/core/common/ld_common.h"

std::shared_ptr<pf::NavigationController> LDMainScenes::navigationScene(
    pf::ViewControllerPtr root) {
    auto nav = std::make_shared<pf::NavigationController>(std::move(root));
    nav->navigationBar().setBarTintColor(LDCommon::topBarBackgroundColor());
    nav->navigationBar().setTintColor(pf::Color::white());
    return nav;
}
