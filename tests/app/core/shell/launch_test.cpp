// Launch: the outside services in their order, the first screen from the
// stored account, shortcuts and notification registration.
#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/comm/ld_device_delegate_helper.h"
#include "app/comm/ld_dialpad_view_controller.h"
#include "app/core/login/ld_login_view_controller.h"
#include "app/practice/publish/ld_publich_view_controller.h"
#include "app/practice/qrcode/ld_qr_code_view_controller.h"
#include "app/practice/schedule/ld_editor_schedule_view_controller.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/core/shell/shell_fixture.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// Launches the application delegate through ShellTest and checks what each launch leaves behind:
// the window's root screen, the tab bar, the offered shortcuts and the notification registrations.
// The stored account decides the path: with one, a launch builds the main tab bar and a shortcut
// may push a screen onto its first tab; without one, the sign-in screen is shown. Much of this
// state is shared by the whole process, so the tests rely on the fixture clearing it before each
// run. Tests that reach the tab bar finish with waitForSignIns, because its sign-ins go on after
// the launch returns.
pf::LaunchOptions withShortcut(const std::string& type) {
    pf::LaunchOptions options;
    options.shortcutItem =
        pf::ShortcutItem{type, "", std::nullopt, pf::kShortcutIconTypeAdd, nullptr};
    return options;
}

// Answers null when there is no tab bar, when it has no tabs, or when the first tab is not a
// navigation controller, so callers assert on the result. The pointer is borrowed from the tab bar
// and has to be fetched again after a rebuild.
pf::NavigationController* homeNavigation(LDTabBarController* tabs) {
    if (!tabs || tabs->viewControllers().empty()) return nullptr;
    return dynamic_cast<pf::NavigationController*>(tabs->viewControllers().front().get());
}

using LaunchTest = ShellTest;

TEST_F(LaunchTest, WithoutAStoredAccountTheSignInScreenComesFirst) {
    EXPECT_TRUE(launch());
    EXPECT_NE(dynamic_cast<LDLoginViewController*>(root()), nullptr);
    EXPECT_TRUE(app_->window->isKeyWindow());
    EXPECT_TRUE(root()->isAppeared());
    // Nothing signs in from the sign-in screen.
    EXPECT_EQ(kitStatus_->count(10), 0u);
    // Status 0 means connected. The messaging client lives as long as the process, so this also
    // depends on the log-out in the previous test's TearDown.
    EXPECT_NE(QVIMClient::sharedQVIMClient().getConnectionStatus(), 0);
    // SetUp cleared this shared slot, so null shows that the launch built no tab bar.
    EXPECT_EQ(LDAppTabBarConfigure::sharedInstance().mainTabBarController(), nullptr);
}

TEST_F(LaunchTest, AStoredValueThatDoesNotDecodeCountsAsNoAccount) {
    // Two kinds of bytes that are present under the key but useless: some that are no archive, and
    // none at all.
    for (const auto& stored : {pf::toBytes("not an archive"), pf::Bytes{}}) {
        pf::UserDefaults::standard().setData(kLDUserAccountKey, stored);
        // The shortcut changes nothing here: without a usable account the launch still answers
        // true, while the same shortcut with a stored account makes it answer false.
        EXPECT_TRUE(launch(withShortcut("two")));
        EXPECT_NE(dynamic_cast<LDLoginViewController*>(root()), nullptr);
    }
    // This replaces the bytes under the same key with a string, so the launch meets a value of the
    // wrong type rather than data that fails to decode.
    pf::UserDefaults::standard().setString(kLDUserAccountKey, "text, not data");
    EXPECT_TRUE(launch());
    EXPECT_NE(dynamic_cast<LDLoginViewController*>(root()), nullptr);
}

