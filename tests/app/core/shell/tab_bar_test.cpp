// The main tab bar: its four tabs, the bar appearance, the messaging token
// handed to the kit and the communications-cloud sign-in.
#include <gmock/gmock.h>

#include "app/core/common/ld_analytics.h"
#include "app/core/shell/ld_shell_scenes.h"
#include "app/core/ui/ld_main_scenes.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/dump.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/core/shell/shell_fixture.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;

// Launches the application with a stored account and checks the main tab bar it builds, together
// with the two sign-ins that start with it: the messaging kit, which needs a token from the
// application's server, and the communications cloud. Several tests script a bad answer before the
// launch, since the requests go out as the bar comes up. They then show that the two sign-ins do
// not depend on each other. Tests that expect success finish by waiting for the sign-ins, so that
// none is still under way at teardown.
class TabBarTest : public ShellTest {
  protected:
    void launchSignedIn() {
        storeDemoAccount();
        ASSERT_TRUE(launch());
        ASSERT_NE(tabs(), nullptr);
    }
};

TEST_F(TabBarTest, FourTabsWithTheirTitlesAndPictures) {
    launchSignedIn();
    struct Expect {
        const char* title;
        const char* image;
        const char* selected;
    };
    const Expect expected[] = {{"Pemo", "tab_home", "tab_home_b"},
                               {"宠物", "tab_patient", "tab_patient_b"},
                               {"讯息", "tab_welfare", "tab_welfare_b"},
                               {"我", "tab_me", "tab_me_b"}};
    ASSERT_EQ(tabs()->viewControllers().size(), 4u);
    // The shared configuration must hold this very controller, not just an equal one, so the
    // pointers are compared.
    EXPECT_EQ(LDAppTabBarConfigure::sharedInstance().mainTabBarController().get(), tabs());
    for (size_t i = 0; i < 4; ++i) {
        const pf::TabBarItem& item = tabs()->viewControllers()[i]->tabBarItem();
        EXPECT_EQ(item.title, expected[i].title);
        // Both pictures are dereferenced next, so a missing one has to end the test here.
        ASSERT_TRUE(item.image && item.selectedImage) << expected[i].title;
        EXPECT_EQ(item.image->name(), expected[i].image);
        EXPECT_EQ(item.selectedImage->name(), expected[i].selected);
        // Each tab is a navigation stack whose root shows the tab bar.
        auto* nav = dynamic_cast<pf::NavigationController*>(tabs()->viewControllers()[i].get());
        ASSERT_NE(nav, nullptr);
        // The information tab's page shows its progress; a person waits for it.
        ASSERT_TRUE(pf::test::pumpUntil([] { return !pf::ProgressHUD::isVisible(); }));
        pf::act::tapTab(*tabs(), i);
        EXPECT_EQ(tabs()->selectedIndex(), i);
        EXPECT_TRUE(nav->topViewController()->isAppeared());
        EXPECT_TRUE(tabs()->isTabBarShown());
    }
    // The loop ends on index 3, so the last tab is the one the dump must mark as selected.
    EXPECT_THAT(pf::dumpScreen(), ::testing::HasSubstr("\"我 (selected)\""));
    waitForSignIns();
}

