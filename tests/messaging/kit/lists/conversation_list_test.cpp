// The conversation list over a scripted store: loading and folding, the
// row cells and their badges, live updates (one reload for a burst, rows
// moving to the top of the unpinned ones), the network bar and swiping rows
// away.
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/ui/act.h"

#include <thread>
#include "tests/messaging/kit/lists/list_fixture.h"
#include "tests/messaging/kit/portrait_server.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

// The first list names the conversation types shown and the second the types folded into one row;
// it is empty here, so private (1) and group (3) conversations each keep a row of their own.
std::shared_ptr<CountingList> privateAndGroups() {
    return std::make_shared<CountingList>(std::vector<uint32_t>{1, 3}, std::vector<uint32_t>{});
}

TEST(ConversationModel, CopiesTheConversationButNotItsReceivedStatusOrRawContent) {
    auto conversation = QVConversation::conversationWithRecord(stored(6, "sys", 4, true, "x"));
    // Both fields get values that differ from what a fresh model holds, so a copy by mistake would
    // show up in the two checks on 0 and on the empty object below.
    conversation->receivedStatus = 3;
    conversation->jsonDict = nlohmann::json{{"k", 1}};
    auto model = QVConversationModel::init(1, conversation, std::string("ext"));
    EXPECT_EQ(model->targetId, "sys");
    EXPECT_EQ(model->unreadMessageCount, 4);
    EXPECT_TRUE(model->isTop);
    EXPECT_EQ(model->receivedStatus, 0u);
    EXPECT_EQ(model->jsonDict, nlohmann::json::object());
    // The cast must name the exact type stored: any_cast throws for another one, which is why the
    // extension is passed above as a std::string and not as a plain literal.
    EXPECT_EQ(std::any_cast<std::string>(model->extend), "ext");
    // A null conversation is accepted and gives a model with an empty target.
    EXPECT_EQ(QVConversationModel::init(2, nullptr, {})->targetId, "");
}

TEST(ConversationModel, KindOfARowByConversationTypeAndLatestContent) {
    auto system = QVConversation::conversationWithRecord(stored(6, "sys"));
    // The record from stored() carries a text message, so a type 6 conversation begins as an
    // ordinary row; only its latest content is changed in the next steps.
    EXPECT_EQ(QVConversationModel::kindForLoad(system), QV_CONVERSATION_MODEL_TYPE_NORMAL);
    system->lastestMessage = std::make_shared<QVContactNotificationMessage>();
    EXPECT_EQ(QVConversationModel::kindForLoad(system), QV_CONVERSATION_MODEL_TYPE_CUSTOMIZATION);
    // The kind depends on the exact class of the content. A class derived from the contact
    // notification falls back to the normal kind, so a test by dynamic_cast in the model would
    // break this expectation.
    struct ContactNoticeOfMyOwn : QVContactNotificationMessage {};
    system->lastestMessage = std::make_shared<ContactNoticeOfMyOwn>();
    EXPECT_EQ(QVConversationModel::kindForLoad(system), QV_CONVERSATION_MODEL_TYPE_NORMAL);
    EXPECT_EQ(
        QVConversationModel::kindForLoad(QVConversation::conversationWithRecord(stored(7, "p"))),
        QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE);
    // On receipt the kind is chosen from the type number alone, without a look at the content: 8
    // gives a public service row, and 6 a normal one even where kindForLoad could answer
    // customization.
    EXPECT_EQ(QVConversationModel::kindForReceipt(8), QV_CONVERSATION_MODEL_TYPE_PUBLIC_SERVICE);
    EXPECT_EQ(QVConversationModel::kindForReceipt(6), QV_CONVERSATION_MODEL_TYPE_NORMAL);
}

// The count is signed because negative numbers are tried too; an empty text stands for a badge
// that must also be hidden.
struct BadgeCase {
    const char* name;
    int64_t count;
    const char* text;
};

