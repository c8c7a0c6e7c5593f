/*
 * Starts the application and decides which screen comes first: the login scene without a stored
 * account, otherwise the main tab bar, with a shortcut's screen pushed on top if one was chosen.
 * Shortcuts arrive with the launch options or later through the launcher's handler, and both ways
 * share the helpers for showing a scene, finding the home tab's navigation and pushing the screen.
 * The stored account is copied into the shared model before the main scene is built.
 */
#include "app/pemo/app_delegate.h"

#include "app/comm/ld_device_delegate_helper.h"
#include "app/comm/ld_dialpad_view_controller.h"
#include "app/core/common/ld_analytics.h"
#include "app/core/common/ld_app_configure.h"
#include "app/core/models/ld_account_model.h"
#include "app/core/shortcuts/ld_shortcut_items.h"
#include "app/core/ui/ld_main_scenes.h"
#include "app/practice/publish/ld_publich_view_controller.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "messaging/kit/entry/qvim.h"
#include "platform/device/notification_registration.h"
#include "platform/media/bundle_info.h"
#include "platform/remote/comm_cloud.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"

namespace {

constexpr unsigned kNotificationTypes =
    pf::kUserNotificationBadge | pf::kUserNotificationSound | pf::kUserNotificationAlert;

// Replaces whatever the window showed with a new instance of the scene.
void showScene(pf::Window& window, const char* scene) {
    window.setRootViewController(
        pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(scene));
    window.makeKeyAndVisible();
}

}  // namespace

// Returns false only when a signed-in launch carried a shortcut, as iOS expects of an application
// that handled the item itself. That holds even if no screen could be pushed.
bool AppDelegate::application(pf::Application&,
                              const std::optional<pf::LaunchOptions>& launchOptions) {
    auto crashReports = LDCrashReportClient::shared();
    crashReports->installWithAppId(kLDCrashReportAppId);
    crashReports->setLogEnabled(true);

    pf::CommCloudClient::sharedDevice().setDelegate(LDDeviceDelegateHelper::sharedInstance());

    QVIM::sharedQVIM().initWithAppKey(kLDMessagingAppKey);

    auto analytics = LDAnalyticsClient::shared();
    analytics->startWithAppKey(LDAppKey::sharedInstance().getTallyAppKey(), 1, "Enterprise");
    analytics->updateOnlineConfig();
    analytics->setCrashReportEnabled(false);

    LDShortcutItems::registerItems();

    if (auto version = pf::mainBundleString("CFBundleShortVersionString")) {
        analytics->setAppVersion(*version);
    }

    // Exactly one of the two registrations runs, depending on what the system supports.
    if (pf::NotificationRegistration::supportsUserNotificationSettings()) {
        pf::NotificationRegistration::registerUserNotificationSettings(kNotificationTypes, {});
    } else {
        pf::NotificationRegistration::registerForRemoteNotificationTypes(kNotificationTypes);
    }

    window = std::make_shared<pf::Window>(pf::Screen::bounds());

    auto account = LDAccountModel::storedAccount();
    if (!account) {
        showScene(*window, kLDLoginScene);
        return true;
    }
    LDAccountModel::sharedInstance().setWithObject(*account);
    showScene(*window, kLDMainTabBarScene);
    if (!launchOptions || !launchOptions->shortcutItem) return true;
    if (auto* home = homeNavigation()) {
        goViewControllersWithShortcutItem(*launchOptions->shortcutItem, *home);
    }
    return false;
}

void AppDelegate::application(pf::Application&, const pf::ShortcutItem& shortcutItem,
                              std::function<void(bool)> completionHandler) {
    // A shortcut can arrive before a launch has made the window, and showScene needs one.
    if (!window) window = std::make_shared<pf::Window>(pf::Screen::bounds());
    bool opened = false;
    if (auto account = LDAccountModel::storedAccount()) {
        LDAccountModel::sharedInstance().setWithObject(*account);
        // Rebuilds the tab bar, so the shortcut's screen lands on a fresh home tab and earlier
        // navigation is dropped.
        showScene(*window, kLDMainTabBarScene);
        if (auto* home = homeNavigation()) {
            opened = goViewControllersWithShortcutItem(shortcutItem, *home);
        }
    } else {
        showScene(*window, kLDLoginScene);
    }
    // Reports false for the login scene, a missing home navigation or an unknown type. The handler
    // may be empty.
    if (completionHandler) completionHandler(opened);
}

bool AppDelegate::goViewControllersWithShortcutItem(const pf::ShortcutItem& shortcutItem,
                                                    pf::NavigationController& rootViewController) {
    pf::ViewControllerPtr screen;
    if (shortcutItem.type == kLDShortcutPublish) {
        screen = std::make_shared<LDPublichViewController>();
    } else if (shortcutItem.type == kLDShortcutSchedule) {
        screen = std::make_shared<LDEditorScheduleViewController>();
    } else if (shortcutItem.type == kLDShortcutQRCode) {
        screen = std::make_shared<LDQRCodeViewController>();
    } else if (shortcutItem.type == kLDShortcutDialpad) {
        screen = std::make_shared<LDDialpadViewController>();
    }
    // An unknown type leaves `screen` null, and nothing is pushed.
    if (!screen) return false;
    rootViewController.pushViewController(screen, true);
    return true;
}

// Relies on the home tab being the first. Returns null if the window, the tab bar or a navigation
// controller there is missing; the pointer is not owning.
pf::NavigationController* AppDelegate::homeNavigation() const {
    if (!window) return nullptr;
    auto* tabs = dynamic_cast<pf::TabBarController*>(window->rootViewController().get());
    if (!tabs || tabs->viewControllers().empty()) return nullptr;
    return dynamic_cast<pf::NavigationController*>(tabs->viewControllers().front().get());
}

pf::LaunchOptions AppDelegate::launchOptionsWithShortcut(const std::string& type) {
    pf::LaunchOptions options;
    for (const pf::ShortcutItem& item : LDShortcutItems::items()) {
        // Without a break, the last of several items with the same type wins.
        if (item.type == type) options.shortcutItem = item;
    }
    if (!options.shortcutItem) options.shortcutItem = pf::HomeScreenShortcuts::itemOfType(type);
    return options;
}

bool AppDelegate::receiveShortcutsFromTheLauncher(std::shared_ptr<AppDelegate> delegate) {
    // The handler shares ownership of the delegate, keeping it alive until the handler is
    // replaced. It is set before listening starts, so an early item finds it in place.
    pf::HomeScreenShortcuts::setHandler([delegate](const pf::ShortcutItem& item) {
        delegate->application(pf::Application::shared(), item, nullptr);
    });
    return pf::HomeScreenShortcuts::listen();
}

void AppDelegate::stopReceivingShortcuts() {
    // The reverse order of starting: listening ends first, then the handler and its hold on the
    // delegate go.
    pf::HomeScreenShortcuts::stopListening();
    pf::HomeScreenShortcuts::setHandler(nullptr);
}
