#pragma once
// Home-screen shortcuts: the items the application offers on its icon, and
// the launch options through which the system hands over a chosen one.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pf {

// Icon types of the system's own shortcut icons.
inline constexpr int kShortcutIconTypeNone = -1;
inline constexpr int kShortcutIconTypeAdd = 3;

struct ShortcutItem {
    std::string type;
    std::string localizedTitle;
    std::optional<std::string> localizedSubtitle;
    int iconType = kShortcutIconTypeNone;
    // Null when there is none.
    nlohmann::json userInfo;
    friend bool operator==(const ShortcutItem&, const ShortcutItem&) = default;
};

// What the system hands the application at launch.
struct LaunchOptions {
    // Set when the person launched the application through a shortcut.
    std::optional<ShortcutItem> shortcutItem;
};

class HomeScreenShortcuts {
  public:
    // Replaces the application's shortcuts.
    static void setShortcutItems(std::vector<ShortcutItem> items);
    static std::vector<ShortcutItem> shortcutItems();
    // None again (tests).
    static void reset();
};

}  // namespace pf
