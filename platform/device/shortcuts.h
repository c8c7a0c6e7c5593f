#pragma once
// Home-screen shortcuts: the items the application offers on its icon, the
// launch options through which the system hands over a chosen one, and the
// launcher's channel to a program that already runs (`pemo --shortcut TYPE`
// hands the shortcut to the running program, as the phone's launcher would,
// or launches the program with it).
#include <functional>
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
    // None again, no handler, not listening (tests).
    static void reset();

    // The registered item of that type, or a bare item of the type (title
    // the type itself) when none is registered.
    static ShortcutItem itemOfType(const std::string& type);

    // What the running program does with a shortcut chosen while it runs;
    // called on the main queue. Null: the program takes none.
    using Handler = std::function<void(const ShortcutItem&)>;
    static void setHandler(Handler handler);
    // The person chose the shortcut of `type`: the handler hears it on the
    // main queue. False when no handler is set.
    static bool perform(const std::string& type);

    // Accepts shortcuts from the launcher on a local socket in the home's
    // tmp folder until stopListening(); false when it cannot listen.
    static bool listen();
    static void stopListening();
    // The launcher's side: hands the shortcut to a program of the same home
    // that listens. False when none does (the launcher then starts one).
    static bool deliverToRunningProgram(const std::string& type);
};

}  // namespace pf
