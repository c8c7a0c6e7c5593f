/*
 * Registers a factory for each shell scene, so a screen object is made inside its lambda and not
 * during registration. The pet module registers last.
 */
#include "app/core/shell/ld_shell_scenes.h"

#include "app/core/login/ld_login_view_controller.h"
#include "app/core/pets/ld_pet_scenes.h"
#include "app/core/shell/ld_tab_bar_controller.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/core/ui/ld_placeholder_view_controller.h"

void LDShellScenes::registerScenes(pf::Storyboard& main) {
    main.registerScene(kLDMainTabBarScene, [] { return std::make_shared<LDTabBarController>(); });
    main.registerScene(kLDLoginScene, [] { return std::make_shared<LDLoginViewController>(); });
    auto placeholder = [&main](const char* scene, const char* title) {
        std::string t = title;
        // The factory outlives this call, so it captures the title by value; `main` is needed only
        // while registering.
        main.registerScene(scene, [t] {
            return LDMainScenes::navigationScene(std::make_shared<LDPlaceholderViewController>(t));
        });
    };
    placeholder(kLDHomeScene, "Pemo");
    placeholder(kLDDailyScene, "讯息");
    placeholder(kLDPersonScene, "我");
    LDPetScenes::registerScenes(main);
}
