// The conversation settings over a scripted store: the pin switch against
// the store, the clear-history sheet, and the member grid's items, delete
// mode and refusal to remove the signed-in user.
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "platform/ui/act.h"
#include "platform/ui/alert.h"
#include "platform/ui/gesture.h"
#include "tests/messaging/kit/lists/list_fixture.h"
#include "tests/messaging/kit/portrait_server.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

class SettingsTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        pf::AlertLog::reset();
        // The store's answer is in place before the screen is made, since the pin switch takes its
        // first state from it: not pinned.
        core.conversation = stored(1, "bob", 0, false);
        settings = std::make_shared<QVSettingViewController>();
        settings->conversationType = 1;
        settings->targetId = "bob";
        nav = std::make_shared<pf::NavigationController>(settings);
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
        // The cells exist only after a layout, and the tests reach into them straight away.
        settings->tableView->layoutIfNeeded();
    }
    void TearDown() override {
        // The log of alerts is shared by all tests, so it is emptied both before and after each
        // one; a sheet left open would otherwise be found by the next test.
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
    // The list holds the one call from the toggle, so showing the screen did not write the pin
    // back to the store.
    EXPECT_THAT(core.calls("top|"), ElementsAre("top|bob|1|1"));
    // From here the store refuses. The second toggle tries to take the pin off, and the switch has
    // to return to on.
    core.storeResult = 0;
    pf::act::toggle(pin);
    EXPECT_TRUE(pin.isOn()) << "the store kept the pin";
    EXPECT_TRUE(settings->switch_isTop());
}

TEST_F(SettingsTest, ClearingAsksFirstAndReportsTheStoresAnswer) {
    // The answers are collected, not just the last one kept, so a completion called twice or after
    // a cancel would show.
    std::vector<bool> results;
    settings->clearHistoryCompletion = [&](bool ok) { results.push_back(ok); };
    // The cell that clears the history is the third row of the only section used here, and its
    // button is pressed directly.
    auto& clear = *std::dynamic_pointer_cast<QVConversationSettingClearMessageCell>(
                       settings->tableView->cellForRow({0, 2}))
                       ->touchBtn;
    clear.sendActions(pf::kTouchUpInside);
    auto sheet = pf::AlertLog::visible();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, QVKitLocalizedString("IsDeleteHistoryMsg"));
    ASSERT_TRUE(pf::AlertLog::press(QVKitLocalizedString("Cancel")));
    // Cancelling must reach neither the store nor the completion, which is why both are checked
    // before the sheet is raised a second time.
    EXPECT_TRUE(core.calls("clear|").empty());
    EXPECT_TRUE(results.empty());
    clear.sendActions(pf::kTouchUpInside);
    ASSERT_TRUE(pf::AlertLog::press(QVKitLocalizedString("OK")));
    EXPECT_THAT(results, ElementsAre(true));
}

// The items expected are the three members plus one for each button that is allowed.
struct GridCase {
    const char* name;
    bool deleting;
    bool inviting;
    int items;
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, OffersAddAndDeleteButtonsAsAllowed) {
    QVConversationSettingTableViewHeader grid;
    grid.users = {QVUserInfo::initWithUserId("a", "A", {}),
                  QVUserInfo::initWithUserId("b", "B", {}),
                  QVUserInfo::initWithUserId("c", "C", {})};
    grid.isAllowedDeleteMember = GetParam().deleting;
    grid.isAllowedInviteMember = GetParam().inviting;
    // The fields are set directly on the grid, so the items have to be rebuilt by hand before they
    // are counted.
    grid.reloadData();
    EXPECT_EQ(grid.numberOfItems(), GetParam().items);
    EXPECT_EQ(static_cast<int>(grid.items().size()), GetParam().items);
}

