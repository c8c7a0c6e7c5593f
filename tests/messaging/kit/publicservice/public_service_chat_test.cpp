// The chat screen's right bar button over a scripted store: the settings,
// or for a public service its profile.
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_profile_view_controller.h"
#include "platform/ui/act.h"
#include "sandbox/msgcloud/public_service_seed.h"
#include "tests/messaging/kit/lists/list_fixture.h"

namespace kittest {
namespace {

// The stand-in's seeded account "中国兽医协会" with its menu, followed, as
// the store keeps it.
CAccountInfo seededAccount() {
    // Takes the first seeded account, so the tests' id "mp-cvma" and the expected name depend on
    // the order of the seed list.
    auto seed = sandbox::msgcloud::SeedPublicServiceAccounts().front();
    CAccountInfo a;
    a.publicServiceId = CDataBuffer(seed.id.c_str());
    a.name = CDataBuffer(seed.name.c_str());
    a.conversationType = 8;
    // The settings travel as JSON text inside extra. They are parsed, given the follow flag and
    // written back, which keeps the menu and whatever else the seed put there.
    auto settings = nlohmann::json::parse(*seed.extra);
    settings["follow"] = true;
    a.extra = CDataBuffer(settings.dump().c_str());
    return a;
}

// The base for the chat tests: the scripted store in core answers account lookups from
// storedAccount and logs the calls made to it, so a test can check both what is shown and what was
// asked for.
class PublicServiceChatTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        // The size is fixed before a window is made, so that layout doesn't depend on an earlier
        // test's screen.
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        // Set here for every test of the class; a test that needs an unknown account resets it
        // before it builds the chat.
        core.storedAccount = seededAccount();
    }
    void TearDown() override {
        // The window and its controllers are let go before the base class takes down what they
        // were working with.
        window.reset();
        nav.reset();
        KitTest::TearDown();
    }
    // Shows `root` in a navigation controller in the key window.
    void show(std::shared_ptr<pf::ViewController> root) {
        nav = std::make_shared<pf::NavigationController>(std::move(root));
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Runs the work that showing the screen has queued, so the bar button and the navigation
        // stack are settled when the test looks at them.
        pf::drainMainQueue();
    }
    // Needs show() to have run first, since nav is empty until then.
    std::shared_ptr<pf::ViewController> top() const { return nav->viewControllers().back(); }
    // The commands the screen sent, as "command data".
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& line : core.calls("send|mp-cvma|8|")) {
            auto at = line.find("|QV:PSCmd|");
            if (at == std::string::npos) continue;
            auto body = line.substr(at + 10);
            auto json = nlohmann::json::parse(body.substr(0, body.find('|')));
            out.push_back(json.value("cmd", "") + " " + json.value("data", ""));
        }
        return out;
    }

    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<pf::Window> window;
};

struct RightButtonCase {
    const char* name;
    uint64_t type;
    // True for the types whose button leads to the profile, 7 and 8; the others lead to the
    // settings.
    bool profile;
};

class RightBarButtonTest : public PublicServiceChatTest,
                           public ::testing::WithParamInterface<RightButtonCase> {};

TEST_P(RightBarButtonTest, OpensTheSettingsOrForAPublicServiceItsProfile) {
    const std::string target = GetParam().profile ? "mp-cvma" : "bob";
    auto chat = std::make_shared<QVConversationViewController>(GetParam().type, target);
    show(chat);
    auto item = chat->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    pf::act::tapBarButton(*item);
    // The chat stays at the bottom of the stack and the opened screen lies over it. Asserted
    // first, because top() would otherwise return the chat itself.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    if (GetParam().profile) {
        auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(top());
        ASSERT_TRUE(profile);
        // The profile is told that it was opened from a chat.
        EXPECT_TRUE(profile->fromConversation);
        ASSERT_TRUE(profile->serviceProfile());
        EXPECT_EQ(profile->serviceProfile()->name, "中国兽医协会");
        // The one scripted account serves both public types, so the name above can't show which
        // type was looked up. The log can: for type 7 the line must be "stored_account|mp-cvma|7".
        EXPECT_THAT(core.calls("stored_account|"),
                    ::testing::Contains("stored_account|mp-cvma|" + std::to_string(GetParam().type)));
    } else {
        auto settings = std::dynamic_pointer_cast<QVSettingViewController>(top());
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->conversationType, GetParam().type);
        EXPECT_EQ(settings->targetId, "bob");
    }
}

INSTANTIATE_TEST_SUITE_P(Types, RightBarButtonTest,
                         ::testing::Values(RightButtonCase{"Private", 1, false},
                                           RightButtonCase{"Group", 3, false},
                                           RightButtonCase{"CustomerService", 5, false},
                                           RightButtonCase{"PublicServiceMc", 7, true},
                                           RightButtonCase{"PublicServiceMp", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublicServiceChatTest, AnAccountNotInTheStoreOpensAnEmptyProfile) {
    // The store now has no account to give, whatever id it is asked for.
    core.storedAccount.reset();
    auto chat = std::make_shared<QVConversationViewController>(8, "mp-gone");
    show(chat);
    pf::act::tapBarButton(*chat->navigationItem().rightBarButtonItem());
    auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(top());
    ASSERT_TRUE(profile);
    // The screen still opens, but without a profile and therefore without any cells; a missing
    // account must not keep the button from working.
    EXPECT_FALSE(profile->serviceProfile());
    EXPECT_TRUE(profile->cellCollections().empty());
}

}  // namespace
}  // namespace kittest
