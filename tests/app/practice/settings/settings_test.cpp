// Settings: the help and about pages, and signing out.
#include <gmock/gmock.h>

#include "app/core/login/ld_login_view_controller.h"
#include "app/core/web/ld_web_view_view_controller.h"
#include "app/practice/doctor/ld_personal_view_controller.h"
#include "app/practice/settings/ld_personal_setting_view_controller.h"
#include "tests/app/practice/home/practice_fixture.h"

namespace practicetest {
namespace {

// Checks the settings screen under the doctor's tab: its layout, the web pages its two rows open,
// and signing out. Each test launches the application and taps its way in, so the screen is the
// one held by that tab's navigation stack, and later checks compare against the same instance.
// Signing out is tried with and without an account in the user defaults, because that decides
// whether the window gets a new root controller.
class SettingsTest : public PracticeTest {
  protected:
    // The settings as the doctor's page opens them.
    LDPersonalSettingViewController& open() {
        launch();
        pf::act::tapTab(*tabs_, 3);
        EXPECT_TRUE(pf::act::tapText(*top<LDPersonalViewController>(3)->view(), "设置"));
        auto* settings = top<LDPersonalSettingViewController>(3);
        EXPECT_NE(settings, nullptr);
        window_->layoutIfNeeded();
        return *settings;
    }
};

TEST_F(SettingsTest, TwoRowsAndTheSignOutButton) {
    auto& settings = open();
    EXPECT_EQ(settings.title(), "设置");
    EXPECT_FALSE(tabBarShown());
    EXPECT_EQ(settings.view()->backgroundColor(), pf::Color::rgb255(239, 239, 239));
    EXPECT_EQ(settings.problemRow->frame(), pf::Rect(0, 84, 375, 44));
    // The rows are 44 points tall and one point apart: 84 + 44 + 1 = 129.
    EXPECT_EQ(settings.aboutRow->frame(), pf::Rect(0, 129, 375, 44));
    EXPECT_EQ(settings.problemRow->label->text(), "常见问题");
    EXPECT_EQ(settings.aboutRow->label->text(), "关于");
    EXPECT_EQ(settings.aboutRow->rightLabel->text(), "");
    EXPECT_EQ(settings.problemRow->reuseIdentifier(), "indentifier");
    EXPECT_EQ(settings.problemRow->backgroundColor(), pf::Color::white());
    // The width is read back from the label itself, so only its position and height are checked.
    EXPECT_EQ(settings.problemRow->label->frame(),
              pf::Rect(15, 7, settings.problemRow->label->frame().width(), 30));
    EXPECT_EQ(settings.problemRow->arrow->frame(), pf::Rect(375 - 20, 14.5, 10, 15));
    EXPECT_EQ(settings.problemRow->arrow->image()->name(), "account_arrow");
    // The button starts 30 points below the second row, 129 + 44 + 30 = 203, and margins of 20 on
    // both sides leave 375 - 40 = 335.
    EXPECT_EQ(settings.loginOutButton->frame(), pf::Rect(20, 203, 335, 40));
    EXPECT_EQ(settings.loginOutButton->currentTitle(), "退出登陆");
    EXPECT_EQ(settings.loginOutButton->currentTitleColor(), pf::Color::white());
    EXPECT_EQ(settings.loginOutButton->backgroundColor(), pf::Color::rgb255(241, 90, 36));
    EXPECT_EQ(settings.loginOutButton->layer().cornerRadius, 5);
    pf::act::goBack(tabNav(3));
    EXPECT_TRUE(tabBarShown());
}

TEST_F(SettingsTest, TheRowsOpenTheHelpAndAboutPages) {
    struct Case {
        const char* row;
        const char* path;
        const char* pageTitle;
    };
    const Case cases[] = {{"常见问题", "/App/commonproblem", "常见问题"},
                          {"关于", "/App/aboutus", "关于我们"}};
    auto& settings = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(pf::act::tapText(*settings.view(), c.row));
        auto* page = top<LDWebViewViewController>(3);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->webUrl, webBase() + c.path);
        // The page loads asynchronously, so its title can only be read once loading has finished.
        ASSERT_TRUE(waitForPage(*page->webView));
        EXPECT_EQ(page->webView->pageTitle(), c.pageTitle);
        pf::act::goBack(tabNav(3));
        // Going back has to reveal the same settings instance, which the next case taps again.
        EXPECT_EQ(top<LDPersonalSettingViewController>(3), &settings);
    }
}

TEST_F(SettingsTest, SigningOutForgetsTheStoredAccountAndShowsTheSignInScene) {
    // An account has to be stored first, since signing out without one leaves the screen as it is.
    LDAccountModel::storeSharedAccount();
    auto& settings = open();
    ASSERT_TRUE(pf::act::tap(*settings.loginOutButton));
    EXPECT_FALSE(pf::UserDefaults::standard().objectForKey(kLDUserAccountKey));
    ASSERT_NE(dynamic_cast<LDLoginViewController*>(window_->rootViewController().get()), nullptr);
    EXPECT_EQ(pf::Window::keyWindow(), window_.get());
    EXPECT_TRUE(window_->isShown());
    // Nothing else changes: the account in memory stays until the next sign-in.
    EXPECT_EQ(LDAccountModel::sharedInstance().userId, kDoctorId);
    // A restarted application finds no account either.
    pf::UserDefaults::resetStandard();
    // The defaults are read anew here, so the removal must have reached the storage and not only
    // the earlier object in memory.
    EXPECT_FALSE(pf::UserDefaults::standard().objectForKey(kLDUserAccountKey));
}

TEST_F(SettingsTest, WithoutAStoredAccountSigningOutDoesNothing) {
    auto& settings = open();
    ASSERT_TRUE(pf::act::tap(*settings.loginOutButton));
    // Both the root controller and the top of the tab's stack are checked, so neither a scene
    // change nor a step back goes unnoticed.
    EXPECT_EQ(window_->rootViewController(), tabs_);
    EXPECT_EQ(top<LDPersonalSettingViewController>(3), &settings);
}

}  // namespace
}  // namespace practicetest
