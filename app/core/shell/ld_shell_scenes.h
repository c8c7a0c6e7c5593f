#pragma once
// The scenes of the storyboard "Main" that the shell makes: registered before
// every other module's, which replace the stand-ins among them.
#include "platform/ui/storyboard.h"

class LDShellScenes {
  public:
    // The main tab bar, the sign-in screen and the four tab scenes (plain
    // titled screens until the modules register their own over them).
    static void registerScenes(pf::Storyboard& main);
};
