// A public-service account's profile: its header with the portrait, the rows
// its marks call for, and the telephone row.
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "platform/foundation/application.h"
#include "platform/media/text.h"
#include "platform/media/text_styles.h"
#include "platform/ui/act.h"
#include "platform/ui/remote_image_view.h"
#include "tests/messaging/kit/public_service_fixture.h"

namespace kittest {
namespace {

// Builds public-service profiles in memory, hands them to the profile screen and reads back its
// rows, frames and opened addresses. The order is fixed: fill the profile, pass it with
// setServiceProfile, load the view through view() or show(), and read cellCollections() last.
// Group 0 of that collection holds the information rows, group 1 the action rows. Two parameter
// tables drive the cases: one pairs the followed and global marks with the actions they call for,
// the other gives the frames of four rows. The expected frames are exact numbers worked out from
// font metrics, which a test of their own pins down.
TEST_F(PortraitScreensTest, TheProfileHeaderShowsThePortraitAndItsRowsTheirSeparators) {
    const pf::Color color = pf::Color::rgb255(30, 150, 90);
    auto profile = hospital("mp-pets", "全市宠物医院的最新消息", "宠物医疗");
    profile->portraitUrl = pictures.put("profile.png", color, 60);
    auto screen = std::make_shared<QVPublicServiceProfileViewController>();
    screen->setServiceProfile(profile);
    show(screen);
    // The header holds three subviews in the order name, number, portrait, so the portrait is the
    // last one.
    auto portrait =
        std::dynamic_pointer_cast<pf::RemoteImageView>(screen->header->subviews().back());
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->frame(), pf::Rect(16, 16, 60, 60));
    // The frame is checked above without waiting, but the picture itself comes later, so the test
    // pumps until its colour is seen.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return showsColor(portrait->image(), color); }));
    const auto& rows = screen->cellCollections();
    // Without this an empty group would run the loop below zero times, and the test would pass
    // with no line checked.
    ASSERT_FALSE(rows.at(0).empty());
    for (const auto& row : rows[0]) {
        const double W = row->frame().width(), H = row->frame().height();
        ASSERT_TRUE(row->topLine && row->bottomLine);
        EXPECT_EQ(row->backgroundColor(), std::optional<pf::Color>(pf::Color::clear()));
        // The lines lie outside the row: the upper one starts a point above it at y = -1, the
        // lower one at y = H, just past its end. Both are inset by 5 on either side, hence W - 10;
        // a row 375 wide has lines of 365.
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

// The actions are localization keys in the order of the rows, not the titles shown; the test
// translates them before comparing. receiveSwitch says whether the receive switch is expected
// among the information rows.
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
    // Asking for the view loads it; the result is not needed, but the rows are read afterwards.
    screen->view();
    const auto& cells = screen->cellCollections();
    ASSERT_EQ(cells.size(), 2u);
    std::vector<std::string> actions;
    for (const auto& c : cells[1]) actions.push_back(c->button->currentTitle());
    std::vector<std::string> expected;
    for (const auto& key : GetParam().actions) expected.push_back(QVKitLocalizedString(key));
    EXPECT_EQ(actions, expected);
    // The switch row is checked twice: by its pointer, and by the row count, which goes from 2 to
    // 3 when it is there.
    EXPECT_EQ(screen->rcvdMsgCell != nullptr, GetParam().receiveSwitch);
    EXPECT_EQ(cells[0].size(), GetParam().receiveSwitch ? 3u : 2u) << "introduction and scope";
}

// Entering is offered once the account is followed or global, unfollowing when it is followed and
// not global, and the switch depends on the followed mark alone. So GlobalFollowed has one action
// but still three information rows.
INSTANTIATE_TEST_SUITE_P(
    Marks, ProfileRowsTest,
    ::testing::Values(
        ProfileCase{"NotFollowed", false, false, {"Attention"}, false},
        ProfileCase{"Followed", true, false, {"EnterOfficialAccount", "Unfollow"}, true},
        ProfileCase{"GlobalNotFollowed", false, true, {"EnterOfficialAccount"}, false},
        ProfileCase{"GlobalFollowed", true, true, {"EnterOfficialAccount"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileScreenTest, TheTelephoneRowCallsItsNumberOnlyWhenThereIsOne) {
    // The opened addresses are kept in a shared object. They are cleared first because the list is
    // compared whole after both taps, and again at the end for the tests that follow.
    pf::Application::shared().reset();
    for (const char* number : {"4008001234", ""}) {
        auto profile = std::make_shared<QVPublicServiceProfile>();
        profile->publicServiceTel = number;
        auto screen = std::make_shared<QVPublicServiceProfileViewController>();
        screen->setServiceProfile(profile);
        screen->view();
        // An empty number still makes the row; what differs is the tap, which must open nothing.
        // The two rounds of the loop together leave one address.
        ASSERT_EQ(screen->cellCollections()[0].size(), 1u);
        pf::act::tap(*screen->cellCollections()[0][0]);
    }
    EXPECT_THAT(pf::Application::shared().openedURLs(),
                ::testing::ElementsAre("telprompt://4008001234"));
    pf::Application::shared().reset();
}

// The metrics of the fonts the profile is laid out with, from which every
// number of the geometry test below is worked out by hand. Chinese
// characters are one em wide, digits 8 points at 15.
struct FontFigures {
    const char* name;
    pf::Font font;
    double lineHeight;
    double xHeight;
};

// The figures are binary fractions that a double holds exactly (16.4130859375 is 16807 / 1024),
// which lets the tests compare with EXPECT_EQ and no tolerance.
const FontFigures kFigures[] = {
    {"content, system 14", pf::Font::system(14), 16.4130859375, 7.505859375},
    {"subheadline", pf::preferredFont(pf::FontTextStyle::Subheadline), 17.5849609375, 8.0419921875},
    {"headline", pf::preferredFont(pf::FontTextStyle::Headline), 19.9296875, 9.822265625},
    {"title, system 18", pf::Font::system(18), 21.1025390625, 9.650390625},
};

// When a font changes, this test names the metric that moved, while the geometry tests would show
// just frames that no longer agree.
TEST(ProfileFonts, TheFiguresTheGeometryIsWorkedOutFrom) {
    for (const auto& f : kFigures) {
        pf::FontMetrics m = pf::fontMetrics(f.font);
        EXPECT_EQ(m.lineHeight(), f.lineHeight) << f.name;
        EXPECT_EQ(m.xHeight, f.xHeight) << f.name;
        EXPECT_EQ(m.leading, 0) << f.name;
    }
}

// One row's expected places: row is its index in group 0, title and content are frames inside the
// row, and height is the row's own.
struct RowGeometry {
    const char* name;
    size_t row;
    pf::Rect title;
    pf::Rect content;
    double height;
};

// An account with every information row but the history, shown.
class ProfileLayoutTest : public ScreenTest {
  protected:
    // The scope's two line breaks give the three-line row, the one whose content is taller than
    // its title. The profile is filled completely before it is handed over and shown.
    void SetUp() override {
        ScreenTest::SetUp();
        auto profile =
            hospital("mp-pets", "全市宠物医院的最新消息", "犬猫内科\n外科手术\n疫苗接种");
        profile->owner = "宠物医院联盟有限公司";
        profile->ownerUrl = "";
        profile->publicServiceTel = "4008001234";
        screen = std::make_shared<QVPublicServiceProfileViewController>();
        screen->setServiceProfile(profile);
        show(screen);
    }
    std::shared_ptr<QVPublicServiceProfileViewController> screen;
};

class ProfileGeometryTest : public ProfileLayoutTest,
                            public ::testing::WithParamInterface<RowGeometry> {};

// Every title is four characters of system 18 in one line: (72, ceil 21.10 =
// 22) at (16, 10). The x-height term is (9.650390625 - 7.505859375) / 2 =
// 1.072265625.
//  - Introduction, one line of 11 characters in system 14: (154, ceil 16.41
//    = 17); the title is taller: y = 10 + (22 - 17) / 2 + 1.072265625.
//  - Owner, 10 characters measured in the subheadline font: (150, ceil 17.58
//    = 18), y = 10 + (22 - 18) / 2 + 1.072265625; then sized to fit its own
//    system 14: (140, 17).
//  - Telephone, 10 digits in the subheadline font within 375 - 131: (80,
//    18), 123 + 80 < 375, so at x = 375 - 80 - 28.
//  - Scope, three lines of 4 characters in system 14: (56, ceil 49.24 = 50);
//    the title is shorter, so y = 10.
// Heights: the taller of title and content, plus 18.
TEST_P(ProfileGeometryTest, RowsTakeTheirPlacesFromTheirFontsMetrics) {
    const RowGeometry& g = GetParam();
    const auto& rows = screen->cellCollections().at(0);
    // The count is checked before indexing, since the parameter's row numbers mean these rows only
    // while there are four in this order.
    ASSERT_EQ(rows.size(), 4u) << "introduction, owner, telephone, scope";
    const auto& row = *rows.at(g.row);
    EXPECT_EQ(row.title->frame(), g.title);
    EXPECT_EQ(row.content->frame(), g.content);
    EXPECT_EQ(row.frame().height(), g.height);
    EXPECT_EQ(row.frame().width(), 375);
}

// The first three rows take their height from the title, 22 + 18 = 40; the scope's content is
// taller and gives 50 + 18 = 68. The telephone number is placed from the right edge: 375 - 80 - 28
// = 267.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileGeometryTest,
    ::testing::Values(
        RowGeometry{
            "PlainBesideATallerTitle", 0, {16, 10, 72, 22}, {123, 13.572265625, 154, 17}, 40},
        RowGeometry{"Owner", 1, {16, 10, 72, 22}, {123, 13.072265625, 140, 17}, 40},
        RowGeometry{"Telephone", 2, {16, 10, 72, 22}, {267, 10, 80, 18}, 40},
        RowGeometry{"PlainBesideAShorterTitle", 3, {16, 10, 72, 22}, {123, 10, 56, 50}, 68}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileLayoutTest, NameAndNumberSitOnTheHeadlineAndSubheadlineLines) {
    ASSERT_EQ(screen->header->subviews().size(), 3u);
    auto name = std::dynamic_pointer_cast<pf::Label>(screen->header->subviews()[0]);
    auto number = std::dynamic_pointer_cast<pf::Label>(screen->header->subviews()[1]);
    ASSERT_TRUE(name && number);
    // The headline's line is 19.9296875 high and ends at 46; the
    // subheadline's is 17.5849609375 high from 51; both 375 - 76 wide.
    EXPECT_EQ(name->frame(), pf::Rect(84, 26.0703125, 299, 19.9296875));
    EXPECT_EQ(number->frame(), pf::Rect(84, 51, 299, 17.5849609375));
    // The frames above take their heights from the text styles, not from these fonts: a line of
    // system 18 is 21.10 high, yet the name's frame is 19.93.
    EXPECT_EQ(name->font(), pf::Font::system(18)) << "the labels keep their own fonts";
    EXPECT_EQ(number->font(), pf::Font::system(14));
    EXPECT_EQ(name->text(), "宠物医院联盟");
    EXPECT_EQ(number->text(), "公众号: mp-pets");
    EXPECT_FALSE(shoot(*window, "public_service_profile_geometry").empty());
}

TEST_F(ProfileLayoutTest, ATelephoneRowTooNarrowForItsNumberPutsItAt100) {
    auto& tel = *screen->cellCollections().at(0).at(2);
    // 120 - 131 leaves no width: the number measures in one line, (80, 18),
    // and 123 + 80 is not less than 120.
    tel.updateFrame(120);
    // At x = 100 the number ends at 180, beyond the row's 120; it is not shortened. The height is
    // still the title's 22 + 18 = 40, and the lower line follows the new width, 120 - 10 = 110.
    EXPECT_EQ(tel.content->frame(), pf::Rect(100, 8, 80, 18));
    EXPECT_EQ(tel.frame().height(), 40);
    EXPECT_EQ(tel.bottomLine->frame(), pf::Rect(5, 40, 110, 1));
}

// A scope by itself makes no row, so the group stays empty. It also shows that a telephone number
// left unset gives no row, unlike the empty one set in the telephone test.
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