class BadgeTest : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(BadgeTest, ShowsTheCountUpTo99AndDotsAbove) {
    QVMessageBubbleTipView badge;
    // The badge first shows 7, so the zero and negative cases prove that an earlier number is
    // cleared and the view hidden, and not just that a new badge starts out empty.
    badge.setBubbleTipNumber(7);
    badge.setBubbleTipNumber(GetParam().count);
    EXPECT_EQ(badge.text(), GetParam().text);
    EXPECT_EQ(badge.isHidden(), std::string(GetParam().text).empty());
}

// 99 and 100 sit on either side of the limit: 99 is still written out, while 100 turns into three
// middle dots, as does anything larger.
INSTANTIATE_TEST_SUITE_P(Counts, BadgeTest,
                         ::testing::Values(BadgeCase{"Zero", 0, ""}, BadgeCase{"Negative", -2, ""},
                                           BadgeCase{"One", 1, "1"},
                                           BadgeCase{"NinetyNine", 99, "99"},
                                           BadgeCase{"Hundred", 100, "\u00B7\u00B7\u00B7"},
                                           BadgeCase{"Many", 12345, "\u00B7\u00B7\u00B7"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows B (private, pinned), A (group, 2 unread), C (group, 3 unread) with
// groups folded: B, then A as the group row with 5 unread, pinned when C is.
class FoldingTest : public ListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FoldingTest, ACollectionTypeBecomesOneRowAtItsFirstPlace) {
    const bool cPinned = GetParam();
    // A is never pinned itself, so when the parameter is true the pin on the folded row can only
    // come from C, which has no row of its own any more.
    core.conversations = {stored(1, "B", 0, true), stored(3, "A", 2), stored(3, "C", 3, cPinned)};
    show(std::make_shared<CountingList>(std::vector<uint32_t>{1, 3}, std::vector<uint32_t>{3}));
    // The folded row keeps the target of the first group met, A, and stands where A stood. This is
    // asserted, not just expected, because the next line indexes row 1.
    ASSERT_THAT(targets(), ElementsAre("B", "A"));
    const auto& folded = list->conversationListDataSource[1];
    EXPECT_EQ(folded->conversationModelType, QV_CONVERSATION_MODEL_TYPE_COLLECTION);
    // The unread counts of both groups are added up: 2 from A and 3 from C.
    EXPECT_EQ(folded->unreadMessageCount, 5);
    EXPECT_EQ(folded->isTop, cPinned);
    auto row = cell(1);
    ASSERT_TRUE(row);
    // A folded row is titled after its kind in the kit's language, not after the group whose
    // target it carries.
    EXPECT_EQ(row->conversationTitle->text(),
              QVKitLocalizedString("conversation_group_collection_title"));
    EXPECT_EQ(row->bubbleTipView->text(), "5");
}

INSTANTIATE_TEST_SUITE_P(Pins, FoldingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CPinned" : "NonePinned"; });

TEST_F(ListTest, RowsShowNameDigestDraftTimeAndBadge) {
    users->add("carol", "Carol");
    users->add("dave", "Dave");
    // Status 0 means connected. It is set before the list is shown so that no network bar takes up
    // height above the rows, which the header check near the end relies on.
    client->setConnectionStatus(0);
    auto drafted = stored(1, "carol", 0);
    // The record still has its stored message "hello"; the draft must win over it in the row's
    // content label.
    drafted.draft = CDataBuffer("half a sentence");
    core.conversations = {stored(1, "bob", 3, true, "Is Rex eating again?"), drafted,
                          stored(1, "dave", 120, false, "thanks")};
    show(privateAndGroups());
    auto bob = cell(0);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->conversationTitle->text(), "Bob");
    // The row writes the name it resolved into the model as well, so code that reads the data
    // source after display finds the same title.
    EXPECT_EQ(list->conversationListDataSource[0]->conversationTitle, "Bob")
        << "the title is copied back";
    EXPECT_EQ(bob->messageContentLabel->text(), "Is Rex eating again?");
    // Grey is the colour of an ordinary digest; the drafted row below must switch the same label
    // to red.
    EXPECT_EQ(bob->messageContentLabel->textColor(), pf::Color::rgb255(140, 140, 140));
    EXPECT_EQ(bob->bubbleTipView->text(), "3");
    EXPECT_FALSE(bob->messageCreatedTimeLabel->text().empty());
    // Only bob's conversation is pinned, and pinned rows take the list's own background colour for
    // the top.
    EXPECT_EQ(bob->contentView().backgroundColor(), list->topCellBackgroundColor);
    auto carol = cell(1);
    EXPECT_EQ(carol->messageContentLabel->text(), QVKitLocalizedString("Draft"));
    EXPECT_EQ(carol->messageContentLabel->textColor(), pf::Color::rgb255(204, 33, 33));
    // No unread messages means that the badge is hidden, even though the row has a draft to show.
    EXPECT_TRUE(carol->bubbleTipView->isHidden());
    // 120 unread is past the limit of 99, so the row shows the dots and not the number.
    EXPECT_EQ(cell(2)->bubbleTipView->text(), "\u00B7\u00B7\u00B7");
    EXPECT_EQ(list->conversationListTableView->rectForHeader(0).height(), 0) << "connected: no bar";
    EXPECT_FALSE(shoot(*window, "conversation_list").empty());
}

TEST_F(ListTest, GroupAndDiscussionRowsShowTheirOwnPortraitsUntilTheRealOnesCome) {
    core.conversations = {stored(3, "vets", 2, false, "surgery at 3"),
                          stored(2, "case-12", 0, false, "x-ray attached")};
    show(std::make_shared<CountingList>(std::vector<uint32_t>{2, 3}, std::vector<uint32_t>{}));
    // The names stand in the order of the conversations above, group first and then discussion,
    // because the loop uses one index for both. The order of the types given to the list does not
    // matter here.
    const std::vector<std::string> placeholders{"default_group_portrait",
                                                "default_discussion_portrait"};
    for (int row = 0; row < 2; ++row) {
        auto image = cell(row)->headerImageView->image();
        ASSERT_TRUE(image) << placeholders[static_cast<size_t>(row)] << " is in the kit's bundle";
        auto expected =
            QVKitUtility::imageNamed(placeholders[static_cast<size_t>(row)], kQVKitBundle);
        ASSERT_TRUE(expected);
        // One pixel and the size tell the two placeholders apart from each other without comparing
        // whole pictures.
        EXPECT_EQ(image->pixelAt(23, 23), expected->pixelAt(23, 23));
        EXPECT_EQ(image->size(), expected->size());
    }
    EXPECT_FALSE(shoot(*window, "conversation_list_groups").empty());
}

// Each kind of row fetches its portrait from its address, with the kind's
// placeholder until the picture is there.
TEST_F(ListTest, RowsFetchTheirPortraitsShowingThePlaceholderMeanwhile) {
    PortraitServer pictures;
    struct Row {
        const char* name;
        const char* placeholder;
        pf::Color color;
    };
    // Each entry describes the row at the same index, so this order must match the order of the
    // conversations given to the store below.
    const Row rows[] = {{"bob", "default_portrait_msg", pf::Color::rgb255(200, 60, 60)},
                        {"vets", "default_group_portrait", pf::Color::rgb255(60, 160, 60)}};
    users->users["bob"] =
        QVUserInfo::initWithUserId("bob", "Bob", pictures.put("bob.png", rows[0].color));
    groups->groups["vets"] =
        QVGroup::initWithGroupId("vets", "兽医群", pictures.put("vets.png", rows[1].color));
    // The server holds its answers from before the list appears. Without this a quick answer could
    // replace the placeholder before the loop below compares it.
    pictures.hold(true);
    core.conversations = {stored(1, "bob", 1, false, "Is Rex eating again?"),
                          stored(3, "vets", 0, false, "surgery at 3")};
    show(privateAndGroups());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].name);
        auto placeholder = QVKitUtility::imageNamed(rows[i].placeholder, kQVKitBundle);
        ASSERT_TRUE(placeholder);
        auto shown = cell(i)->headerImageView->image();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->pixels(), placeholder->pixels()) << "while the picture is on its way";
    }
    // Now the pictures may arrive. They come asynchronously, so the test pumps the main queue
    // until both rows show their colour, and asks for the cells anew on each try.
    pictures.hold(false);
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return showsColor(cell(0)->headerImageView->image(), rows[0].color) &&
               showsColor(cell(1)->headerImageView->image(), rows[1].color);
    }));
    EXPECT_FALSE(shoot(*window, "conversation_list_portraits").empty());
}