TEST_F(LaunchTest, AStoredAccountStartsAtTheMainTabBar) {
    storeDemoAccount();
    EXPECT_TRUE(launch());
    ASSERT_NE(tabs(), nullptr);
    EXPECT_TRUE(tabs()->isAppeared());
    // SetUp reset the shared account, so the id can only have come from the stored archive that
    // the launch read.
    EXPECT_EQ(LDAccountModel::sharedInstance().userId, kDoctorId);
    EXPECT_EQ(LDAccountModel::sharedInstance().hospital.str(), "宠爱动物医院");
    // The sign-in token is not part of what was stored.
    EXPECT_EQ(LDAccountModel::sharedInstance().token.str(), "");
    waitForSignIns();
}

TEST_F(LaunchTest, AShortcutInTheLaunchOptionsOpensItsScreenOnTheHomeTab) {
    storeDemoAccount();
    // False is the launch's answer whenever an account is stored and the options carry a shortcut;
    // it does not signal a failure.
    EXPECT_FALSE(launch(withShortcut("two")));
    auto* home = homeNavigation(tabs());
    ASSERT_NE(home, nullptr);
    // Two controllers are the tab's own root and the one pushed screen.
    ASSERT_EQ(home->viewControllers().size(), 2u);
    // A new entry: nothing is set on the editor.
    auto* editor = dynamic_cast<LDEditorScheduleViewController*>(home->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->schdeuleModel, nullptr);
    // The pushed screen hides the tab bar; the unknown shortcut below, which pushes nothing,
    // leaves it shown.
    EXPECT_FALSE(tabs()->isTabBarShown());
    waitForSignIns();
}

// Calls the delegate's push method directly on throwaway navigation controllers, so the mapping
// from type to screen is checked without a window, an account or any sign-in to wait for.
TEST_F(LaunchTest, EachShortcutTypePushesANewScreenOfItsClass) {
    struct Case {
        const char* type;
        std::function<bool(pf::ViewController*)> isItsScreen;
    };
    const Case cases[] = {
        {"one", [](auto* vc) { return dynamic_cast<LDPublichViewController*>(vc) != nullptr; }},
        {"two",
         [](auto* vc) { return dynamic_cast<LDEditorScheduleViewController*>(vc) != nullptr; }},
        {"three", [](auto* vc) { return dynamic_cast<LDQRCodeViewController*>(vc) != nullptr; }},
        {"four", [](auto* vc) { return dynamic_cast<LDDialpadViewController*>(vc) != nullptr; }},
    };
    AppDelegate app;
    for (const auto& c : cases) {
        // A new stack for each case starts at one controller, so a size of 2 afterwards proves
        // exactly one push.
        pf::NavigationController nav(std::make_shared<pf::ViewController>());
        EXPECT_TRUE(app.goViewControllersWithShortcutItem(
            pf::ShortcutItem{c.type, "", std::nullopt, 3, nullptr}, nav))
            << c.type;
        ASSERT_EQ(nav.viewControllers().size(), 2u) << c.type;
        EXPECT_TRUE(c.isItsScreen(nav.topViewController())) << c.type;
    }
    pf::NavigationController nav(std::make_shared<pf::ViewController>());
    // Types are matched with their case: "One" is not "one", so the method answers false and the
    // stack stays at its single root.
    EXPECT_FALSE(app.goViewControllersWithShortcutItem(
        pf::ShortcutItem{"One", "", std::nullopt, 3, nullptr}, nav));
    EXPECT_EQ(nav.viewControllers().size(), 1u);
}

TEST_F(LaunchTest, AnUnknownShortcutOpensNothingButTheLaunchStillAnswersNo) {
    storeDemoAccount();
    // The answer follows from a shortcut being present, not from a screen having opened: "five"
    // matches nothing and the launch still returns false.
    EXPECT_FALSE(launch(withShortcut("five")));
    auto* home = homeNavigation(tabs());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->viewControllers().size(), 1u);
    EXPECT_TRUE(tabs()->isTabBarShown());
    waitForSignIns();
}

// Each outside service notes, when it is first called, what the launch had
// already done.
struct Seen {
    bool commDelegate = false;
    bool kit = false;
    bool crashReports = false;
    bool shortcuts = false;
    bool notifications = false;
    bool window = false;
};

