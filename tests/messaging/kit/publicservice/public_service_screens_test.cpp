// The public-service screens over a scripted store: sections shown or not by
// the number of accounts, the row's highlighted search key, and the web page
// screen that the library hands out.
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/publicservice/qv_public_service_chat_list_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_search_view_controller.h"
#include "platform/foundation/application.h"
#include "platform/ui/act.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "sandbox/web/web.h"
#include "tests/messaging/kit/lists/list_fixture.h"
#include "tests/messaging/kit/portrait_server.h"

namespace kittest {
namespace {

CAccountInfo account(const std::string& id, const std::string& name) {
    CAccountInfo a;
    a.publicServiceId = CDataBuffer(id.c_str());
    a.name = CDataBuffer(name.c_str());
    a.conversationType = 8;
    return a;
}

// The account "宠物医院联盟" of the given id, as the library hands it out.
std::shared_ptr<QVPublicServiceProfile> hospital(const std::string& id,
                                                 std::optional<std::string> introduction,
                                                 std::optional<std::string> scope = std::nullopt) {
    auto profile = std::make_shared<QVPublicServiceProfile>();
    profile->name = "宠物医院联盟";
    profile->publicServiceId = id;
    profile->publicServiceType = 8;
    profile->introduction = std::move(introduction);
    profile->scope = std::move(scope);
    return profile;
}

struct CountCase {
    const char* name;
    int accounts;
    bool titles;
};

class PublicServiceListTest : public KitTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PublicServiceListTest, ShowsSectionTitlesAndIndexFromTenAccountsOn) {
    for (int i = 0; i < GetParam().accounts; ++i)
        core.accounts.push_back(account("mp" + std::to_string(i), i % 2 ? "中国" : "apple"));
    auto list = std::make_shared<QVPublicServiceListViewController>();
    list->view();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->allKeys.empty(); }));
    EXPECT_EQ(list->hideSectionHeader, !GetParam().titles);
    EXPECT_EQ(list->allKeys, (std::vector<std::string>{"A", "Z"}));
    auto& table = *list->tableView;
    table.layoutIfNeeded();
    EXPECT_EQ(table.sectionIndexTitles().empty(), !GetParam().titles);
    EXPECT_EQ(list->tableViewTitleForHeader(table, 1),
              GetParam().titles ? std::optional<std::string>("Z") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Counts, PublicServiceListTest,
                         ::testing::Values(CountCase{"Nine", 9, false}, CountCase{"Ten", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HighlightCase {
    const char* name;
    const char* text;
    const char* key;
    std::vector<size_t> starts;
};

class HighlightTest : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(HighlightTest, ColoursEveryOccurrenceOverlappingOnesIncluded) {
    auto runs = QVPublicServiceListViewCell::highlightRuns(GetParam().text, GetParam().key);
    std::vector<size_t> starts;
    for (const auto& r : runs) {
        starts.push_back(r.start);
        EXPECT_EQ(r.color, pf::Color::rgb255(83, 213, 105));
    }
    EXPECT_EQ(starts, GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HighlightTest,
    ::testing::Values(HighlightCase{"Repeated", "abab", "ab", {0, 2}},
                      HighlightCase{"Overlapping", "aaa", "aa", {0, 1}},
                      HighlightCase{"Chinese", "宠物宠物", "宠物", {0, 6}},
                      HighlightCase{"Absent", "abc", "x", {}},
                      HighlightCase{"EmptyKey", "abc", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicServiceRow, ANameOfNoneLeavesTheLabelAsItWas) {
    QVPublicServiceListViewCell cell(kQVPublicServiceListCellIdentifier);
    cell.searchKey = "ab";
    cell.setName(std::string("abab"));
    cell.setName(std::nullopt);
    EXPECT_EQ(cell.nameLabel->text(), "abab");
    EXPECT_EQ(cell.nameLabel->textRuns().size(), 2u);
}


// The accounts' own portraits, in the list, the search results and the
// profile's header, each through the platform's image cache.
class PortraitScreensTest : public KitTest {
  protected:
    void TearDown() override {
        window.reset();
        nav.reset();
        KitTest::TearDown();
    }
    void show(std::shared_ptr<pf::ViewController> screen) {
        nav = std::make_shared<pf::NavigationController>(std::move(screen));
        window = std::make_shared<pf::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    }
    PortraitServer pictures;
    std::shared_ptr<pf::NavigationController> nav;
    std::shared_ptr<pf::Window> window;
};

TEST_F(PortraitScreensTest, TheListShowsEachAccountsPortraitUnderAWhiteTintedBar) {
    const pf::Color colors[] = {pf::Color::rgb255(220, 90, 30), pf::Color::rgb255(30, 120, 220)};
    core.accounts = {account("mp-a", "爱宠医院"), account("mp-b", "北京兽医")};
    core.accounts[0].portraitUrl = CDataBuffer(pictures.put("mp-a.png", colors[0], 50).c_str());
    core.accounts[1].portraitUrl = CDataBuffer(pictures.put("mp-b.png", colors[1], 50).c_str());
    auto list = std::make_shared<QVPublicServiceListViewController>();
    show(list);
    EXPECT_EQ(nav->navigationBar().tintColor(), std::optional<pf::Color>(pf::Color::white()));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->allKeys.empty(); }));
    auto& table = *list->tableView;
    auto row = [&](int section) {
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<QVPublicServiceListViewCell>(table.cellForRow({section, 0}));
    };
    ASSERT_EQ(list->allKeys, (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return showsColor(row(0)->headerImageView->image(), colors[0]) &&
               showsColor(row(1)->headerImageView->image(), colors[1]);
    }));
    EXPECT_FALSE(shoot(*window, "public_service_list_portraits").empty());
}

// A row is the name (one line of 22) 10 from the top, the introduction (lines
// of 17 and 16) under it, and 19 more; no longer 72 whatever it holds.
struct SearchRowCase {
    const char* name;
    const char* introduction;
    double height;
};

class SearchRowTest : public PortraitScreensTest,
                      public ::testing::WithParamInterface<SearchRowCase> {};

TEST_P(SearchRowTest, ResultRowsAreMeasuredAndShowTheirPortraits) {
    auto search = std::make_shared<QVPublicServiceSearchViewController>();
    show(search);
    const pf::Color color = pf::Color::rgb255(120, 40, 160);
    auto profile = hospital("mp-pets", GetParam().introduction);
    profile->portraitUrl = pictures.put(std::string("search-") + GetParam().name + ".png", color, 50);
    search->searchKey = "宠物";
    search->setSearchResults(std::vector<QVPublicServiceProfilePtr>{profile});
    auto& table = *search->resultsTableView;
    table.layoutIfNeeded();
    EXPECT_EQ(table.rectForRow({0, 0}).height(), GetParam().height);
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        table.layoutIfNeeded();
        auto row = std::dynamic_pointer_cast<QVPublicServiceListViewCell>(table.cellForRow({0, 0}));
        return row && showsColor(row->headerImageView->image(), color);
    }));
    EXPECT_FALSE(shoot(*window, std::string("public_service_search_") + GetParam().name).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Introductions, SearchRowTest,
    ::testing::Values(SearchRowCase{"NoIntroduction", "", 51},
                      SearchRowCase{"OneLine", "全市宠物医院", 68},
                      SearchRowCase{"TwoLines",
                                    "全市宠物医院的门诊时间、疫苗接种、绝育手术预约和健康讲座的"
                                    "最新消息，每周更新一次，欢迎关注",
                                    84}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortraitScreensTest, TheProfileHeaderShowsThePortraitAndItsRowsTheirSeparators) {
    const pf::Color color = pf::Color::rgb255(30, 150, 90);
    auto profile = hospital("mp-pets", "全市宠物医院的最新消息", "宠物医疗");
    profile->portraitUrl = pictures.put("profile.png", color, 60);
    auto screen = std::make_shared<QVPublicServiceProfileViewController>();
    screen->setServiceProfile(profile);
    show(screen);
    auto portrait = std::dynamic_pointer_cast<pf::RemoteImageView>(screen->header->subviews().back());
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

using WebPageTest = KitTest;

TEST_F(WebPageTest, TheLibraryHandsOutTheKitsWebPageScreen) {
    auto page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(
        client->getPublicServiceWebViewController("http://127.0.0.1/pages/home.html"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/pages/home.html");
}

TEST_F(WebPageTest, AFailedLoadHidesTheProgressBarAndAnEmptyAddressLoadsNothing) {
    auto empty = QVPublicServiceWebViewController::initWithURLString("");
    auto nav = std::make_shared<pf::NavigationController>(empty);
    nav->setNavigationBarHidden(true);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_FALSE(empty->webView->requestURL());
    EXPECT_EQ(empty->progress->progress(), 0);
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "shown while the page is up";
    EXPECT_TRUE(empty->isHideNavigationBar);
    empty->webViewDidStartLoad(*empty->webView);
    EXPECT_EQ(empty->progress->progress(), 0.8);
    empty->webViewDidFailLoad(*empty->webView, -1);
    EXPECT_TRUE(empty->progress->isHidden());
}

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

TEST_F(WebPageTest, TheChatListShowsOnlyPublicServicesAndItsAddButtonOpensTheSearch) {
    core.conversations = {stored(8, "mp-cvma", 2)};
    auto list = std::make_shared<QVPublicServiceChatListViewController>();
    EXPECT_EQ(list->displayConversationTypeArray(), (std::vector<uint32_t>{7, 8}));
    auto nav = std::make_shared<pf::NavigationController>(list);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return list->conversationListDataSource.size() == 1; }));
    EXPECT_EQ(list->conversationListDataSource[0]->conversationModelType,
              QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE);
    EXPECT_THAT(core.calls("conversations|"), ::testing::Contains("conversations|7,8"));
    list->conversationListTableView->tapRow({0, 0});
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "a tap opens nothing";
    list->addPublicService();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVPublicServiceSearchViewController>(
        nav->viewControllers().back()));
}

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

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
    ::testing::Values(ProfileCase{"NotFollowed", false, false, {"Attention"}, false},
                      ProfileCase{"Followed", true, false, {"EnterOfficialAccount", "Unfollow"}, true},
                      ProfileCase{"GlobalNotFollowed", false, true, {"EnterOfficialAccount"}, false},
                      ProfileCase{"GlobalFollowed", true, true, {"EnterOfficialAccount"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebPageTest, TheTelephoneRowCallsItsNumberOnlyWhenThereIsOne) {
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

TEST_F(WebPageTest, AScopeWithoutAnIntroductionHasNoRow) {
    auto profile = std::make_shared<QVPublicServiceProfile>();
    profile->scope = "scope only";
    auto screen = std::make_shared<QVPublicServiceProfileViewController>();
    screen->setServiceProfile(profile);
    screen->view();
    EXPECT_TRUE(screen->cellCollections()[0].empty());
}

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

// On the program's own clock: the page comes over a real connection.
TEST(PublicServiceWebPage, ThePagesTitleBecomesTheScreensTitleAndTheBarGoesAfterTheLoad) {
    sandbox::web::WebServer web;
    ASSERT_TRUE(web.start());
    auto page = QVPublicServiceWebViewController::initWithURLString(web.baseUrl() + "App/aboutus");
    auto nav = std::make_shared<pf::NavigationController>(std::make_shared<pf::ViewController>());
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(page, false);
    EXPECT_EQ(page->progress->progress(), 0.8) << "while loading";
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->navigationItem().title().has_value(); },
                                    std::chrono::seconds(10), "the page's title"));
    EXPECT_EQ(page->navigationItem().title(), "关于我们");
    EXPECT_EQ(page->progress->progress(), 1.0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return page->progress->isHidden(); },
                                    std::chrono::seconds(10), "the bar to go"));
    EXPECT_EQ(web.hits("/App/aboutus"), 1);

    // Back from a screen pushed above it: the page loads again, the bar stays hidden.
    nav->pushViewController(std::make_shared<pf::ViewController>(), false);
    nav->popViewController(false);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return web.hits("/App/aboutus") == 2; }));
    EXPECT_TRUE(page->progress->isHidden());
    web.stop();
}

}  // namespace
}  // namespace kittest
