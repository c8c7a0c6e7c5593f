// The communication screens the shell and the owners list open.
#include <gmock/gmock.h>

#include <atomic>

#include "app/comm/ld_call_status_view_controller.h"
#include "app/comm/ld_conversation_view_controller.h"
#include "app/comm/ld_dialpad_view_controller.h"
#include "app/core/pets/ld_pet_routes.h"
#include "platform/ui/act.h"
#include "platform/ui/dump.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "tests/app/core/shell/shell_fixture.h"

namespace shelltest {
namespace {

using ::testing::ElementsAre;

// Opens the chat, call and dial pad screens in a launched shell, on the navigation controller of
// the first tab. The tests set a screen's values, push it, check what the window shows and that
// the tab bar is hidden, then go back and expect the bar again. The last test instead builds its
// screens through the pet routes and pushes nothing.
class CommScreensTest : public ShellTest {
  protected:
    // The demo account is stored before the launch, so the shell finds it when it starts. The cast
    // gives null if the first tab holds another kind of controller, and the last ASSERT stops the
    // test there.
    void SetUp() override {
        ShellTest::SetUp();
        storeDemoAccount();
        launch();
        ASSERT_NE(tabs(), nullptr);
        home_ = dynamic_cast<pf::NavigationController*>(tabs()->viewControllers().at(0).get());
        ASSERT_NE(home_, nullptr);
    }
    void TearDown() override {
        // Sign-ins are waited for while the base fixture is still up.
        waitForSignIns();
        ShellTest::TearDown();
    }
    // Borrowed from the tab controller, which owns it, so it must not be deleted here.
    pf::NavigationController* home_ = nullptr;
};

TEST_F(CommScreensTest, TheChatScreenKeepsItsConversationAndHidesTheTabBar) {
    auto owner = std::make_shared<LDPetModel>();
    owner->petId = 2001;  // the demo practice's first owner
    auto chat = std::make_shared<LDConversationViewController>();
    chat->setTargetId("wx-owner-1");
    chat->setConversationType(1);
    chat->setTitle("张伟");
    chat->setPetModel(owner);
    home_->pushViewController(chat, true);
    EXPECT_EQ(chat->targetId(), "wx-owner-1");
    EXPECT_EQ(chat->conversationType(), 1);
    EXPECT_EQ(chat->petModel(), owner);  // the same record, not a copy
    // Layout is forced first, so that the title label is read in its settled state.
    app_->window->layoutIfNeeded();
    EXPECT_EQ(home_->navigationBar().titleLabel().text(), "张伟");
    EXPECT_FALSE(tabs()->isTabBarShown());
    pf::act::goBack(*home_);
    EXPECT_TRUE(tabs()->isTabBarShown());
}

TEST_F(CommScreensTest, TheCallScreenShowsItsNumber) {
    auto call = std::make_shared<LDCallStatusViewController>();
    call->setPhoneNumber("13900001111");
    home_->pushViewController(call, true);
    EXPECT_EQ(call->phoneNumber(), "13900001111");
    // Looks for the number in the window itself, since the getter alone would pass even if the
    // screen never displayed it.
    EXPECT_TRUE(pf::showsText(*app_->window, "13900001111"));
    EXPECT_FALSE(tabs()->isTabBarShown());
    pf::act::goBack(*home_);
    EXPECT_TRUE(tabs()->isTabBarShown());
}

TEST_F(CommScreensTest, TheDialPadIsTitledAndHidesTheTabBar) {
    auto pad = std::make_shared<LDDialpadViewController>();
    home_->pushViewController(pad, true);
    app_->window->layoutIfNeeded();
    // The test sets no title, so this text comes from the screen itself.
    EXPECT_EQ(home_->navigationBar().titleLabel().text(), "拨号");
    EXPECT_FALSE(tabs()->isTabBarShown());
    pf::act::goBack(*home_);
    EXPECT_TRUE(tabs()->isTabBarShown());
}

TEST_F(CommScreensTest, ThePetRecordsOpenTheCommunicationScreens) {
    auto owner = std::make_shared<LDPetModel>();
    // The result is cast to the concrete screen, and a null pointer means the route built some
    // other kind. Id and name are different strings, so swapped arguments would show up below.
    auto chat = std::dynamic_pointer_cast<LDConversationViewController>(
        LDPetRoutes::makeConversation("wx-owner-2", 1, "王芳", owner));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->targetId(), "wx-owner-2");
    EXPECT_EQ(chat->conversationType(), 1);
    EXPECT_EQ(chat->title(), "王芳");
    // Compares pointers: the route has to hand over the caller's own record.
    EXPECT_EQ(chat->petModel(), owner);
    auto call = std::dynamic_pointer_cast<LDCallStatusViewController>(
        LDPetRoutes::makeCallStatus("13900002222"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->phoneNumber(), "13900002222");
}

}  // namespace
}  // namespace shelltest
