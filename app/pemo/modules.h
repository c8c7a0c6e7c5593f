#pragma once
// Assembles the modules into the application: fills the storyboard "Main"
// with every module's scenes, lowest module first, so that a module's own
// scene replaces a stand-in registered before it (resources/Main.scenes.json
// lists the scenes and who makes each), and hands the screens of upper
// modules to the lower ones that open them.
void assembleModules();