// Reads the progress of the launch from process-wide state at the moment of the call. Whether
// crash reporting was installed cannot be read that way here, so the caller passes it in.
Seen seeNow(bool crashInstalled) {
    Seen s;
    // SetUp reset the cloud client, so a delegate found here was set by the launch under test.
    s.commDelegate = pf::CommCloudClient::sharedDevice().delegate() != nullptr;
    // The kit, once started, takes the library's received messages.
    s.kit = QVIMClient::sharedQVIMClient().qvListener()->delegate() != nullptr;
    s.crashReports = crashInstalled;
    s.shortcuts = !pf::HomeScreenShortcuts::shortcutItems().empty();
    s.notifications = !pf::NotificationRegistration::registrations().empty();
    s.window = pf::Window::keyWindow() != nullptr;
    return s;
}

// Shared by both recording clients, so the analytics client can tell whether the crash client was
// installed before it. The optionals stay empty until their call comes, which keeps "never called"
// apart from "called before anything was ready".
struct Order {
    bool crashInstalled = false;
    std::optional<Seen> atCrashInstall, atAnalyticsStart, atAppVersion;
};

class OrderCrashReports : public LDRecordingCrashReportClient {
  public:
    explicit OrderCrashReports(std::shared_ptr<Order> o) : order_(std::move(o)) {}
    void installWithAppId(const std::string& appId) override {
        // The snapshot is taken before the flag is set and before the call is passed on, so it
        // shows the state in which the launch made the call. The base class then records it for
        // calls().
        order_->atCrashInstall = seeNow(false);
        order_->crashInstalled = true;
        LDRecordingCrashReportClient::installWithAppId(appId);
    }

  private:
    std::shared_ptr<Order> order_;
};

class OrderAnalytics : public LDRecordingAnalyticsClient {
  public:
    explicit OrderAnalytics(std::shared_ptr<Order> o) : order_(std::move(o)) {}
    void startWithAppKey(const std::string& key, int policy, const std::string& channel) override {
        // The flag is true here only if the crash client's install has already run, which is how
        // the order between the two services is caught.
        order_->atAnalyticsStart = seeNow(order_->crashInstalled);
        LDRecordingAnalyticsClient::startWithAppKey(key, policy, channel);
    }
    void setAppVersion(const std::string& version) override {
        order_->atAppVersion = seeNow(order_->crashInstalled);
        LDRecordingAnalyticsClient::setAppVersion(version);
    }

  private:
    std::shared_ptr<Order> order_;
};

TEST_F(LaunchTest, OutsideServicesComeUpInOrderBeforeTheFirstScreen) {
    auto order = std::make_shared<Order>();
    auto crash = std::make_shared<OrderCrashReports>(order);
    auto analytics = std::make_shared<OrderAnalytics>(order);
    // Both clients have to be in place before launch(), or its calls would go to other ones.
    // TearDown removes them again.
    LDCrashReportClient::setShared(crash);
    LDAnalyticsClient::setShared(analytics);
    launch();

    // Stops the test if a call never came, since the optionals are dereferenced next.
    ASSERT_TRUE(order->atCrashInstall && order->atAnalyticsStart && order->atAppVersion);
    const Seen& c = *order->atCrashInstall;
    // Together the three snapshots fix the order: crash reporting first, then the cloud delegate
    // and the kit, analytics, the shortcuts, the application version, and last the notifications
    // and the window.
    EXPECT_FALSE(c.commDelegate || c.kit || c.shortcuts || c.notifications || c.window);
    const Seen& a = *order->atAnalyticsStart;
    EXPECT_TRUE(a.crashReports && a.commDelegate && a.kit);
    EXPECT_FALSE(a.shortcuts || a.notifications || a.window);
    const Seen& v = *order->atAppVersion;
    EXPECT_TRUE(v.shortcuts);
    EXPECT_FALSE(v.notifications || v.window);

    EXPECT_THAT(crash->calls(), ElementsAre(LDServiceCall{"install", kLDCrashReportAppId, nullptr},
                                            LDServiceCall{"log", "", true}));
    // The service calls, pages and events of the first screen aside.
    std::vector<LDServiceCall> service;
    // SetUp installs the hook through which screens report their pages, so the first screen adds
    // calls of its own to the same recorder.
    for (const auto& call : analytics->calls()) {
        if (call.operation != "pageBegin" && call.operation != "pageEnd" &&
            call.operation != "event")
            service.push_back(call);
    }
    EXPECT_THAT(service,
                ElementsAre(LDServiceCall{"start",
                                          LDAppKey::sharedInstance().getTallyAppKey(),
                                          {{"reportPolicy", 1}, {"channelId", "Enterprise"}}},
                            LDServiceCall{"onlineConfig", "", nullptr},
                            LDServiceCall{"crashReport", "", false},
                            LDServiceCall{"appVersion", "1.0", nullptr}));
    EXPECT_EQ(pf::CommCloudClient::sharedDevice().delegate(),
              LDDeviceDelegateHelper::sharedInstance());
    // The kit started the library and takes its reports.
    EXPECT_TRUE(QVIMClient::isQVIMKitExist());
    // The cast gives the address of the delegate base within the kit object, which is the pointer
    // type the listener holds.
    EXPECT_EQ(QVIMClient::sharedQVIMClient().qvListener()->delegate().get(),
              static_cast<QVIMClientReceiveMessageDelegate*>(&QVIM::sharedQVIM()));
}

