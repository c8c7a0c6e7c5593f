// The public-service chat screen over a scripted store: how it is reached
// (the chat screen's right bar button, the account list, the profile), the
// "entry" command of every load, menu items, article rows with their sizes
// and taps, and leaving.
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"
#include "platform/foundation/application.h"
#include "platform/ui/act.h"
#include "sandbox/msgcloud/public_service_seed.h"
#include "tests/messaging/kit/public_service_fixture.h"

namespace kittest {
namespace {

// The stand-in's seeded account "中国兽医协会" with its menu, followed, as
// the store keeps it.
CAccountInfo seededAccount() {
    // The tests below spell this account's id as the literal "mp-cvma" and look for its name and
    // three menu entries, so the first seed has to keep all of them.
    auto seed = sandbox::msgcloud::SeedPublicServiceAccounts().front();
    CAccountInfo a;
    a.publicServiceId = CDataBuffer(seed.id.c_str());
    a.name = CDataBuffer(seed.name.c_str());
    a.conversationType = 8;
    // The seed's settings are parsed and extended rather than written anew, so that the menu they
    // hold survives next to the added "follow". The dereference needs a seed that has an extra.
    auto settings = nlohmann::json::parse(*seed.extra);
    settings["follow"] = true;
    a.extra = CDataBuffer(settings.dump().c_str());
    return a;
}

// Builds a received article row from a raw body: the content type's own decoder reads the JSON, so
// these tests cover decoding as well as drawing.
template <class Content>
QVMessagePtr article(const std::string& body, int64_t id) {
    auto content = std::make_shared<Content>();
    content->decodeWithData(pf::Bytes(body.begin(), body.end()));
    auto message = received(8, content, "mp-cvma");
    message->messageId = id;
    message->senderUserId = "mp-cvma";
    // The id also sets the clock, two minutes per step: id 11 gives 1'700'001'320'000 and id 12
    // gives 1'700'001'440'000. A higher id is therefore always a later message, and the send and
    // receive times agree.
    message->sentTime = message->receivedTime = 1'700'000'000'000 + id * 120'000;
    return message;
}

// Shared ground for these tests: a fixed screen size, one stored account, and helpers that read
// the navigation stack and the recorded store calls. A test that wants another account, or none,
// changes core.storedAccount before it makes its screen.
class PublicServiceChatTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Row widths follow from these bounds, so they are set before any screen exists. The
        // article tests compare exact heights and positions.
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        core.storedAccount = seededAccount();
    }
    std::shared_ptr<pf::ViewController> top() const { return nav->viewControllers().back(); }
    // The commands the screen sent, as "command data".
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        // The prefix keeps only sends to this account as type 8, so a command sent to another
        // target or under another type would be missing from the result.
        for (const auto& line : core.calls("send|mp-cvma|8|")) {
            auto at = line.find("|QV:PSCmd|");
            // Sends of other message kinds share the prefix and are skipped here.
            if (at == std::string::npos) continue;
            // The marker "|QV:PSCmd|" is 10 characters long, so the body starts right behind it
            // and runs to the next bar. A bar inside the JSON would cut it short and make the
            // parse throw.
            auto body = line.substr(at + 10);
            auto json = nlohmann::json::parse(body.substr(0, body.find('|')));
            // A missing field becomes an empty string while the space between the two stays, which
            // is why a command without data reads "entry " with a trailing blank.
            out.push_back(json.value("cmd", "") + " " + json.value("data", ""));
        }
        return out;
    }
};

// One conversation type and the screen its right bar button has to open: the profile when the flag
// is set, the conversation settings otherwise.
struct RightButtonCase {
    const char* name;
    uint64_t type;
    bool profile;
};

class RightBarButtonTest : public PublicServiceChatTest,
                           public ::testing::WithParamInterface<RightButtonCase> {};

