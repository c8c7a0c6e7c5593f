// Prints the resources folder the program found and fails when the scene
// table is not in it.
#include <cstdio>

#include "platform/media/resources.h"

int main() {
    std::printf("%s\n", pf::resourcesRoot().c_str());
    return pf::resourcePath("Main.scenes.json") ? 0 : 1;
}
