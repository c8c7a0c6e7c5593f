/*
 * Fills the main storyboard with the scenes that LDMainScenes registers.
 */
#include "app/pemo/main_storyboard.h"

#include "app/core/shell/ld_main_scenes.h"
#include "platform/ui/storyboard.h"

void registerMainStoryboard() {
    pf::Storyboard& main = pf::Storyboard::named(kLDMainStoryboard);
    LDMainScenes::registerScenes(main);
}
