#include "app/core/pets/ld_pet_scenes.h"

#include "app/core/shell/ld_main_scenes.h"
#include "app/core/shell/ld_placeholder_view_controller.h"

// A plain titled screen until the pet owners list is built.
void LDPetScenes::registerScenes(pf::Storyboard& main) {
    main.registerScene(kLDPetScene, [] {
        return LDMainScenes::navigationScene(std::make_shared<LDPlaceholderViewController>("宠物"));
    });
}
