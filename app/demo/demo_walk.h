#pragma once
// The demo: a person walks the main road through the running application
// (sign-in screen, a wrong password, the right one, the main tab bar, each
// tab, the chat with an owner and the owner's pets, calls, the practice
// screens), acting through touches and typing; in the chat, the send key, the
// album item and the hold-to-talk button are pressed through the chat
// screen's own operations. At each step it prints what the screen shows and
// writes a PNG to `outDir`. Runs on a thread of its own while the main loop
// runs; answers 0 when every step was seen.
#include <string>

int runDemoWalk(const std::string& outDir);