TEST_P(RightBarButtonTest, OpensTheSettingsOrForAPublicServiceItsProfile) {
    const std::string target = GetParam().profile ? "mp-cvma" : "bob";
    // The plain chat class is used for every type, so the choice between settings and profile has
    // to come from the conversation type and not from the public-service subclass.
    auto chat = std::make_shared<QVConversationViewController>(GetParam().type, target);
    show(chat);
    auto item = chat->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(item);
    pf::act::tapBarButton(*item);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    if (GetParam().profile) {
        auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(top());
        ASSERT_TRUE(profile);
        // This flag marks a profile reached from a chat; the enter button test further down relies
        // on it to go back instead of opening another chat.
        EXPECT_TRUE(profile->fromConversation);
        ASSERT_TRUE(profile->serviceProfile());
        EXPECT_EQ(profile->serviceProfile()->name, "中国兽医协会");
        // The lookup must carry the chat's own type: for the type 7 case the recorded call ends in
        // 7, although the account in the store is of type 8.
        EXPECT_THAT(
            core.calls("stored_account|"),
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
    // The account goes before the chat is made, so no lookup by the chat or its profile can find
    // it. The profile still opens, but with no account and no sections.
    core.storedAccount.reset();
    auto chat = std::make_shared<QVConversationViewController>(8, "mp-gone");
    show(chat);
    pf::act::tapBarButton(*chat->navigationItem().rightBarButtonItem());
    auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(top());
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->serviceProfile());
    EXPECT_TRUE(profile->cellCollections().empty());
}

TEST_F(PublicServiceChatTest, AChosenAccountOfTheListOpensItsChatWithItsName) {
    core.accounts = {seededAccount()};
    auto list = std::make_shared<QVPublicServiceListViewController>();
    show(list);
    // The list fills after it is shown, so the run loop is pumped until there is a section to tap.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->allKeys.empty(); }));
    list->tableView->layoutIfNeeded();
    pf::act::tapRow(*list->tableView, {0, 0});
    auto chat = std::dynamic_pointer_cast<QVPublicServiceChatViewController>(top());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->conversationType(), 8u);
    EXPECT_EQ(chat->targetId(), "mp-cvma");
    EXPECT_EQ(chat->title(), "中国兽医协会");
    EXPECT_EQ(chat->userName, "中国兽医协会");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !commands().empty(); }));
    // ElementsAre fixes the count as well as the text: a second "entry" in the record would fail
    // here.
    EXPECT_THAT(commands(), ::testing::ElementsAre("entry ")) << "one entry per load";
}

TEST_F(PublicServiceChatTest, TheProfilesEnterButtonOpensTheChatOrGoesBackToIt) {
    auto profile = std::make_shared<QVPublicServiceProfileViewController>();
    // The profile gets its account before it is shown, and the layout pass below builds the action
    // cell whose button is pressed.
    profile->setServiceProfile(client->getPublicServiceProfile(8, "mp-cvma"));
    show(profile);
    profile->tableView->layoutIfNeeded();
    // The action is sent for touch down, the event this button answers to; the other profile and
    // popup buttons in these tests are driven the same way.
    profile->actionCell->button->sendActions(pf::kTouchDown);
    auto chat = std::dynamic_pointer_cast<QVPublicServiceChatViewController>(top());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->conversationType(), 8u);
    EXPECT_EQ(chat->targetId(), "mp-cvma");
    // Unlike the account list, which passes the name along as title, the profile opens the chat
    // with only type and id.
    EXPECT_FALSE(chat->title()) << "no title is given";

    // From the chat's own profile the button goes back to that chat.
    pf::act::tapBarButton(*chat->navigationItem().rightBarButtonItem());
    auto own = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(top());
    ASSERT_TRUE(own && own->fromConversation);
    own->tableView->layoutIfNeeded();
    // The title is checked first to be sure that the button about to be pressed is the one that
    // enters the chat.
    ASSERT_EQ(own->actionCell->button->currentTitle(),
              QVKitLocalizedString("EnterOfficialAccount"));
    own->actionCell->button->sendActions(pf::kTouchDown);
    // The pointers are compared, so an equal but newly made chat would fail. The stack goes from
    // first profile, chat, own profile back to first profile and chat, hence the size of 2.
    EXPECT_EQ(top(), chat);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(PublicServiceChatTest, UnfollowingFromTheChatsProfileGoesBackToTheStart) {
    auto start = std::make_shared<pf::ViewController>();
    // A plain screen lies at the bottom so that going back to the start can be told from going
    // back to the chat: the stack is start, chat, profile and must shrink to start alone.
    show(start);
    auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
    nav->pushViewController(chat, false);
    pf::act::tapBarButton(*chat->navigationItem().rightBarButtonItem());
    auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(top());
    ASSERT_TRUE(profile);
    profile->tableView->layoutIfNeeded();
    // The second section holds two cells for a followed account, and the second of them unfollows.
    // This depends on the "follow" setting that seededAccount() adds.
    ASSERT_EQ(profile->cellCollections()[1].size(), 2u);
    profile->cellCollections()[1][1]->button->sendActions(pf::kTouchDown);
    PublishAckListener* unfollow = nullptr;
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        // The request reaches the store later than the press, so its listener is polled for;
        // take() yields null until the call with the final 0, for unfollow, is there.
        return (unfollow = core.take<PublishAckListener>("subscribe|mp-cvma|8|0")) != nullptr;
    }));
    // The scripted store does not answer by itself. The test reports success with code 0, and only
    // then waits for the stack to shrink.
    unfollow->OnAnswer(0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return nav->viewControllers().size() == 1; },
                                    std::chrono::seconds(10), "back at the start"));
    EXPECT_EQ(top(), start);
}