// Three members give 3 + 2 = 5 items with both buttons, 4 with the add button alone and 3 with
// neither.
INSTANTIATE_TEST_SUITE_P(Permissions, GridTest,
                         ::testing::Values(GridCase{"DeleteAndInvite", true, true, 5},
                                           GridCase{"InviteOnly", false, true, 4},
                                           GridCase{"Neither", false, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, TheGridEntersDeleteModeOnlyWhenAllowedAndKeepsTheSignedInUser) {
    // The signed-in user is made the first member, so item 0 is the one the grid must refuse to
    // remove.
    client->setCurrentUserInfo(QVUserInfo::initWithUserId("doctor", "Doctor", {}));
    settings->addUsers(
        std::vector<std::shared_ptr<QVUserInfo>>{QVUserInfo::initWithUserId("doctor", "Doctor", {}),
                                                 QVUserInfo::initWithUserId("bob", "Bob", {})});
    auto& grid = *settings->header;
    grid.showDeleteTip();
    EXPECT_FALSE(grid.showDeleteTipMode) << "deleting is not allowed";
    // The argument says whether to disable, so false is what allows deleting.
    settings->disableDeleteMemberEvent(false);
    grid.showDeleteTip();
    ASSERT_TRUE(grid.showDeleteTipMode);
    EXPECT_FALSE(grid.items()[0]->btnImg->isHidden());
    EXPECT_TRUE(grid.items()[0]->btnImg->currentImage()) << "the delete mark has its picture";

    grid.items()[0]->btnImg->sendActions(pf::kTouchUpInside);
    auto alert = pf::AlertLog::visible();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, QVKitLocalizedString("CanNotRemoveSelf"));
    // The refusal leaves both members in place; the same button on item 1 removes bob further
    // down.
    EXPECT_EQ(grid.users.size(), 2u);
    // The alert is closed before the pictures are taken and before the next mark is pressed.
    pf::AlertLog::press(QVKitLocalizedString("OK"));

    settings->tableView->layoutIfNeeded();
    EXPECT_FALSE(shoot(*window, "conversation_settings_delete_mode").empty());
    grid.items()[1]->btnImg->sendActions(pf::kTouchUpInside);
    ASSERT_EQ(grid.users.size(), 1u);
    EXPECT_EQ(grid.users[0]->userId, "doctor");
    EXPECT_FALSE(shoot(*window, "conversation_settings_members").empty());
}

// The grid as a person uses it: members bob and carol (portraits from the
// picture server), then the add and the delete buttons.
class RecordingSettings : public QVConversationSettingTableViewController {
  public:
    void settingTableViewHeader(QVConversationSettingTableViewHeader&, pf::IndexPath p,
                                const std::vector<std::shared_ptr<QVUserInfo>>& members) override {
        // The index counts all items, but the size counts members only. With two members, "chose 2
        // of 2" is therefore the add button and "chose 3 of 2" the delete button.
        heard.push_back("chose " + std::to_string(p.item()) + " of " +
                        std::to_string(members.size()));
    }
    void deleteTipButtonClicked(pf::IndexPath p) override {
        heard.push_back("deleted " + std::to_string(p.item()));
    }
    void didTipHeaderClicked(const std::string& userId) override {
        heard.push_back("member " + userId);
    }
    std::vector<std::string> heard;
};

// The mark is a button of its own on an item, so tapping it is a different touch from tapping the
// item.
enum class Touch { Tap, LongPress, TapMark };

struct GridTouchCase {
    const char* name;
    bool deleting;      // deleting allowed
    bool inDeleteMode;  // before the touch
    Touch touch;
    int item;  // 0 bob, 1 carol, 2 add, 3 delete
    // What the screen must have been told, in order; an empty list means that the grid dealt with
    // the touch by itself.
    std::vector<std::string> heard;
    bool deleteModeAfter;
    size_t membersAfter;
};

class GridTouchTest : public KitTest, public ::testing::WithParamInterface<GridTouchCase> {
  protected:
    void TearDown() override {
        window.reset();
        screen.reset();
        KitTest::TearDown();
    }
    std::shared_ptr<RecordingSettings> screen;
    std::shared_ptr<pf::Window> window;
    // Being a member, the server outlives the screen, which TearDown drops before the fixture's
    // members are destroyed.
    PortraitServer pictures;
};

TEST_P(GridTouchTest, AnswersTapsAndLongPresses) {
    const auto& c = GetParam();
    screen = std::make_shared<RecordingSettings>();
    auto nav = std::make_shared<pf::NavigationController>(screen);
    window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    pf::drainMainQueue();
    // Turned round because the method takes a flag to disable, while the case says whether
    // deleting is allowed.
    screen->disableDeleteMemberEvent(!c.deleting);
    const pf::Color bobColor = pf::Color::rgb255(200, 40, 40);
    const pf::Color carolColor = pf::Color::rgb255(40, 40, 200);
    screen->addUsers(std::vector<std::shared_ptr<QVUserInfo>>{
        QVUserInfo::initWithUserId("bob", "Bob", pictures.put("grid-bob.png", bobColor, 56)),
        QVUserInfo::initWithUserId("carol", "Carol",
                                   pictures.put("grid-carol.png", carolColor, 56))});
    auto& grid = *screen->header;
    // Delete mode is entered with a long press on bob, as a person would do it. That press is not
    // reported to the screen, so what it has heard still starts out empty.
    if (c.inDeleteMode) {
        ASSERT_TRUE(pf::act::longPress(*grid.items()[0]));
        ASSERT_TRUE(grid.showDeleteTipMode);
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return showsColor(grid.items()[0]->ivAva->image(), bobColor) &&
               showsColor(grid.items()[1]->ivAva->image(), carolColor);
    })) << "the members' portraits come from their addresses";
    // Only with deleting allowed is there a fourth item, the delete button; the condition on
    // c.deleting keeps the loop from reaching past the end in the other cases.
    for (size_t i = 0; i < 4 && c.deleting; ++i) {
        for (const auto& g : grid.items()[i]->gestureRecognizers()) {
            if (auto* press = dynamic_cast<pf::LongPressGestureRecognizer*>(g.get())) {
                EXPECT_EQ(press->minimumPressDuration, 0.28) << "item " << i;
            }
        }
    }
    if (c.inDeleteMode && c.touch == Touch::TapMark) {
        EXPECT_FALSE(shoot(*window, "conversation_settings_grid_delete_mode").empty());
    }

    // The item is picked only now, after delete mode and the portraits are in place, so the touch
    // lands on the grid as it stands.
    auto& item = *grid.items().at(static_cast<size_t>(c.item));
    switch (c.touch) {
        case Touch::Tap:
            EXPECT_TRUE(pf::act::tap(item));
            break;
        case Touch::LongPress:
            // The result is not checked, since a long press where deleting is not allowed need not
            // find anything that answers it; the checks below show its effect.
            pf::act::longPress(item);
            break;
        case Touch::TapMark:
            EXPECT_TRUE(pf::act::tap(*item.btnImg));
            break;
    }
    EXPECT_EQ(screen->heard, c.heard);
    EXPECT_EQ(grid.showDeleteTipMode, c.deleteModeAfter);
    EXPECT_EQ(grid.users.size(), c.membersAfter);
    // Only members are looked at, not the two buttons after them: their marks are visible exactly
    // while delete mode is on.
    for (size_t i = 0; i < grid.users.size(); ++i)
        EXPECT_EQ(grid.items()[i]->btnImg->isHidden(), !c.deleteModeAfter);
}

