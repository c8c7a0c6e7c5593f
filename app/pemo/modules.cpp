#include "app/pemo/modules.h"

#include "app/comm/ld_comm_routes.h"
#include "app/core/shell/ld_main_scenes.h"
#include "platform/ui/storyboard.h"

void assembleModules() {
    pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
    LDMainScenes::registerScenes(main);
    LDCommRoutes::install();
}