// Folded rows show their kind's own picture from the kit's bundle.
TEST_F(ListTest, CollectionRowsShowTheirKindsPicture) {
    // The discussion's message is 100,000 ms, or 100 seconds, later than the default time of the
    // group's, so the two rows do not tie on time.
    core.conversations = {stored(2, "case-12", 0, false, "x-ray attached", 1'700'000'100'000),
                          stored(3, "vets", 0, false, "surgery at 3")};
    show(std::make_shared<CountingList>(std::vector<uint32_t>{2, 3}, std::vector<uint32_t>{2, 3}));
    // The expected picture is looked up by the title the row shows, so the check holds whichever
    // of the two folded rows comes first.
    const std::map<std::string, std::string> pictures = {
        {QVKitLocalizedString("conversation_discussion_collection_title"),
         "default_discussion_collection_portrait"},
        {QVKitLocalizedString("conversation_group_collection_title"),
         "default_collection_portrait"}};
    for (int row = 0; row < 2; ++row) {
        auto shown = cell(row)->headerImageView->image();
        auto it = pictures.find(cell(row)->conversationTitle->text());
        ASSERT_NE(it, pictures.end()) << cell(row)->conversationTitle->text();
        auto expected = QVKitUtility::imageNamed(it->second, kQVKitBundle);
        ASSERT_TRUE(expected) << it->second << " is in the kit's bundle";
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->pixels(), expected->pixels()) << it->second;
    }
}

