// The public-service screens over a scripted store: sections shown or not by
// the number of accounts, the row's highlighted search key, the accounts'
// portraits in the list and the search, and the accounts' conversations.
#include "messaging/kit/publicservice/qv_public_service_chat_list_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_search_view_controller.h"
#include "platform/ui/act.h"
#include "tests/messaging/kit/public_service_fixture.h"

namespace kittest {
namespace {

// Shows the public-service list, search and chat list over accounts and conversations scripted in
// core, and checks what reaches the table, its cells and the navigation stack. List contents and
// portraits arrive after a screen is shown, so the tests pump the queue until they appear and lay
// the table out again before reading rows. Portraits come from a local picture server and are
// recognised by the colour at their centre. The highlighting and the search item need no store and
// are checked directly.
CAccountInfo account(const std::string& id, const std::string& name) {
    CAccountInfo a;
    a.publicServiceId = CDataBuffer(id.c_str());
    a.name = CDataBuffer(name.c_str());
    a.conversationType = 8;
    return a;
}

struct CountCase {
    const char* name;
    int accounts;
    // Whether section titles and the index are expected; the limit lies between nine and ten
    // accounts.
    bool titles;
};

class PublicServiceListTest : public KitTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PublicServiceListTest, ShowsSectionTitlesAndIndexFromTenAccountsOn) {
    // Names alternate so that both counts give the same two sections: "apple" goes under A and
    // "中国" (zhongguo) under Z. Nine accounts make five and four, ten make five each, so only the
    // total differs in what decides about the titles.
    for (int i = 0; i < GetParam().accounts; ++i)
        core.accounts.push_back(account("mp" + std::to_string(i), i % 2 ? "中国" : "apple"));
    auto list = std::make_shared<QVPublicServiceListViewController>();
    // Asking for the view loads it, which is what sets the list going; no window is needed here.
    list->view();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->allKeys.empty(); }));
    // hideSectionHeader is the opposite of titles: nine accounts hide the headers, ten show them.
    // The sections themselves exist either way, as the keys below show.
    EXPECT_EQ(list->hideSectionHeader, !GetParam().titles);
    EXPECT_EQ(list->allKeys, (std::vector<std::string>{"A", "Z"}));
    auto& table = *list->tableView;
    table.layoutIfNeeded();
    EXPECT_EQ(table.sectionIndexTitles().empty(), !GetParam().titles);
    // Section 1 is the second key, "Z". Below ten accounts the answer is no title at all, not an
    // empty one.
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
    // Where the coloured runs begin, in bytes of the UTF-8 text. Each character of "宠物" takes
    // three bytes, so its second occurrence in "宠物宠物" starts at 6, not at 2.
    std::vector<size_t> starts;
};

class HighlightTest : public ::testing::TestWithParam<HighlightCase> {};

// After a match the search goes on inside it: "aa" in "aaa" is found at 0 and again at 1, where
// skipping the whole match would find only the first. An empty key gives no runs.
TEST_P(HighlightTest, ColoursEveryOccurrenceOverlappingOnesIncluded) {
    auto runs = QVPublicServiceListViewCell::highlightRuns(GetParam().text, GetParam().key);
    std::vector<size_t> starts;
    for (const auto& r : runs) {
        starts.push_back(r.start);
        EXPECT_EQ(r.color, pf::Color::rgb255(83, 213, 105));
    }
    EXPECT_EQ(starts, GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(Keys, HighlightTest,
                         ::testing::Values(HighlightCase{"Repeated", "abab", "ab", {0, 2}},
                                           HighlightCase{"Overlapping", "aaa", "aa", {0, 1}},
                                           HighlightCase{"Chinese", "宠物宠物", "宠物", {0, 6}},
                                           HighlightCase{"Absent", "abc", "x", {}},
                                           HighlightCase{"EmptyKey", "abc", "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PublicServiceRow, ANameOfNoneLeavesTheLabelAsItWas) {
    QVPublicServiceListViewCell cell(kQVPublicServiceListCellIdentifier);
    // The key is set before the name, so the name is coloured as it is set: "ab" in "abab" gives
    // the two runs counted at the end. Setting no name must leave both the text and those runs
    // alone.
    cell.searchKey = "ab";
    cell.setName(std::string("abab"));
    cell.setName(std::nullopt);
    EXPECT_EQ(cell.nameLabel->text(), "abab");
    EXPECT_EQ(cell.nameLabel->textRuns().size(), 2u);
}

TEST_F(PortraitScreensTest, TheListShowsEachAccountsPortraitUnderAWhiteTintedBar) {
    const pf::Color colors[] = {pf::Color::rgb255(220, 90, 30), pf::Color::rgb255(30, 120, 220)};
    // The names are chosen for their initials: "爱" (ai) falls under A and "北" (bei) under B. Each
    // account therefore has a section of its own, and section 0 goes with colors[0], section 1
    // with colors[1].
    core.accounts = {account("mp-a", "爱宠医院"), account("mp-b", "北京兽医")};
    // The addresses must be on the accounts before the list is shown, since it takes the accounts
    // from core when it loads.
    core.accounts[0].portraitUrl = CDataBuffer(pictures.put("mp-a.png", colors[0], 50).c_str());
    core.accounts[1].portraitUrl = CDataBuffer(pictures.put("mp-b.png", colors[1], 50).c_str());
    auto list = std::make_shared<QVPublicServiceListViewController>();
    show(list);
    EXPECT_EQ(nav->navigationBar().tintColor(), std::optional<pf::Color>(pf::Color::white()));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->allKeys.empty(); }));
    auto& table = *list->tableView;
    // Fetches the cell afresh on each call, after a layout, because a reload may have put another
    // cell in the row since the last look.
    auto row = [&](int section) {
        table.layoutIfNeeded();
        return std::dynamic_pointer_cast<QVPublicServiceListViewCell>(
            table.cellForRow({section, 0}));
    };
    ASSERT_EQ(list->allKeys, (std::vector<std::string>{"A", "B"}));
    // The pictures come over HTTP, so the cells are looked at repeatedly until both show their own
    // colour.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return showsColor(row(0)->headerImageView->image(), colors[0]) &&
               showsColor(row(1)->headerImageView->image(), colors[1]);
    }));
    EXPECT_FALSE(shoot(*window, "public_service_list_portraits").empty());
}