TEST_F(LaunchTest, ShortcutsAreOfferedFromSystemVersionNine) {
    launch();
    // Type "one" is not offered here, although the delegate still opens a screen for it.
    EXPECT_THAT(pf::HomeScreenShortcuts::shortcutItems(),
                ElementsAre(pf::ShortcutItem{"two", "添加日程", "添加日程", 3, nullptr},
                            pf::ShortcutItem{"three", "扫一扫", "扫一扫，添加宠主", 3, nullptr},
                            pf::ShortcutItem{"four", "呼叫宠主", "手机联系宠主", 3, nullptr}));

    // Without this reset the items of the first launch could remain and hide whether the second
    // one offered any.
    pf::HomeScreenShortcuts::reset();
    LDCommon::setSystemVersion("8.4");
    launch();
    EXPECT_TRUE(pf::HomeScreenShortcuts::shortcutItems().empty());
}

TEST_F(LaunchTest, NotificationsAreRegisteredForBadgeSoundAndAlert) {
    using Kind = pf::NotificationRegistration::Registration::Kind;
    launch();
    EXPECT_THAT(pf::NotificationRegistration::registrations(),
                ElementsAre(AllOf(Field(&pf::NotificationRegistration::Registration::kind,
                                        Kind::UserNotificationSettings),
                                  Field(&pf::NotificationRegistration::Registration::types, 7u),
                                  Field(&pf::NotificationRegistration::Registration::categories,
                                        ::testing::IsEmpty()))));

    // A system without user-notification settings registers for remote ones.
    pf::NotificationRegistration::reset();
    // The types stay at 7 on both paths; only the kind of registration changes.
    pf::NotificationRegistration::setSupportsUserNotificationSettings(false);
    launch();
    EXPECT_THAT(pf::NotificationRegistration::registrations(),
                ElementsAre(AllOf(Field(&pf::NotificationRegistration::Registration::kind,
                                        Kind::RemoteNotifications),
                                  Field(&pf::NotificationRegistration::Registration::types, 7u))));
}

