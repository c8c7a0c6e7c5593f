// The sign-in screen: its layout and texts, a refused password, an
// unreachable server and a successful sign-in that the next launch keeps.
#include <gmock/gmock.h>

#include "app/core/login/ld_login_view_controller.h"
#include "app/core/ui/ld_main_scenes.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/progress_hud.h"
#include "tests/app/core/shell/shell_fixture.h"
#include "tests/support/snapshot.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;

// Signs in the way a user does: it launches without a stored account, types into the fields of the
// sign-in screen and taps the button. The request goes to the in-process application server, and
// its outcome is seen only by pumping until the error box or the tab bar appears. Successful
// sign-ins also start the tab bar's own sign-ins, which are waited for before a test goes on. The
// screen pointer is borrowed from the window, so it must be fetched again once the root changes.
class SignInTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(launch());
        screen_ = dynamic_cast<LDLoginViewController*>(root());
        ASSERT_NE(screen_, nullptr);
    }

    // Only starts the sign-in; callers pump for the result. An empty argument leaves its field
    // untouched, which is how the empty-field test sends empty strings.
    void signIn(const std::string& mobile, const std::string& password) {
        if (!mobile.empty()) pf::act::type(*screen_->phoneNumberTextField, mobile);
        if (!password.empty()) pf::act::type(*screen_->pwdTextField, password);
        ASSERT_TRUE(pf::act::tapButton(*app_->window, "登陆"));
    }

    // Serves as the pump condition for failures. Visibility alone would not do, because the box is
    // already up while the request is under way.
    bool errorShown() const {
        return pf::ProgressHUD::isVisible() &&
               pf::ProgressHUD::state() == pf::ProgressHUDState::Error;
    }

    LDLoginViewController* screen_ = nullptr;
};

TEST_F(SignInTest, TheScreenIsLaidOutAsDrawn) {
    struct Expect {
        pf::View* view;
        pf::Rect frame;
    };
    // The frames fit a width of 375: the fields have margins of 30 on both sides (30 + 315 + 30),
    // and the picture is centred (157.5 + 60 + 157.5).
    for (const Expect& e : std::vector<Expect>{
             {screen_->headImageView.get(), {157.5, 60, 60, 60}},
             {screen_->phoneNumberTextField.get(), {30, 130, 315, 30}},
             {screen_->pwdTextField.get(), {30, 180, 315, 30}},
             {screen_->loginButton.get(), {30, 240, 315, 40}},
         }) {
        EXPECT_EQ(e.view->frame(), e.frame) << e.view->kind();
    }
    // Half the picture's side of 60, which rounds it to a circle.
    EXPECT_EQ(screen_->headImageView->layer().cornerRadius, 30);
    EXPECT_EQ(screen_->loginButton->layer().cornerRadius, 5);
    EXPECT_EQ(screen_->loginButton->backgroundColor(), pf::Color::rgb255(70, 158, 202));
    EXPECT_EQ(screen_->phoneNumberTextField->placeholder(), "请输入手机号");
    EXPECT_EQ(screen_->pwdTextField->placeholder(), "请输入密码");
    EXPECT_TRUE(screen_->pwdTextField->isSecureTextEntry());
    EXPECT_FALSE(screen_->phoneNumberTextField->isSecureTextEntry());
    EXPECT_EQ(screen_->phoneNumberTextField->leftViewMode(), pf::TextFieldViewMode::Always);
    EXPECT_EQ(screen_->view()->layer().contents, pf::Image::named("bg_start"));
    // The two white underlines lie along the fields' bottom edges.
    auto lines = pf::findViews(*screen_->view(), [](pf::View& v) {
        return v.frame().height() == 0.5 && v.backgroundColor() == pf::Color::white();
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->frame(), pf::Rect(30, 159.5, 315, 0.5));
    EXPECT_EQ(lines[1]->frame(), pf::Rect(30, 209.5, 315, 0.5));
    EXPECT_EQ(pf::findButton(*app_->window, "登陆"), screen_->loginButton.get());
}

TEST_F(SignInTest, ARefusedPasswordShowsTheErrorStateAndKeepsTheFields) {
    signIn(kMobile, "wrong");
    // Checked before any pumping: the box has to appear with the tap, not with the answer.
    EXPECT_TRUE(pf::ProgressHUD::isVisible());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errorShown(); }));
    EXPECT_EQ(pf::ProgressHUD::status(), std::nullopt);
    // The box with its cross lies 20 points below the sign-in button (its
    // bottom at 280), not over it as at the screen's centre (276).
    EXPECT_EQ(pf::ProgressHUD::boxFrame(), pf::Rect(130, 300, 115, 115));
    EXPECT_FALSE(pf::test::shoot(*app_->window, "sign_in_failed").empty());
    EXPECT_EQ(screen_->phoneNumberTextField->text(), kMobile);
    EXPECT_EQ(screen_->pwdTextField->text(), "wrong");
    EXPECT_EQ(root(), screen_);
    // A refused sign-in must store nothing, or the next launch would find an account.
    EXPECT_FALSE(pf::UserDefaults::standard().dataForKey(kLDUserAccountKey).has_value());
    // The keyboard was closed before the request left.
    EXPECT_EQ(pf::View::currentFirstResponder(), nullptr);
    auto sent = server_->lastRequest("action/login");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->json()["username"], kMobile);
}