// A row reused before its portrait came never shows the earlier one's.
TEST_F(ListTest, AReusedRowNeverShowsTheEarlierRowsPortrait) {
    PortraitServer pictures;
    const pf::Color bobColor = pf::Color::rgb255(200, 60, 60);
    // The address doubles as the key under which the image cache is asked for the picture further
    // down.
    std::string bobPicture = pictures.put("bob-reused.png", bobColor);
    users->users["bob"] = QVUserInfo::initWithUserId("bob", "Bob", bobPicture);
    users->add("carol", "Carol");
    // With no portrait address Carol's row has to rest on the placeholder, so a late picture of
    // Bob's could not be hidden by one of her own.
    users->users["carol"]->portraitUri = std::nullopt;
    // Bob's picture is kept back so that its request is still open when the row is handed to
    // Carol.
    pictures.hold(true);
    QVConversationCell row(kQVConversationListCellReuseIdentifier);
    auto model = [](const char* target) {
        return QVConversationModel::init(QV_CONVERSATION_MODEL_TYPE_NORMAL,
                                         QVConversation::conversationWithRecord(stored(1, target)),
                                         {});
    };
    row.setDataModel(model("bob"));
    row.setDataModel(model("carol"));
    pictures.hold(false);
    // Waiting for the picture to reach the memory cache proves that the late answer did arrive;
    // otherwise the test could pass merely because nothing had come yet.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return pf::ImageCache::shared().memoryImage(bobPicture) != nullptr; }));
    // Anything the arrival queued for the row runs here, before the row is looked at.
    pf::drainMainQueue();
    EXPECT_EQ(row.conversationTitle->text(), "Carol");
    auto shown = row.headerImageView->image();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixels(),
              QVKitUtility::imageNamed("default_portrait_msg", kQVKitBundle)->pixels());
}

