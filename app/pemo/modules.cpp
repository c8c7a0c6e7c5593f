/*
 * Wires the feature modules together through the shared main storyboard and through factories, so
 * one module can open another's screen without naming its class.
 */
#include "app/pemo/modules.h"

#include <memory>

#include "app/comm/ld_comm_routes.h"
#include "app/comm/ld_dialpad_view_controller.h"
#include "app/core/pets/ld_pet_routes.h"
#include "app/core/shell/ld_shell_scenes.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/practice/home/ld_practice_scenes.h"
#include "app/practice/profile/ld_profile_scenes.h"
#include "platform/ui/storyboard.h"

void assembleModules() {
    pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
    LDShellScenes::registerScenes(main);
    LDProfileScenes::registerScenes(main);
    LDPracticeScenes::registerScenes(main,
                                     [] { return std::make_shared<LDDialpadViewController>(); });
    LDCommRoutes::install();
    // The scene is looked up when the factory is called, not here.
    LDPetRoutes::setQRCodeFactory([] {
        return pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(kLDQRCodeScene);
    });
}