TEST_F(SignInTest, EmptyFieldsAreSentAsTheyAre) {
    signIn("", "");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errorShown(); }));
    auto sent = server_->lastRequest("action/login");
    ASSERT_TRUE(sent);
    // The screen does not check the fields itself; the request leaves with empty strings and the
    // refusal comes from the server.
    EXPECT_EQ(sent->json()["username"], "");
    EXPECT_EQ(sent->json()["pwd"], "");
}

TEST_F(SignInTest, AnUnreachableServerEndsInTheErrorStateToo) {
    server_->stop();
    signIn(kMobile, kPassword);
    // A lost connection may take longer to be noticed than a refusal, so this wait allows up to 30
    // seconds.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errorShown(); }, std::chrono::seconds(30)));
    EXPECT_EQ(root(), screen_);
    EXPECT_EQ(screen_->pwdTextField->text(), kPassword);
}

TEST_F(SignInTest, SuccessStoresTheAccountAndTheNextLaunchStartsAtTheTabBar) {
    signIn(kMobile, kPassword);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return tabs() != nullptr; }));
    EXPECT_TRUE(tabs()->isAppeared());
    EXPECT_FALSE(pf::ProgressHUD::isVisible());
    EXPECT_EQ(pf::ProgressHUD::history().back().state, pf::ProgressHUDState::Hidden);
    waitForSignIns();
    // Away from the sign-in screen the box is centred again.
    pf::ProgressHUD::show();
    EXPECT_EQ(pf::ProgressHUD::boxFrame(), pf::Rect(130, 276, 115, 115));
    pf::ProgressHUD::dismiss();

    auto stored = LDAccountModel::storedAccount();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->userId, kDoctorId);
    EXPECT_EQ(stored->mobile.str(), kMobile);
    EXPECT_EQ(stored->username.str(), kMobile);

    // A restarted process reads the defaults from the file and starts signed in.
    pf::UserDefaults::resetStandard();
    LDAccountModel::sharedInstance().reset();
    EXPECT_TRUE(launch());
    ASSERT_NE(tabs(), nullptr);
    EXPECT_EQ(LDAccountModel::sharedInstance().userId, kDoctorId);
    // Both counts include the first tab bar's sign-ins, as the log and the status record run
    // through the whole test.
    waitForSignIns(2, 2);
}

TEST_F(SignInTest, SigningInAgainMakesANewTabBarAndKeepsTheConnection) {
    signIn(kMobile, kPassword);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return tabs() != nullptr; }));
    waitForSignIns();
    // Held so that the old tab bar stays alive and its address cannot be reused by the second one.
    auto first = LDAppTabBarConfigure::sharedInstance().mainTabBarController();
    ASSERT_EQ(first.get(), tabs());

    // Log-out puts the sign-in screen back; nothing is disconnected.
    app_->window->setRootViewController(
        pf::Storyboard::named(kLDMainStoryboard).instantiateViewController(kLDLoginScene));
    pf::UserDefaults::standard().removeObject(kLDUserAccountKey);
    // The root was replaced, so the pointer from SetUp no longer stands for the screen on display.
    screen_ = dynamic_cast<LDLoginViewController*>(root());
    ASSERT_NE(screen_, nullptr);
    signIn(kMobile, kPassword);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return tabs() != nullptr; }));
    EXPECT_NE(tabs(), first.get());
    EXPECT_EQ(LDAppTabBarConfigure::sharedInstance().mainTabBarController().get(), tabs());
    waitForSignIns(2, 2);
    EXPECT_EQ(doctorConnects(), 1u);
    EXPECT_EQ(QVIMClient::sharedQVIMClient().getConnectionStatus(), 0);
    // waitForSignIns counts successes and failures alike; this makes sure that both answers were
    // successes.
    EXPECT_EQ(loggedCount("登录成功"), 2u);
}

}  // namespace
}  // namespace shelltest