// The main tab bar reports its own page and event as it appears, before
// the page of the tab it shows.
TEST_F(TabBarTest, TheMainTabBarReportsItsOwnPage) {
    auto analytics = std::make_shared<LDRecordingAnalyticsClient>();
    // The recording client has to be in place before the launch, because the bar reports as soon
    // as it appears.
    LDAnalyticsClient::setShared(analytics);
    launchSignedIn();
    std::vector<LDServiceCall> pages;
    for (const auto& call : analytics->calls()) {
        // What the screen hook reports (the home page reports a page of its own too).
        if ((call.operation == "pageBegin" && call.name.rfind("LD", 0) == 0) ||
            (call.operation == "event" && call.name == "ControllerEventId"))
            pages.push_back(call);
    }
    using nlohmann::json;
    // The order matters as well as the content: the bar's page and event come first, then those of
    // the home tab, and nothing else may pass the filter.
    EXPECT_THAT(pages,
                ElementsAre(LDServiceCall{"pageBegin", "LDTabBarController", nullptr},
                            LDServiceCall{"event", "ControllerEventId",
                                          json{{"lumidorf_main_root_tab", "主页"}}},
                            LDServiceCall{"pageBegin", "LDHomeViewController", nullptr},
                            LDServiceCall{"event", "ControllerEventId",
                                          json{{"lumidorf_main_tab_navigator", "底部主页"}}}));
    waitForSignIns();
}

TEST_F(TabBarTest, TabsNotBuiltYetShowTheirTitles) {
    // Nothing is launched here. The storyboards are reset and given the shell's scenes alone, then
    // each scene is created directly by its name.
    pf::Storyboard::resetAll();
    LDShellScenes::registerScenes(pf::Storyboard::named(kLDMainStoryboard));
    // The shell's own stand-ins, whatever later modules register.
    for (const auto& [scene, title] : std::vector<std::pair<const char*, const char*>>{
             {kLDHomeScene, "Pemo"}, {kLDDailyScene, "讯息"}, {kLDPersonScene, "我"}}) {
        auto nav = std::dynamic_pointer_cast<pf::NavigationController>(
            pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(scene));
        ASSERT_TRUE(nav) << scene;
        EXPECT_EQ(nav->topViewController()->title(), title);
        EXPECT_EQ(nav->navigationBar().barTintColor(), LDCommon::topBarBackgroundColor());
    }
}

TEST_F(TabBarTest, BarAppearanceHoldsForTheWholeApplication) {
    launchSignedIn();
    const pf::TabBarAppearance& tabsLook = pf::TabBar::appearance();
    EXPECT_EQ(tabsLook.selectedTitleFont, pf::Font::system(24));
    EXPECT_EQ(tabsLook.selectedTitleColor, pf::Color::rgb255(70, 158, 202));
    EXPECT_EQ(tabsLook.barTintColor, pf::Color::white());
    // Titles of the other tabs keep the platform's own look.
    EXPECT_EQ(tabsLook.titleFont, std::nullopt);
    EXPECT_EQ(tabsLook.titleColor, std::nullopt);
    const pf::NavigationBarAppearance& bars = pf::NavigationBar::appearance();
    EXPECT_EQ(bars.titleFont, pf::Font::system(18));
    EXPECT_EQ(bars.titleColor, pf::Color::white());
    waitForSignIns();
}

TEST_F(TabBarTest, TheKitConnectsTheDoctorAndTheCloudSignInIsAnswered200) {
    launchSignedIn();
    waitForSignIns();
    // The messaging cloud saw the doctor's CONNECT with the server's token.
    EXPECT_EQ(QVIMClient::sharedQVIMClient().getConnectionStatus(), 0);
    EXPECT_EQ(doctorConnects(), 1u);
    ASSERT_NE(QVIM::sharedQVIM().currentUserInfo(), nullptr);
    // The numeric doctor id travels as text, both as the kit's user id and in the body of the
    // token request, so both are compared with its decimal string.
    EXPECT_EQ(QVIM::sharedQVIM().currentUserInfo()->userId, std::to_string(kDoctorId));
    auto sent = server_->lastRequest("im/token");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json()["doctorId"], std::to_string(kDoctorId));

    // The first login is read by index next, so one must have reached the server before that.
    ASSERT_TRUE(cloud_.waitForLogins(1));
    nlohmann::json login = cloud_.logins().at(0);
    EXPECT_EQ(login["userName"], kMobile);
    EXPECT_EQ(login["appKey"], LDAppKey::sharedInstance().getTindaroAppKey());
    EXPECT_EQ(login["appToken"], LDAppKey::sharedInstance().getTindaroAppToken());
    EXPECT_EQ(login["authType"], 1);
    EXPECT_EQ(login["mode"], 1);
    EXPECT_EQ(loggedCount("登录成功"), 1u);
    EXPECT_EQ(loggedCount("登录失败"), 0u);
    EXPECT_EQ(pf::CommCloudClient::sharedDevice().connectionState(), pf::kCommCloudStateConnected);
}