// A long press on a member or on the delete button enters delete mode, but one on the add button
// does not. In delete mode a tap on a member only ends the mode, without "member bob" being heard,
// while a tap on carol's mark removes her and leaves the mode on with one member.
INSTANTIATE_TEST_SUITE_P(
    Touches, GridTouchTest,
    ::testing::Values(
        GridTouchCase{"LongPressWhenNotAllowed", false, false, Touch::LongPress, 0, {}, false, 2},
        GridTouchCase{"LongPressOnAMember", true, false, Touch::LongPress, 1, {}, true, 2},
        GridTouchCase{"LongPressOnTheDeleteButton", true, false, Touch::LongPress, 3, {}, true, 2},
        GridTouchCase{"LongPressOnTheAddButton", true, false, Touch::LongPress, 2, {}, false, 2},
        GridTouchCase{"TapOnAMember", true, false, Touch::Tap, 1, {"member carol"}, false, 2},
        GridTouchCase{"TapLeavesDeleteMode", true, true, Touch::Tap, 0, {}, false, 2},
        GridTouchCase{"TapOnTheAddButton", false, false, Touch::Tap, 2, {"chose 2 of 2"}, false, 2},
        GridTouchCase{
            "TapOnTheDeleteButton", true, false, Touch::Tap, 3, {"chose 3 of 2"}, false, 2},
        GridTouchCase{"TapOnADeleteMark", true, true, Touch::TapMark, 1, {"deleted 1"}, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kittest
