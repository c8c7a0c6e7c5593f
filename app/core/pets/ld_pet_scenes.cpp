/*
 * Registers a builder that passes a new LDPetViewController to navigationScene each time it runs.
 */
#include "app/core/pets/ld_pet_scenes.h"

#include "app/core/pets/ld_pet_view_controller.h"
#include "app/core/ui/ld_main_scenes.h"

void LDPetScenes::registerScenes(pf::Storyboard& main) {
    main.registerScene(kLDPetScene, [] {
        return LDMainScenes::navigationScene(std::make_shared<LDPetViewController>());
    });
}