TEST_F(PublicServiceChatTest, EveryLoadSendsEntryWithOrWithoutAStoredAccountAndAddsNoRow) {
    core.storedAccount.reset();
    // Two separate chats are loaded one after the other, so the command has to be sent per load
    // and not once per account or per run.
    for (int i = 0; i < 2; ++i) {
        auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
        show(chat);
        // Work queued by the load runs first; otherwise the check for no rows could pass merely
        // because nothing had happened yet.
        pf::drainMainQueue();
        EXPECT_TRUE(chat->conversationDataRepository.empty()) << "a command has no row";
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() >= 2; }));
    EXPECT_THAT(commands(), ::testing::ElementsAre("entry ", "entry "));
}

TEST_F(PublicServiceChatTest, TheMenuTakesTheInputsPlaceAndItsItemsSendTheirCommands) {
    auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
    show(chat);
    auto& bar = *chat->chatSessionInputBarControl;
    auto* menu = bar.menuContainerView();
    ASSERT_TRUE(menu) << "the public-service form of the bar";
    // One view for each top-level entry: a click item, a group and a page item, which are tapped
    // in that order below.
    ASSERT_EQ(menu->subviews().size(), 3u);
    EXPECT_TRUE(pf::act::tapText(*menu, "门诊时间"));  // a click item
    EXPECT_EQ(top(), chat) << "a click item opens nothing";

    EXPECT_TRUE(pf::act::tapText(*menu, "服务"));  // a group opens its sub-items
    auto popup = bar.publicServicePopupMenu();
    ASSERT_TRUE(popup && popup->isOpen());
    ASSERT_EQ(popup->itemViews.size(), 3u);
    // The picture is taken while the popup is open, because choosing an item next moves on to the
    // page screen.
    EXPECT_FALSE(shoot(*window, "public_service_chat_menu").empty());
    popup->itemViews[1]->sendActions(pf::kTouchDown);  // "养宠指南", a page item
    auto page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/pages/guide.html");
    // The page is taken off again so that the chat and its menu are on top for the next tap.
    // Returning to the chat is no new load: the list below still has a single "entry".
    nav->popViewController(false);
    pf::drainMainQueue();

    EXPECT_TRUE(pf::act::tapText(*menu, "官网"));
    page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/pages/home.html");
    // Four commands are expected from five steps: the load, the click item and the two pages send
    // one each, while opening the group sends none.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() >= 4; }));
    EXPECT_THAT(commands(), ::testing::ElementsAre("entry ", "CLICK m-hours",
                                                   "VIEW http://127.0.0.1/pages/guide.html",
                                                   "VIEW http://127.0.0.1/pages/home.html"));
    EXPECT_TRUE(chat->conversationDataRepository.empty()) << "commands make no rows";
}

TEST_F(PublicServiceChatTest, AnAccountWithoutAMenuKeepsThePlainInput) {
    auto seed = sandbox::msgcloud::SeedPublicServiceAccounts()[3];  // "123宠物热线", no menu
    // Guards the choice of seed by index: if the seeds were reordered, the test would stop here
    // instead of testing an account that has a menu.
    ASSERT_FALSE(nlohmann::json::parse(*seed.extra).contains("menu"));
    // Only the settings are swapped; the id and name stay those of the first account, so the chat
    // is still opened for "mp-cvma".
    core.storedAccount->extra = CDataBuffer(seed.extra->c_str());
    auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
    show(chat);
    EXPECT_FALSE(chat->chatSessionInputBarControl->menuContainerView());
    EXPECT_TRUE(chat->inputTextView);
}

