// Local store operations: argument checks, record conversion, the clear
// notification and the watch-kit notices.
#include "tests/messaging/lib/client/client_support.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Registers the text message type for every test, as the records built below carry "QV:TxtMsg"
// content.
class LocalDataTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        client->registerMessageType(QVTextMessage::contentClass());
        // Must come last: several tests compare the whole log, and calls logged during set-up
        // would otherwise appear in it.
        core.clearCalls();
    }
};

// storeResult keeps its default of 1 here, so the refusals can't come from the store. The two
// checks at the end prove that the client stopped before both the store and the watch-kit notices.
TEST_F(LocalDataTest, BadArgumentsNeverReachTheStore) {
    const std::vector<uint32_t> none;
    // Type 1 is accepted in other tests, so it is the list that is refused here, not its entries.
    const std::vector<uint32_t> tooMany(301, 1);
    EXPECT_EQ(client->getConversationList(none), std::nullopt);
    EXPECT_EQ(client->getConversationList(tooMany), std::nullopt);
    EXPECT_EQ(client->getConversation(1, ""), nullptr);
    EXPECT_FALSE(client->removeConversation(1, ""));
    EXPECT_FALSE(client->setConversationToTop(1, "", true));
    // The scripted unread count is 0 too, so this value alone wouldn't show a refusal; the empty
    // call log at the end does.
    EXPECT_EQ(client->getUnreadCount(1, ""), 0);
    EXPECT_EQ(client->getUnreadCount(none), 0);
    EXPECT_EQ(client->getLatestMessages(1, "", 10), std::nullopt);
    EXPECT_EQ(client->getLatestMessages(1, "u2", 0), std::nullopt);
    // -2 is refused, while -1 is a valid start meaning the latest messages. The next line uses -1
    // so that only its count of 0 is at fault.
    EXPECT_EQ(client->getHistoryMessages(1, "u2", -2, 10), std::nullopt);
    EXPECT_EQ(client->getHistoryMessages(1, "u2", -1, 0), std::nullopt);
    EXPECT_FALSE(client->deleteMessages({}));
    EXPECT_FALSE(client->clearMessages(1, ""));
    EXPECT_FALSE(client->clearMessagesUnreadStatus(1, ""));
    EXPECT_FALSE(client->clearConversations(none));
    EXPECT_FALSE(client->setMessageExtra(0, std::string("x")));
    EXPECT_FALSE(client->setMessageExtra(5, std::string()));
    EXPECT_FALSE(client->setMessageExtra(5, std::nullopt));
    EXPECT_FALSE(client->setMessageReceivedStatus(-1, 1));
    EXPECT_FALSE(client->setMessageSentStatus(0, 30));
    EXPECT_EQ(client->getTextMessageDraft(1, ""), std::nullopt);
    EXPECT_FALSE(client->saveTextMessageDraft(1, "", std::string("x")));
    EXPECT_FALSE(client->clearTextMessageDraft(1, ""));
    EXPECT_THAT(core.calls(), IsEmpty());
    EXPECT_THAT(watch->heard.all(), IsEmpty());
}

TEST_F(LocalDataTest, ArgumentsReachTheStoreAsGiven) {
    // One scripted value answers all three unread queries below, so the log lines, not the
    // results, show which query was made.
    core.unreadCount = 4;
    EXPECT_TRUE(client->removeConversation(3, "g1"));
    EXPECT_TRUE(client->setConversationToTop(1, "u2", true));
    EXPECT_EQ(client->getTotalUnreadCount(), 4);
    EXPECT_EQ(client->getUnreadCount(1, "u2"), 4);
    EXPECT_EQ(client->getUnreadCount({1, 3}), 4);
    EXPECT_TRUE(client->setMessageExtra(5, std::string("x")));
    EXPECT_TRUE(client->setMessageReceivedStatus(5, 1));
    EXPECT_TRUE(client->setMessageSentStatus(5, 30));
    // A missing draft is allowed, unlike an empty target. It is stored as an empty text, the same
    // call that clearTextMessageDraft makes.
    EXPECT_TRUE(client->saveTextMessageDraft(1, "u2", std::nullopt));
    EXPECT_TRUE(client->clearTextMessageDraft(2, "d1"));
    EXPECT_THAT(core.calls(),
                ElementsAre("remove_conversation|g1|3", "top|u2|1|1", "total_unread", "unread|u2|1",
                            "unread_by_types|1,3", "extra|5|x", "received_status|5|1",
                            "sent_status|5|30", "save_draft|u2|1|", "save_draft|d1|2|"));
    core.storeResult = 0;
    EXPECT_FALSE(client->removeConversation(3, "g1"));
    // storeResult is still 0 from the step above, and the draft comes back all the same.
    core.draft = "half a sentence";
    EXPECT_EQ(client->getTextMessageDraft(1, "u2"), "half a sentence");
}

