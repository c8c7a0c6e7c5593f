#pragma once
// The home-screen shortcuts the application offers: a new schedule entry,
// the WeChat QR code and the dial pad, all opened on the home tab.
#include <vector>

#include "platform/device/shortcuts.h"

// Shortcut types; "one" (publishing) is answered but never offered.
inline constexpr const char* kLDShortcutPublish = "one";
inline constexpr const char* kLDShortcutSchedule = "two";
inline constexpr const char* kLDShortcutQRCode = "three";
inline constexpr const char* kLDShortcutDialpad = "four";

class LDShortcutItems {
  public:
    // "two", "three", "four", each with the "add" icon and no user information.
    static std::vector<pf::ShortcutItem> items();
    // Offers them on system version 9 and later; on older systems none.
    static void registerItems();
};