TEST_F(PublicServiceChatTest, BackLeavesTheChat) {
    show(std::make_shared<pf::ViewController>());
    auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
    // The chat is pushed on top of another screen, since leaving needs something to go back to.
    nav->pushViewController(chat, false);
    pf::drainMainQueue();
    chat->leftBarButtonItemPressed();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(PublicServiceChatTest, ArticlesAreRowsOfTheirOwnSizeThatOpenTheTappedArticle) {
    auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
    show(chat);
    auto one = article<QVPublicServiceRichContentMessage>(
        sandbox::msgcloud::SeedSingleArticleBody("http://127.0.0.1"), 11);
    auto many = article<QVPublicServiceMultiRichContentMessage>(
        sandbox::msgcloud::SeedMultiArticleBody("http://127.0.0.1"), 12);
    // The messages are appended to the screen directly, without passing through the store, so row
    // 0 is the single article and row 1 the one with several.
    chat->appendAndDisplayMessage(one);
    chat->appendAndDisplayMessage(many);
    auto& cv = *chat->conversationMessageCollectionView;
    cv.layoutIfNeeded();
    ASSERT_EQ(cv.numberOfItemsInSection(0), 2);
    const double W = cv.frame().width();
    auto first = chat->conversationDataRepository[0];
    // The height of a single article depends on its content and the row width, so it is asked of
    // the cell class; the 30 on top is the time line. The several-article row below is a fixed 305
    // plus the same 30.
    EXPECT_DOUBLE_EQ(cv.frameForItem({0, 0}).height(),
                     QVPublicServiceImgTxtMsgCell::getCellHeight(*first, W) + 30)
        << "with its time line";
    EXPECT_DOUBLE_EQ(cv.frameForItem({0, 1}).height(), 305 + 30);

    // Each row is scrolled into view before it is drawn or asked for, as a collection view gives
    // cells only for rows on display.
    cv.scrollToItem({0, 0}, pf::CollectionViewScrollPosition::Top, false);
    EXPECT_FALSE(shoot(*window, "public_service_chat_single_article").empty());
    cv.scrollToItem({0, 1}, pf::CollectionViewScrollPosition::Bottom, false);
    EXPECT_FALSE(shoot(*window, "public_service_chat_multi_article").empty());
    cv.scrollToItem({0, 0}, pf::CollectionViewScrollPosition::Top, false);

    auto single = std::dynamic_pointer_cast<QVPublicServiceImgTxtMsgCell>(cv.cellForItem({0, 0}));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->container->frame().x(), 24);
    // The content starts at 30, right beneath the time line, which matches the 30 added to the
    // row's height.
    EXPECT_EQ(single->baseContentView().frame().y(), 30);
    pf::act::tap(*single->container);
    auto page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/articles/vaccine.html");
    nav->popViewController(false);

    cv.scrollToItem({0, 1}, pf::CollectionViewScrollPosition::Bottom, false);
    auto multi = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCell>(cv.cellForItem({0, 1}));
    ASSERT_TRUE(multi);
    // The articles sit in a table nested in the cell, which needs its own layout pass before a row
    // can be tapped. Row 2 is the third article and so opens a3.html.
    multi->tableView->layoutIfNeeded();
    pf::act::tapRow(*multi->tableView, {0, 2});
    page = std::dynamic_pointer_cast<QVPublicServiceWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/articles/a3.html");
}

// An article's link and a profile's link are opened as every link is: a page
// (one without a scheme too) in the page screen, a number by the system, and
// what nothing opens not at all.
TEST_F(PublicServiceChatTest, ArticleAndProfileLinksOpenAsEveryLinkDoes) {
    auto chat = std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma");
    show(chat);
    auto profile = std::make_shared<QVPublicServiceProfileViewController>();
    // Pairs each screen with its own way of opening a link, so one loop puts both through the same
    // addresses.
    const std::vector<
        std::pair<std::shared_ptr<pf::ViewController>, std::function<void(const std::string&)>>>
        taps = {
            {chat,
             [&](const std::string& url) {
                 chat->didTapUrlInPublicServiceMessageCell(url, nullptr);
             }},
            {profile, [&](const std::string& url) { profile->gotoUrl(url); }},
        };
    auto pageShown = [&] {
        return std::dynamic_pointer_cast<QVPublicServiceWebViewController>(top());
    };
    for (const auto& [where, tap] : taps) {
        // Each round starts from the chat alone. In the second round this also removes the page
        // opened at the end of the first, which would otherwise make the check for no page fail.
        nav->popToViewController(chat.get(), false);
        if (where != chat) nav->pushViewController(where, false);
        pf::drainMainQueue();
        // Neither of these two may show a page. The number goes to the system once per round, and
        // the unknown scheme leaves no trace, so the final list holds the number exactly twice.
        tap("tel:4008001234");
        tap("bridge://article/7");
        EXPECT_FALSE(pageShown());
        tap("127.0.0.1/articles/a3.html");
        ASSERT_TRUE(pageShown());
        EXPECT_EQ(pageShown()->url, "http://127.0.0.1/articles/a3.html");
    }
    EXPECT_THAT(pf::Application::shared().openedURLs(),
                ::testing::ElementsAre("tel:4008001234", "tel:4008001234"));
}