// The data source answers on a thread of its own; the row's labels change
// on the main queue, never there.
TEST_F(ListTest, ALoaderAnswerChangesTheRowOnTheMainQueueOnly) {
    users->add("dave", "Dave");
    // Answers are held until the test gives them, so the row is first seen without a name.
    users->holdAnswers = true;
    core.conversations = {stored(1, "dave", 0, false, "thanks")};
    show(privateAndGroups());
    auto dave = cell(0);
    ASSERT_TRUE(dave);
    ASSERT_EQ(dave->conversationTitle->text(), "");
    // The join makes sure the answer has been given in full before the next check. The main queue
    // is not drained in between, so a changed title there could only have been set from the other
    // thread.
    std::thread([&] { users->answer("dave"); }).join();
    EXPECT_EQ(dave->conversationTitle->text(), "") << "nothing changed on the data source's thread";
    pf::drainMainQueue();
    EXPECT_EQ(dave->conversationTitle->text(), "Dave");
    EXPECT_EQ(dave->messageContentLabel->text(), "thanks");
}

TEST_F(ListTest, ABurstOfMessagesGivesOneReloadAndNoRowByRowUpdate) {
    core.conversations = {stored(1, "bob", 1)};
    show(privateAndGroups());
    // Calls made by the first load are dropped, so the check further down covers the burst alone.
    core.clearCalls();
    // The second argument is the number of messages still to come: it runs from 99 down to 0,
    // which makes 100 messages and ends the burst with 0.
    for (int left = 99; left >= 0; --left) kit().onReceived(text(1, "burst"), left, {});
    // One load came from show(), so a total of two means exactly one reload for the whole burst.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return list->loads == 2; }, std::chrono::seconds(10),
                                    "the reload after the burst"));
    // Work that is still queued gets its chance to run before the count is checked again; a second
    // reload would turn the 2 into a 3.
    settle();
    EXPECT_EQ(list->loads, 2);
    EXPECT_TRUE(core.calls("conversation|").empty()) << "no row was looked up on its own";
    EXPECT_FALSE(list->needRefreshAfterAllMessageReceived);
}

TEST_F(ListTest, AChangedRowMovesToTheTopOfTheUnpinnedRows) {
    core.conversations = {stored(1, "p1", 0, true), stored(1, "p2", 0, true), stored(1, "x"),
                          stored(1, "y")};
    show(privateAndGroups());
    auto receive = [&](const std::string& target, bool top, const std::string& words) {
        // The store's answer for this one conversation is set before the message is delivered,
        // because the list looks the row up on receipt. With 0 messages left each call counts as a
        // single message, not as part of a burst.
        core.conversation = stored(1, target, 1, top, words);
        kit().onReceived(text(1, words, target), 0, {});
        pf::drainMainQueue();
    };
    // The two pinned rows hold places 0 and 1, so the first place open to an unpinned row is 2 and
    // y goes there, ahead of x.
    receive("y", false, "news");
    EXPECT_THAT(targets(), ElementsAre("p1", "p2", "y", "x"));
    EXPECT_EQ(cell(2)->messageContentLabel->text(), "news");
    receive("y", false, "more");
    EXPECT_THAT(targets(), ElementsAre("p1", "p2", "y", "x")) << "already in place";
    // A pinned row moves above the other pinned rows, to place 0, and leaves the unpinned ones as
    // they were.
    receive("p2", true, "pinned news");
    EXPECT_THAT(targets(), ElementsAre("p2", "p1", "y", "x"));
    // A conversation that had no row yet is inserted at the same place, 2, as one that moves up.
    receive("new", false, "hello");
    EXPECT_THAT(targets(), ElementsAre("p2", "p1", "new", "y", "x"));
    // The table must agree with the data source after moves and inserts: two pinned and three
    // unpinned rows.
    EXPECT_EQ(list->conversationListTableView->numberOfRows(0), 5);
    EXPECT_EQ(list->loads, 1) << "single messages need no reload";
    // Each of the four messages asked for new unread counts, including the one that moved nothing.
    EXPECT_EQ(list->unreadNotices, 4);
}

