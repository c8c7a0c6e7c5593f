// The conversation settings over a scripted store: the pin switch against
// the store, the clear-history sheet, and the member grid's items, delete
// mode and refusal to remove the signed-in user.
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "tests/messaging/kit/lists/list_fixture.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

class SettingsTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        pf::AlertLog::reset();
        core.conversation = stored(1, "bob", 0, false);
        settings = std::make_shared<QVSettingViewController>();
        settings->conversationType = 1;
        settings->targetId = "bob";
        nav = std::make_shared<pf::NavigationController>(settings);
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
        settings->tableView->layoutIfNeeded();
    }
    void TearDown() override {
        pf::AlertLog::reset();
        window.reset();
        nav.reset();
        settings.reset();
        KitTest::TearDown();
    }
    std::shared_ptr<QVSettingViewController> settings;
    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<pf::Window> window;
};

TEST_F(SettingsTest, ThePinSwitchFollowsTheStoreAndRevertsWhenItRefuses) {
    auto& pin = *settings->cell_isTop->swich;
    EXPECT_FALSE(pin.isOn());
    pf::act::toggle(pin);
    EXPECT_TRUE(pin.isOn());
    EXPECT_THAT(core.calls("top|"), ElementsAre("top|bob|1|1"));
    core.storeResult = 0;
    pf::act::toggle(pin);
    EXPECT_TRUE(pin.isOn()) << "the store kept the pin";
    EXPECT_TRUE(settings->switch_isTop());
}

TEST_F(SettingsTest, ClearingAsksFirstAndReportsTheStoresAnswer) {
    std::vector<bool> results;
    settings->clearHistoryCompletion = [&](bool ok) { results.push_back(ok); };
    auto& clear = *std::dynamic_pointer_cast<QVConversationSettingClearMessageCell>(
                       settings->tableView->cellForRow({0, 2}))
                       ->touchBtn;
    clear.sendActions(pf::kTouchUpInside);
    auto sheet = pf::AlertLog::visible();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, QVKitLocalizedString("IsDeleteHistoryMsg"));
    ASSERT_TRUE(pf::AlertLog::press(QVKitLocalizedString("Cancel")));
    EXPECT_TRUE(core.calls("clear|").empty());
    EXPECT_TRUE(results.empty());
    clear.sendActions(pf::kTouchUpInside);
    ASSERT_TRUE(pf::AlertLog::press(QVKitLocalizedString("OK")));
    EXPECT_THAT(results, ElementsAre(true));
}

struct GridCase {
    const char* name;
    bool deleting;
    bool inviting;
    int items;
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, OffersAddAndDeleteButtonsAsAllowed) {
    QVConversationSettingTableViewHeader grid;
    grid.users = {QVUserInfo::initWithUserId("a", "A", {}), QVUserInfo::initWithUserId("b", "B", {}),
                  QVUserInfo::initWithUserId("c", "C", {})};
    grid.isAllowedDeleteMember = GetParam().deleting;
    grid.isAllowedInviteMember = GetParam().inviting;
    grid.reloadData();
    EXPECT_EQ(grid.numberOfItems(), GetParam().items);
    EXPECT_EQ(static_cast<int>(grid.items().size()), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(Permissions, GridTest,
                         ::testing::Values(GridCase{"DeleteAndInvite", true, true, 5},
                                           GridCase{"InviteOnly", false, true, 4},
                                           GridCase{"Neither", false, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, TheGridEntersDeleteModeOnlyWhenAllowedAndKeepsTheSignedInUser) {
    client->setCurrentUserInfo(QVUserInfo::initWithUserId("doctor", "Doctor", {}));
    settings->addUsers(std::vector<std::shared_ptr<QVUserInfo>>{
        QVUserInfo::initWithUserId("doctor", "Doctor", {}), QVUserInfo::initWithUserId("bob", "Bob", {})});
    auto& grid = *settings->header;
    grid.showDeleteTip();
    EXPECT_FALSE(grid.showDeleteTipMode) << "deleting is not allowed";
    settings->disableDeleteMemberEvent(false);
    grid.showDeleteTip();
    ASSERT_TRUE(grid.showDeleteTipMode);
    EXPECT_FALSE(grid.items()[0]->btnImg->isHidden());
    EXPECT_TRUE(grid.items()[0]->btnImg->currentImage()) << "the delete mark has its picture";

    grid.items()[0]->btnImg->sendActions(pf::kTouchUpInside);
    auto alert = pf::AlertLog::visible();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, QVKitLocalizedString("CanNotRemoveSelf"));
    EXPECT_EQ(grid.users.size(), 2u);
    pf::AlertLog::press(QVKitLocalizedString("OK"));

    settings->tableView->layoutIfNeeded();
    EXPECT_FALSE(shoot(*window, "conversation_settings_delete_mode").empty());
    grid.items()[1]->btnImg->sendActions(pf::kTouchUpInside);
    ASSERT_EQ(grid.users.size(), 1u);
    EXPECT_EQ(grid.users[0]->userId, "doctor");
    EXPECT_FALSE(shoot(*window, "conversation_settings_members").empty());
}

}  // namespace
}  // namespace kittest