TEST(SearchItem, PrefixAndKeyAreSetInTheSubheadlineStyle) {
    QVSearchItemView item(pf::Rect{0, 0, 320, 50});
    ASSERT_EQ(item.subviews().size(), 3u);
    auto prefix = std::dynamic_pointer_cast<pf::Label>(item.subviews()[1]);
    ASSERT_TRUE(prefix);
    // "搜索" is two characters of 15 points in one line 17.5849609375 high,
    // centred on 30; the key follows 5 points on and ends 8 from the edge.
    EXPECT_EQ(prefix->frame(), pf::Rect(60, 21.20751953125, 30, 17.5849609375));
    // The key starts at 60 + 30 + 5 = 95 and is 320 - 8 - 95 = 217 wide. Both labels share the
    // same top: 30 - 17.5849609375 / 2 = 21.20751953125.
    EXPECT_EQ(item.keyLabel->frame(), pf::Rect(95, 21.20751953125, 217, 17.5849609375));
    EXPECT_EQ(prefix->font(), pf::Font::system(15));
    EXPECT_EQ(item.keyLabel->font(), pf::Font::system(15));
}

// A row is the name (one line of 22) 10 from the top, the introduction (lines
// of 17 and 16) under it, and 19 more; no longer 72 whatever it holds.
struct SearchRowCase {
    const char* name;
    const char* introduction;
    // The parts add up to 10 + 22 + 19 = 51 without an introduction, 51 + 17 = 68 with one line
    // and 68 + 16 = 84 with two.
    double height;
};

class SearchRowTest : public PortraitScreensTest,
                      public ::testing::WithParamInterface<SearchRowCase> {};

TEST_P(SearchRowTest, ResultRowsAreMeasuredAndShowTheirPortraits) {
    auto search = std::make_shared<QVPublicServiceSearchViewController>();
    show(search);
    const pf::Color color = pf::Color::rgb255(120, 40, 160);
    // In the first case the introduction is present but empty, and it must add no height to the
    // row.
    auto profile = hospital("mp-pets", GetParam().introduction);
    profile->portraitUrl =
        pictures.put(std::string("search-") + GetParam().name + ".png", color, 50);
    // The key and the portrait's address are in place before the results are handed over, as the
    // rows are built from them.
    search->searchKey = "宠物";
    search->setSearchResults(std::vector<QVPublicServiceProfilePtr>{profile});
    auto& table = *search->resultsTableView;
    table.layoutIfNeeded();
    EXPECT_EQ(table.rectForRow({0, 0}).height(), GetParam().height);
    // The measuring cell shows the application's picture "searchItem".
    const auto& measuring = search->offscreenCells.at("public account list view cell");
    ASSERT_TRUE(measuring->headerImageView->image());
    EXPECT_EQ(measuring->headerImageView->image()->name(), "searchItem");
    EXPECT_EQ(measuring->headerImageView->image()->size(), (pf::Size{20, 20}));
    // The row on the screen, unlike the measuring cell, has to end up with the account's own
    // portrait, once it has been fetched.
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

using PublicServiceChatListTest = KitTest;

TEST_F(PublicServiceChatListTest, TheChatListShowsOnlyPublicServicesAndItsAddButtonOpensTheSearch) {
    core.conversations = {stored(8, "mp-cvma", 2)};
    auto list = std::make_shared<QVPublicServiceChatListViewController>();
    // The two public-service types are in place as soon as the list is made, before it has a view.
    EXPECT_EQ(list->displayConversationTypeArray(), (std::vector<uint32_t>{7, 8}));
    auto nav = std::make_shared<pf::NavigationController>(list);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return list->conversationListDataSource.size() == 1; }));
    EXPECT_EQ(list->conversationListDataSource[0]->conversationModelType,
              QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE);
    // The limit is applied in the request: the store is asked for types 7 and 8 only.
    EXPECT_THAT(core.calls("conversations|"), ::testing::Contains("conversations|7,8"));
    list->conversationListTableView->tapRow({0, 0});
    // The row is tapped before the search is opened, so a stack of one shows that the tap pushed
    // nothing.
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "a tap opens nothing";
    // Called directly in place of a tap on the button; the search must then lie on top of the
    // stack.
    list->addPublicService();
    EXPECT_TRUE(std::dynamic_pointer_cast<QVPublicServiceSearchViewController>(
        nav->viewControllers().back()));
}

}  // namespace
}  // namespace kittest
