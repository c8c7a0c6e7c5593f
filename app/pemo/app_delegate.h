#pragma once
// The application delegate: brings up the outside services in their order,
// makes the window and chooses the first screen from the stored account, and
// answers the home-screen shortcuts.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/device/local_notifications.h"
#include "platform/device/shortcuts.h"
#include "platform/foundation/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

// The crash-report service's id and the messaging app key of this application.
inline constexpr const char* kLDCrashReportAppId = "900086153";
inline constexpr const char* kLDMessagingAppKey = "x4vkb1qpx8mzo";

class AppDelegate {
  public:
    // Launch: false when a stored account was found and the launch options
    // carry a shortcut item, true otherwise.
    bool application(pf::Application& application,
                     const std::optional<pf::LaunchOptions>& launchOptions);
    // A shortcut chosen while the application runs or resumes; the handler
    // hears whether the shortcut's screen was opened.
    void application(pf::Application& application, const pf::ShortcutItem& shortcutItem,
                     std::function<void(bool)> completionHandler);

    // A local notification that fell due while the application was in front,
    // or whose banner the person tapped: nothing is done with it.
    void application(pf::Application&, const pf::LocalNotification&) {}

    void applicationWillResignActive(pf::Application&) {}
    void applicationDidEnterBackground(pf::Application&) {}
    void applicationWillEnterForeground(pf::Application&) {}
    void applicationDidBecomeActive(pf::Application&) {}
    void applicationWillTerminate(pf::Application&) {}

    // Pushes the shortcut's screen onto `rootViewController`; false for a
    // type it does not know.
    bool goViewControllersWithShortcutItem(const pf::ShortcutItem& shortcutItem,
                                           pf::NavigationController& rootViewController);

    std::shared_ptr<pf::Window> window;

    // The launch options of a launch through the shortcut `type`: the
    // application's own item of that type, as the launcher offers it.
    static pf::LaunchOptions launchOptionsWithShortcut(const std::string& type);
    // From now on, shortcuts the launcher hands to this program (a later
    // `pemo --shortcut TYPE`) reach `delegate` on the main queue. False when
    // the launcher cannot reach the program.
    static bool receiveShortcutsFromTheLauncher(std::shared_ptr<AppDelegate> delegate);
    static void stopReceivingShortcuts();

  private:
    // The home tab's navigation stack when the root is a tab bar whose first
    // tab is one.
    pf::NavigationController* homeNavigation() const;
};