TEST_F(TabBarTest, ARefusedCloudSignInIsOnlyLogged) {
    // Set before the launch, because the sign-in is sent without any further step by the test.
    cloud_.scriptLoginAnswer(401);
    launchSignedIn();
    // The log line is what tells the test that the refusal has been handled; the tab bar must
    // still be there afterwards.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return loggedCount("登录失败") == 1; }));
    EXPECT_EQ(loggedCount("登录成功"), 0u);
    EXPECT_NE(tabs(), nullptr);
    waitForSignIns();
}

TEST_F(TabBarTest, ATokenReplyWithoutResultLeavesTheKitUnconnected) {
    // The scripted answer serves one request only: it reports no error but carries no token. The
    // request made by the second tab bar gets the server's ordinary reply.
    server_->script("im/token", {200, "application/json", R"({"errorCode":0})", false});
    launchSignedIn();
    ASSERT_TRUE(server_->waitForRequests("im/token", 1));
    // The cloud sign-in succeeds although the token reply was useless, so it does not wait for the
    // messaging kit.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return loggedCount("登录成功") == 1; }));

    // A second tab bar (a shortcut while running) fetches a real token; by
    // then the first answer has been handled and connected nothing.
    app_->application(pf::Application::shared(), pf::ShortcutItem{"four", "", {}, 3, nullptr},
                      nullptr);
    waitForSignIns(1, 2);
    // Two token requests but a single connect: the connect belongs to the second request, so the
    // first led to none.
    EXPECT_EQ(doctorConnects(), 1u);
}

TEST_F(TabBarTest, AFailedTokenFetchIsSilent) {
    // Same course as the test above, but here the request itself fails with status 500 instead of
    // returning an incomplete body.
    server_->script("im/token", {500, "text/plain", "down", false});
    launchSignedIn();
    ASSERT_TRUE(server_->waitForRequests("im/token", 1));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return loggedCount("登录成功") == 1; }));
    app_->application(pf::Application::shared(), pf::ShortcutItem{"four", "", {}, 3, nullptr},
                      nullptr);
    waitForSignIns(1, 2);
    EXPECT_EQ(doctorConnects(), 1u);
    // Checked after the second bar has signed in, by which time an alert for the failed fetch
    // would have had its chance to show.
    EXPECT_FALSE(pf::AlertLog::visible().has_value());
}

TEST_F(TabBarTest, ATokenTheMessagingCloudRefusesLeavesTheKitUnconnected) {
    server_->script("im/token", {200, "application/json",
                                 R"({"errorCode":0,"result":"imtoken-forged"})", false});
    launchSignedIn();
    // waitForSignIns() is not used because no connect will be accepted here; the test waits for
    // the kit's reported statuses and the client's final one instead.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            return kitStatus_->count(10) >= 2 &&
                   QVIMClient::sharedQVIMClient().getConnectionStatus() == 11;
        },
        std::chrono::seconds(10), "the refused connect"));
    // The refused token must not stay behind as the current one.
    EXPECT_EQ(QVIMClient::sharedQVIMClient().currentToken(), std::nullopt);
    EXPECT_EQ(doctorConnects(), 0u);
    // Status 0 is where a successful sign-in ends, so the kit must not have reported it even for a
    // moment.
    EXPECT_EQ(kitStatus_->count(0), 0u);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return loggedCount("登录成功") == 1; }));
}

}  // namespace
}  // namespace shelltest