TEST_F(LaunchTest, AShortcutWhileRunningRebuildsTheTabBarAndSignsInAgain) {
    storeDemoAccount();
    launch();
    waitForSignIns();
    // Keeping this reference holds the old tab bar in memory, so the new one cannot get the same
    // address and the comparison of pointers below means something.
    auto first = LDAppTabBarConfigure::sharedInstance().mainTabBarController();
    ASSERT_EQ(first.get(), tabs());

    // Empty until the handler runs, so a handler that was never called differs from one called
    // with false. It is checked without pumping: the handler has to run before application()
    // returns.
    std::optional<bool> handled;
    app_->application(pf::Application::shared(),
                      pf::ShortcutItem{"four", "呼叫宠主", "手机联系宠主", 3, nullptr},
                      [&](bool h) { handled = h; });
    EXPECT_EQ(handled, true);
    ASSERT_NE(tabs(), nullptr);
    EXPECT_NE(tabs(), first.get());
    EXPECT_EQ(LDAppTabBarConfigure::sharedInstance().mainTabBarController().get(), tabs());
    auto* home = homeNavigation(tabs());
    ASSERT_NE(home, nullptr);
    EXPECT_NE(dynamic_cast<LDDialpadViewController*>(home->topViewController()), nullptr);
    EXPECT_EQ(home->topViewController()->title(), "拨号");
    EXPECT_FALSE(tabs()->isTabBarShown());

    // The new tab bar hands the kit the token again, which keeps its
    // connection (the token already in use is refused at once), and signs
    // in to the communications cloud again.
    waitForSignIns(2, 2);
    // Counted from the baseline taken in SetUp, because the messaging cloud outlives the tests.
    // One accepted CONNECT for two tab bars shows that the connection was kept.
    EXPECT_EQ(doctorConnects(), 1u);
    EXPECT_EQ(QVIMClient::sharedQVIMClient().getConnectionStatus(), 0);
    EXPECT_TRUE(cloud_.waitForLogins(2));
}

TEST_F(LaunchTest, TheLauncherLaunchesThroughAShortcutOrHandsItToTheRunningProgram) {
    storeDemoAccount();
    // No program runs yet: the launcher launches one through the shortcut.
    EXPECT_FALSE(pf::HomeScreenShortcuts::deliverToRunningProgram("two"));
    pf::LaunchOptions options = AppDelegate::launchOptionsWithShortcut("two");
    ASSERT_TRUE(options.shortcutItem);
    // Only the type was given; the title was filled in by launchOptionsWithShortcut.
    EXPECT_EQ(options.shortcutItem->localizedTitle, "添加日程");
    EXPECT_FALSE(launch(options));
    auto* home = homeNavigation(tabs());
    ASSERT_NE(home, nullptr);
    EXPECT_NE(dynamic_cast<LDEditorScheduleViewController*>(home->topViewController()), nullptr);
    waitForSignIns();

    // Now it runs: a second start with a shortcut hands it over, from another
    // process on the phone, from another thread here.
    ASSERT_TRUE(AppDelegate::receiveShortcutsFromTheLauncher(app_));
    auto first = LDAppTabBarConfigure::sharedInstance().mainTabBarController();
    // -1 means no answer yet, 0 refused and 1 taken. It is atomic because the launcher thread
    // writes it while this thread polls it.
    std::atomic<int> handed{-1};
    std::thread launcher(
        [&handed] { handed = pf::HomeScreenShortcuts::deliverToRunningProgram("three") ? 1 : 0; });
    // This thread keeps pumping while the other one delivers. The navigation controller is looked
    // up anew in each round, because handling the shortcut replaces the whole tab bar.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto* nav = homeNavigation(tabs());
        return handed != -1 && tabs() != first.get() && nav &&
               dynamic_cast<LDQRCodeViewController*>(nav->topViewController());
    }));
    launcher.join();
    EXPECT_EQ(handed, 1);
    // The new tab bar signs in too; its late answer would reach the next test.
    waitForSignIns(2, 2);

    // Once the program has stopped taking them, the launcher starts a new one.
    AppDelegate::stopReceivingShortcuts();
    EXPECT_FALSE(pf::HomeScreenShortcuts::deliverToRunningProgram("three"));
}

TEST_F(LaunchTest, AShortcutWithoutAStoredAccountShowsTheSignInScreen) {
    launch();
    std::optional<bool> handled;
    app_->application(pf::Application::shared(), pf::ShortcutItem{"two", "", {}, 3, nullptr},
                      [&](bool h) { handled = h; });
    // The handler is called all the same, with false, and the sign-in screen stays the root.
    EXPECT_EQ(handled, false);
    EXPECT_NE(dynamic_cast<LDLoginViewController*>(root()), nullptr);
}

}  // namespace
}  // namespace shelltest
