#pragma once
// Fills the storyboard "Main" with the scenes of every module, lowest module
// first, so that a module's own scene replaces a stand-in registered before
// it. resources/Main.scenes.json lists the scenes and who makes each.
void registerMainStoryboard();