TEST_F(LocalDataTest, ConversationsAndHistoryBecomeModels) {
    CConversationInfo row;
    row.targetId.Assign("u2");
    row.conversationType = 1;
    row.unreadMessageCount = 2;
    row.isTop = 1;
    // This id inside the nested record is what the model later shows as lastestMessageId.
    row.latestMessage.messageId = 9;
    row.latestMessage.objectName.Assign("QV:TxtMsg");
    row.latestMessage.content.Assign(R"({"content":"last"})");
    core.conversations = {row};
    auto conversations = client->getConversationList({1, 2, 3});
    ASSERT_TRUE(conversations.has_value());
    ASSERT_EQ(conversations->size(), 1u);
    EXPECT_EQ((*conversations)[0]->targetId, "u2");
    EXPECT_EQ((*conversations)[0]->unreadMessageCount, 2);
    EXPECT_TRUE((*conversations)[0]->isTop);
    EXPECT_EQ(core.calls("conversations|"), std::vector<std::string>{"conversations|1,2,3"});

    // A result of 0 with no rows is an empty list, not a failure; nullopt is kept for refused
    // arguments.
    core.storeResult = 0;
    core.conversations.clear();
    auto empty = client->getConversationList({1});
    ASSERT_TRUE(empty.has_value());
    EXPECT_THAT(*empty, IsEmpty());
    // Restored so that the null conversation below comes from the unset optional and not from a
    // failed store result.
    core.storeResult = 1;

    EXPECT_EQ(client->getConversation(1, "u9"), nullptr);
    core.conversation = row;
    EXPECT_EQ(client->getConversation(1, "u2")->lastestMessageId, 9);

    // Two rows that differ in one point that matters: empty_body has no content. The client drops
    // it, so two stored rows give one message, the one with id 4.
    CMessageInfo kept, empty_body;
    kept.targetId.Assign("u2");
    kept.objectName.Assign("QV:TxtMsg");
    kept.content.Assign(R"({"content":"one"})");
    kept.messageId = 4;
    empty_body.targetId.Assign("u2");
    empty_body.objectName.Assign("QV:TxtMsg");
    empty_body.messageId = 3;
    core.history = {kept, empty_body};
    auto latest = client->getLatestMessages(1, "u2", 20);
    ASSERT_TRUE(latest.has_value());
    ASSERT_EQ(latest->size(), 1u);
    EXPECT_EQ((*latest)[0]->messageId, 4);
    // The result is ignored, as only the logged arguments count: 4 passes through as the start id,
    // while the getLatestMessages call above logged -1.
    client->getHistoryMessages(1, "u2", 4, 5);
    EXPECT_THAT(core.calls("history|"), ElementsAre("history|u2|1|-1|20", "history|u2|1|4|5"));
}

TEST_F(LocalDataTest, ClearingPostsOnlyWhenSomethingWasDeleted) {
    Heard<nlohmann::json> posted;
    // Declared after posted, so it is destroyed first; the callback holds posted by reference and
    // must not outlive it.
    pf::ScopedObserver observer(pf::NotificationCenter::defaultCenter(),
                                pf::NotificationCenter::defaultCenter().addObserver(
                                    "KNotificationclearTheConversationMessages", nullptr,
                                    [&](const pf::Notification& n) { posted.add(n.userInfo); }));
    EXPECT_TRUE(client->clearMessages(1, "u2"));
    core.storeResult = 0;
    EXPECT_FALSE(client->clearMessages(3, "g1"));
    // Two clears were made but only the one for u2 succeeded, so a single notification is
    // expected. The watch-kit notice below doesn't depend on the result and is heard for both.
    EXPECT_THAT(posted.all(),
                ElementsAre(nlohmann::json{{"conversationType", 1}, {"targetId", "u2"}}));
    EXPECT_THAT(watch->heard.all(), ElementsAre("clear 1 u2", "clear 3 g1"));
}

// Each call returns false because storeResult is 0, yet each still gives a notice. Only refused
// arguments, as in the first test, keep the watch kit silent.
TEST_F(LocalDataTest, WatchKitHearsOfChangesWhateverTheStoreSays) {
    core.storeResult = 0;
    EXPECT_FALSE(client->deleteMessages({1, 2}));
    EXPECT_FALSE(client->clearMessagesUnreadStatus(1, "u2"));
    EXPECT_FALSE(client->clearConversations({1, 2}));
    EXPECT_THAT(core.calls(),
                ElementsAre("delete|1,2", "clear_unread|u2|1", "clear_conversations|1,2"));
    EXPECT_THAT(watch->heard.all(),
                ElementsAre("delete 1,2", "unread 1 u2", "clear_conversations 1,2"));
}

TEST_F(LocalDataTest, PublicServiceProfiles) {
    Heard<std::string> heard;
    // storedAccount is unset, so the error callback runs with code 0 and the success callback,
    // which reads the name, doesn't run.
    client->getPublicServiceProfile(
        "mc1", 7, [&](const std::shared_ptr<QVPublicServiceProfile>& p) { heard.add(*p->name); },
        [&](int32_t code) { heard.add("error " + std::to_string(code)); });
    EXPECT_THAT(heard.all(), ElementsAre("error 0"));

    CAccountInfo account;
    account.publicServiceId.Assign("mc1");
    account.name.Assign("Clinic");
    account.conversationType = 7;
    account.extra.Assign(R"({"introduction":"Open daily"})");
    core.storedAccount = account;
    // With the account found, no error callback is needed and null is accepted in its place.
    client->getPublicServiceProfile(
        "mc1", 7, [&](const std::shared_ptr<QVPublicServiceProfile>& p) { heard.add(*p->name); },
        nullptr);
    EXPECT_THAT(heard.all(), ElementsAre("error 0", "Clinic"));
    // This overload takes the type first and returns the profile directly instead of using
    // callbacks.
    auto profile = client->getPublicServiceProfile(7, "mc1");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->publicServiceType, 7u);
    // The record's portrait was left unset, and the model reports that as no value, not as an
    // empty text. The introduction has no field of its own here and is read from the JSON in
    // extra.
    EXPECT_EQ(profile->portraitUrl, std::nullopt);
    EXPECT_EQ(profile->introduction, "Open daily");

    // The same account twice gives two profiles, so the client doesn't merge duplicates.
    core.accounts = {account, account};
    auto list = client->getPublicServiceList();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 2u);
    // The two accounts are still scripted, so nullopt comes from the result alone. A conversation
    // list, in contrast, is returned empty on 0.
    core.storeResult = 0;
    EXPECT_EQ(client->getPublicServiceList(), std::nullopt);
}

}  // namespace
