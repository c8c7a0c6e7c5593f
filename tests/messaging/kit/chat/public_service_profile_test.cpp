// A public-service account's profile: its header with the portrait, the rows
// its marks call for, and the telephone row.
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/application.h"
#include "platform/ui/act.h"
#include "platform/ui/remote_image_view.h"
#include "tests/messaging/kit/public_service_fixture.h"

namespace kittest {
namespace {

TEST_F(PortraitScreensTest, TheProfileHeaderShowsThePortraitAndItsRowsTheirSeparators) {
    const pf::Color color = pf::Color::rgb255(30, 150, 90);
    auto profile = hospital("mp-pets", "全市宠物医院的最新消息", "宠物医疗");
    profile->portraitUrl = pictures.put("profile.png", color, 60);
    auto screen = std::make_shared<QVPublicServiceProfileViewController>();
    screen->setServiceProfile(profile);
    show(screen);
    auto portrait =
        std::dynamic_pointer_cast<pf::RemoteImageView>(screen->header->subviews().back());
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->frame(), pf::Rect(16, 16, 60, 60));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsColor(portrait->image(), color); }));
    const auto& rows = screen->cellCollections();
    ASSERT_FALSE(rows.at(0).empty());
    for (const auto& row : rows[0]) {
        const double W = row->frame().width(), H = row->frame().height();
        ASSERT_TRUE(row->topLine && row->bottomLine);
        EXPECT_EQ(row->backgroundColor(), std::optional<pf::Color>(pf::Color::clear()));
        EXPECT_EQ(row->topLine->frame(), pf::Rect(5, -1, W - 10, 1));
        EXPECT_EQ(row->topLine->backgroundColor(), std::optional<pf::Color>(pf::Color::white()));
        EXPECT_EQ(row->bottomLine->frame(), pf::Rect(5, H, W - 10, 1));
        EXPECT_EQ(row->bottomLine->backgroundColor(),
                  std::optional<pf::Color>(pf::Color::rgb255(226, 226, 226)));
    }
    EXPECT_FALSE(rows.at(1).at(0)->topLine) << "the action rows draw none";
    EXPECT_FALSE(shoot(*window, "public_service_profile_portrait").empty());
}

using ProfileScreenTest = KitTest;

struct ProfileCase {
    const char* name;
    bool followed;
    bool global;
    std::vector<std::string> actions;
    bool receiveSwitch;
};

class ProfileRowsTest : public KitTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileRowsTest, ActionsFollowTheFollowedAndGlobalMarks) {
    auto profile = hospital("mp-pethospital", "intro", "scope");
    profile->followed = GetParam().followed;
    profile->global = GetParam().global;
    auto screen = std::make_shared<QVPublicServiceProfileViewController>();
    screen->setServiceProfile(profile);
    screen->view();
    const auto& cells = screen->cellCollections();
    ASSERT_EQ(cells.size(), 2u);
    std::vector<std::string> actions;
    for (const auto& c : cells[1]) actions.push_back(c->button->currentTitle());
    std::vector<std::string> expected;
    for (const auto& key : GetParam().actions) expected.push_back(QVKitLocalizedString(key));
    EXPECT_EQ(actions, expected);
    EXPECT_EQ(screen->rcvdMsgCell != nullptr, GetParam().receiveSwitch);
    EXPECT_EQ(cells[0].size(), GetParam().receiveSwitch ? 3u : 2u) << "introduction and scope";
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ProfileRowsTest,
    ::testing::Values(
        ProfileCase{"NotFollowed", false, false, {"Attention"}, false},
        ProfileCase{"Followed", true, false, {"EnterOfficialAccount", "Unfollow"}, true},
        ProfileCase{"GlobalNotFollowed", false, true, {"EnterOfficialAccount"}, false},
        ProfileCase{"GlobalFollowed", true, true, {"EnterOfficialAccount"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileScreenTest, TheTelephoneRowCallsItsNumberOnlyWhenThereIsOne) {
    pf::Application::shared().reset();
    for (const char* number : {"4008001234", ""}) {
        auto profile = std::make_shared<QVPublicServiceProfile>();
        profile->publicServiceTel = number;
        auto screen = std::make_shared<QVPublicServiceProfileViewController>();
        screen->setServiceProfile(profile);
        screen->view();
        ASSERT_EQ(screen->cellCollections()[0].size(), 1u);
        pf::act::tap(*screen->cellCollections()[0][0]);
    }
    EXPECT_THAT(pf::Application::shared().openedURLs(),
                ::testing::ElementsAre("telprompt://4008001234"));
    pf::Application::shared().reset();
}

TEST_F(ProfileScreenTest, AScopeWithoutAnIntroductionHasNoRow) {
    auto profile = std::make_shared<QVPublicServiceProfile>();
    profile->scope = "scope only";
    auto screen = std::make_shared<QVPublicServiceProfileViewController>();
    screen->setServiceProfile(profile);
    screen->view();
    EXPECT_TRUE(screen->cellCollections()[0].empty());
}

}  // namespace
}  // namespace kittest