// Articles are rows of their own kind in every chat; only an account's own
// chat takes their taps.
struct ArticleChatCase {
    const char* name;
    bool publicServiceChat;
};

class ArticleRowsInAnyChat : public PublicServiceChatTest,
                             public ::testing::WithParamInterface<ArticleChatCase> {};

TEST_P(ArticleRowsInAnyChat, AreSizedAndDrawnAsArticles) {
    // Narrower than the fixture's 375 and set before the chat is made. The several-article row is
    // still 305 high here, so its height does not follow the width.
    pf::Screen::setBounds(pf::Rect(0, 0, 320, 568));
    std::shared_ptr<QVConversationViewController> chat =
        GetParam().publicServiceChat
            ? std::make_shared<QVPublicServiceChatViewController>(8, "mp-cvma")
            : std::make_shared<QVConversationViewController>(8, "mp-cvma");
    show(chat);
    chat->appendAndDisplayMessage(article<QVPublicServiceMultiRichContentMessage>(
        sandbox::msgcloud::SeedMultiArticleBody("http://127.0.0.1"), 12));
    chat->appendAndDisplayMessage(article<QVPublicServiceRichContentMessage>(
        sandbox::msgcloud::SeedSingleArticleBody("http://127.0.0.1"), 13));
    auto& cv = *chat->conversationMessageCollectionView;
    cv.layoutIfNeeded();
    ASSERT_EQ(cv.frame().width(), 320);
    auto model = chat->conversationDataRepository.at(0);
    for (bool time : {false, true}) {
        // The flag is switched by hand and the size asked of the chat directly, so both results
        // are seen for one message: 305 without the time line, 335 with it. The loop ends with the
        // flag on.
        model->isDisplayMessageTime = time;
        auto size = chat->collectionViewSizeForItem(cv, *chat->customFlowLayout, {0, 0});
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, (pf::Size{320, time ? 335.0 : 305.0}));
    }
    cv.scrollToItem({0, 0}, pf::CollectionViewScrollPosition::Top, false);
    auto many = std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCell>(cv.cellForItem({0, 0}));
    // The cast gives null if the chat has no cell class registered for this message kind, and so
    // tells an article row from a fallback one.
    ASSERT_TRUE(many) << "an article row, not an unknown one";
    EXPECT_EQ(many->tableView->numberOfRows(0), 3);
    cv.scrollToItem({0, 1}, pf::CollectionViewScrollPosition::Bottom, false);
    auto one = std::dynamic_pointer_cast<QVPublicServiceImgTxtMsgCell>(cv.cellForItem({0, 1}));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->titleLabel->text().empty(), false);
    // The delegate is a weak reference and counts as expired if never set. That is how a cell in a
    // plain chat looks, and why the tap below does nothing there.
    EXPECT_EQ(!one->publicServiceDelegate.expired(), GetParam().publicServiceChat);
    EXPECT_EQ(!many->publicServiceDelegate.expired(), GetParam().publicServiceChat);
    pf::act::tap(*one->container);
    // Both sides are booleans: in the public-service chat the top screen must have changed, in the
    // plain chat it must still be the chat itself.
    EXPECT_EQ(top() != chat, GetParam().publicServiceChat) << "a tap opens the page there only";
}

INSTANTIATE_TEST_SUITE_P(Screens, ArticleRowsInAnyChat,
                         ::testing::Values(ArticleChatCase{"PlainChat", false},
                                           ArticleChatCase{"PublicServiceChat", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kittest