TEST_F(ListTest, AGroupMessageUpdatesTheCollectionRowWithTheTypesTotal) {
    core.conversations = {stored(3, "g1", 2), stored(3, "g2", 3)};
    show(std::make_shared<CountingList>(std::vector<uint32_t>{3}, std::vector<uint32_t>{3}));
    ASSERT_THAT(targets(), ElementsAre("g1"));
    // Both answers of the store are renewed: the single conversation for the row, and the full
    // list for the type's total. The latter gives 2 + 4 = 6, whereas g2 on its own has only 4.
    core.conversations = {stored(3, "g1", 2), stored(3, "g2", 4, false, "group news")};
    core.conversation = core.conversations[1];
    kit().onReceived(text(3, "group news", "g2"), 0, {});
    pf::drainMainQueue();
    ASSERT_EQ(list->conversationListDataSource.size(), 1u);
    const auto& row = list->conversationListDataSource[0];
    EXPECT_EQ(row->conversationModelType, QV_CONVERSATION_MODEL_TYPE_COLLECTION);
    // The row takes over the target of the group that got the message, and stays a collection row
    // in the same place.
    EXPECT_EQ(row->targetId, "g2");
    EXPECT_EQ(row->unreadMessageCount, 6);
    EXPECT_EQ(cell(0)->bubbleTipView->text(), "6");
}

TEST_F(ListTest, AContentThatIsNotStoredChangesNoRowButCountsAreAskedFor) {
    core.conversations = {stored(1, "bob")};
    show(privateAndGroups());
    // The handshake content is of a kind that is not stored, so there is nothing new to read for a
    // row, although the message arrives by the same path as a text.
    kit().onReceived(received(1, std::make_shared<QVHandShakeMessage>()), 0, {});
    pf::drainMainQueue();
    EXPECT_THAT(targets(), ElementsAre("bob"));
    // The bar in the name keeps single lookups apart from "conversations|", the call that reads
    // the whole list.
    EXPECT_TRUE(core.calls("conversation|").empty());
    EXPECT_EQ(list->unreadNotices, 1);
}

TEST_F(ListTest, OffDisplayOnlyTheLastMessageOfABurstIsNoticed) {
    core.conversations = {stored(1, "bob")};
    show(privateAndGroups());
    // Called by hand to put the list off display; the window stays, so the controller goes on
    // hearing of messages.
    list->viewWillDisappear(false);
    // Five messages with 4 down to 0 left: only the one with none left gives a notice, and the
    // loads stay at the single one from show().
    for (int left = 4; left >= 0; --left) kit().onReceived(text(1, "away"), left, {});
    pf::drainMainQueue();
    EXPECT_EQ(list->unreadNotices, 1);
    EXPECT_EQ(list->loads, 1);
}

// The flag says whether the bar is expected at that status.
struct BarCase {
    const char* name;
    int32_t status;
    bool shown;
};

class NetworkBarTest : public ListTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(NetworkBarTest, TheBarFollowsTheConnectionStatus) {
    core.conversations = {stored(1, "bob")};
    show(privateAndGroups());
    // The client's status and the event carry the same value, so the list sees one state whether
    // it reads the event or asks the client.
    client->setConnectionStatus(GetParam().status);
    kit().onConnectionStatusChanged(GetParam().status);
    pf::drainMainQueue();
    auto& table = *list->conversationListTableView;
    table.layoutIfNeeded();
    EXPECT_EQ(table.rectForHeader(0).height(), GetParam().shown ? 40 : 0);
    // The bar's view exists in either case; it is attached to a parent only while the bar is
    // shown.
    EXPECT_EQ(list->networkIndicatorView->superview() != nullptr, GetParam().shown);
    if (GetParam().status == 11) {
        EXPECT_FALSE(shoot(*window, "conversation_list_offline").empty());
    }
}

