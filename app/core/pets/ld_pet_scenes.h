#pragma once
// The pet owners tab's scene "petIdentifier" of the storyboard "Main".
#include "platform/ui/storyboard.h"

class LDPetScenes {
  public:
    static void registerScenes(pf::Storyboard& main);
};