// Status 12, signed out, gives no bar although there is no connection, so the bar cannot be
// decided by "anything but 0".
INSTANTIATE_TEST_SUITE_P(Statuses, NetworkBarTest,
                         ::testing::Values(BarCase{"NetworkUnavailable", 1, true},
                                           BarCase{"Unconnected", 11, true},
                                           BarCase{"Lost", -1, true},
                                           BarCase{"Connected", 0, false},
                                           BarCase{"SignedOut", 12, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ConnectingLeavesTheBarAsItWasAndHidingItNeedsAnotherStatus) {
    core.conversations = {stored(1, "bob")};
    show(privateAndGroups());
    list->isShowNetworkIndicatorView = true;
    client->setConnectionStatus(11);
    kit().onConnectionStatusChanged(11);
    pf::drainMainQueue();
    // Status 10 is the connecting state. It comes after 11 has raised the bar, and must neither
    // hide it nor clear the flag.
    client->setConnectionStatus(10);
    kit().onConnectionStatusChanged(10);
    pf::drainMainQueue();
    EXPECT_TRUE(list->isDisplayNetworkIndicatorView);
    // With the switch off, a reload asks for the header again and gets no height, even though the
    // last status had left the bar's flag set.
    list->isShowNetworkIndicatorView = false;
    list->conversationListTableView->reloadData();
    list->conversationListTableView->layoutIfNeeded();
    EXPECT_EQ(list->conversationListTableView->rectForHeader(0).height(), 0);
}

TEST_F(ListTest, SwipingARowAwayRemovesItUnlessTheStoreRefuses) {
    core.conversations = {stored(1, "bob"), stored(1, "carol")};
    show(privateAndGroups());
    auto& table = *list->conversationListTableView;
    table.layoutIfNeeded();

    // A result of 0 makes the store refuse, and 1 makes it accept. The refusal comes first, so the
    // same row can be swiped again.
    core.storeResult = 0;
    ASSERT_TRUE(table.swipeRow({0, 1}));
    table.pressDeleteConfirmation({0, 1});
    EXPECT_THAT(targets(), ElementsAre("bob", "carol")) << "the store kept it";
    EXPECT_TRUE(list->deleted.empty());

    core.storeResult = 1;
    ASSERT_TRUE(table.swipeRow({0, 1}));
    table.pressDeleteConfirmation({0, 1});
    EXPECT_THAT(targets(), ElementsAre("bob"));
    // Both attempts reached the store, the refused one too; the list acts on the answer and does
    // not remove the row ahead of it.
    EXPECT_THAT(core.calls("remove_conversation|"),
                ElementsAre("remove_conversation|carol|1", "remove_conversation|carol|1"));
    ASSERT_TRUE(table.swipeRow({0, 0}));
    table.pressDeleteConfirmation({0, 0});
    // The hook hears only of rows that really went, in the order they went.
    EXPECT_THAT(list->deleted, ElementsAre("carol", "bob"));
    EXPECT_TRUE(list->emptyConversationView) << "the empty picture shows";
    // One notice for each of the two removals, and none for the refused attempt.
    EXPECT_EQ(list->unreadNotices, 2);
}

TEST_F(ListTest, SignedOutShowsTheEmptyPictureAndAskesTheStoreNothing) {
    core.conversations = {stored(1, "bob")};
    // Set before the list is shown, so the very first load already finds the user signed out. That
    // load still passes through the reload hook with no rows, which is what show() waits for.
    client->setConnectionStatus(12);
    show(privateAndGroups());
    EXPECT_TRUE(targets().empty());
    EXPECT_TRUE(list->emptyConversationView);
    EXPECT_TRUE(core.calls("conversations|").empty());
}

}  // namespace
}  // namespace kittest
