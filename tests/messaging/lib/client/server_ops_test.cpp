// Server operations: what reaches the engine, local answers, group batches,
// limits, and the statistics pass-through.
#include "tests/messaging/lib/client/client_support.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Records each server operation as the engine receives it. Tests call the client, compare the
// core's lines and, where an answer matters, take the listener and play it. Unlike the sending
// tests, this fixture's own SetUp does not sign in.
class ServerOpsTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        core.clearCalls();
    }
    // All four kinds of answer go into this one list, so comparing it as a whole also shows an
    // answer that came twice or through the wrong block.
    Heard<std::string> heard;
    QVSuccessBlock done = [this] { heard.add("done"); };
    QVErrorBlock error = [this](int32_t code) { heard.add("error " + std::to_string(code)); };
    // A null discussion reads "null" and one without a name reads "?", which keeps the two apart
    // in the list.
    QVDiscussionBlock discussion = [this](const std::shared_ptr<QVDiscussion>& d) {
        heard.add("discussion " + (d ? d->discussionName.value_or("?") : std::string("null")));
    };
    QVValueBlock value = [this](int32_t v) { heard.add("value " + std::to_string(v)); };

    // Numbered from 0, so the first id of a batch tells where it was cut: the third batch of 300
    // starts at g600.
    static std::vector<std::shared_ptr<QVGroup>> groups(int n) {
        std::vector<std::shared_ptr<QVGroup>> list;
        for (int i = 0; i < n; ++i) {
            list.push_back(QVGroup::initWithGroupId("g" + std::to_string(i),
                                                    "Group " + std::to_string(i), std::nullopt));
        }
        return list;
    }
};

// A call without its id, name, members or data is dropped: no engine call, no event for the watch,
// and neither block runs, although both are given here.
TEST_F(ServerOpsTest, CallsWithoutTheirIdsAreIgnored) {
    client->getUserInfo("", nullptr, error);
    client->getDiscussion("", discussion, error);
    client->setDiscussionName("", std::string("n"), done, error);
    client->createDiscussion(std::string(""), {"a"}, discussion, error);
    client->createDiscussion(std::nullopt, {"a"}, discussion, error);
    client->createDiscussion(std::string("n"), {}, discussion, error);
    client->addMemberToDiscussion("", {"a"}, discussion, error);
    client->addMemberToDiscussion("d1", {}, discussion, error);
    client->removeMemberFromDiscussion("d1", "", discussion, error);
    client->quitDiscussion("", discussion, error);
    client->setDiscussionInviteStatus("", true, done, error);
    client->getConversationNotificationStatus(1, "", value, error);
    client->setConversationNotificationStatus(1, "", true, value, error);
    // An empty list is dropped here without an answer, while syncGroups answers the same list with
    // "done", as the test of the group limits shows.
    client->syncGroupsWithMaxCount(300, {}, done, error);
    client->joinGroup("", std::string("G"), done, error);
    client->quitGroup("", done, error);
    client->joinChatRoom("", 10, done, error);
    client->quitChatRoom("", done, error);
    client->addToBlacklist("", done, error);
    client->removeFromBlacklist("", done, error);
    client->getBlacklistStatus("", value, error);
    client->syncUserData(nullptr, done, error);
    EXPECT_THAT(core.calls(), IsEmpty());
    EXPECT_THAT(heard.all(), IsEmpty());
    EXPECT_THAT(watch->heard.all(), IsEmpty());
}

// One call per operation with the blocks left out, which has to be accepted. The single list at
// the end checks the order and how each argument is translated on its way to the engine.
TEST_F(ServerOpsTest, ArgumentsReachTheEngine) {
    client->getUserInfo("u2", nullptr, nullptr);
    // The flag is turned round for the engine: true is sent as 0 and false as 1. The blocking flag
    // two lines below keeps its sense, with true sent as 1.
    client->setDiscussionInviteStatus("d1", true, nullptr, nullptr);
    client->setDiscussionInviteStatus("d1", false, nullptr, nullptr);
    client->setConversationNotificationStatus(3, "g1", true, nullptr, nullptr);
    client->setConversationNotificationStatus(3, "g1", false, nullptr, nullptr);
    // The missing group name becomes an empty one, hence "g1=" with nothing after the sign.
    client->joinGroup("g1", std::nullopt, nullptr, nullptr);
    client->quitGroup("g1", nullptr, nullptr);
    client->addToBlacklist("u3", nullptr, nullptr);
    client->removeFromBlacklist("u3", nullptr, nullptr);
    client->getBlacklistStatus("u3", nullptr, nullptr);
    client->getBlacklist(nullptr, nullptr);
    client->setConversationNotificationQuietHours(std::string("22:00:00"), 480, nullptr, nullptr);
    // A missing start time is passed on as (null), not replaced by an empty text; the length of
    // 480 still goes with it.
    client->setConversationNotificationQuietHours(std::nullopt, 480, nullptr, nullptr);
    client->removeConversationNotificationQuietHours(nullptr, nullptr);
    client->getNotificationQuietHours(nullptr, nullptr);
    client->searchPublicService(1, "vet", nullptr, nullptr);
    // The public service type is translated: 7 becomes 1, 8 becomes 2, and another value such as 1
    // becomes 0, which is also what the search without a type sends. The second number goes
    // through unchanged.
    client->searchPublicServiceByType(7, 0, "a", nullptr, nullptr);
    client->searchPublicServiceByType(8, 1, "b", nullptr, nullptr);
    client->searchPublicServiceByType(1, 1, "c", nullptr, nullptr);
    // Subscribing and unsubscribing share one engine call; its last field is 1 for the first and 0
    // for the second.
    client->subscribePublicService(7, "mc1", nullptr, nullptr);
    client->unsubscribePublicService(8, "ps1", nullptr, nullptr);
    client->getUserData(nullptr, nullptr);
    client->getRemoteHistoryMessages(1, "u2", 1500000000000, 20, nullptr);
    EXPECT_THAT(
        core.calls(),
        ElementsAre("user_info|u2", "invite_status|d1|0", "invite_status|d1|1", "set_block|g1|3|1",
                    "set_block|g1|3|0", "join_group|g1=", "quit_group|g1=", "blacklist_add|u3",
                    "blacklist_remove|u3", "blacklist_status|u3", "blacklist",
                    "set_quiet|22:00:00|480", "set_quiet|(null)|480", "remove_quiet", "get_quiet",
                    "search|vet|0|1", "search|a|1|0", "search|b|2|1", "search|c|0|1",
                    "subscribe|mc1|7|1", "subscribe|ps1|8|0", "get_user_data",
                    "remote_history|u2|1|1500000000000|20"));
}

// Two ways to fail end in the same block: the engine may accept the request and answer later with
// a code, 30003 here, or not take it at all.
TEST_F(ServerOpsTest, AFailedRemoteHistoryReachesTheErrorCallback) {
    auto never = [&](const std::vector<QVMessagePtr>&) { heard.add("never"); };
    client->getRemoteHistoryMessages(1, "u2", 0, 20, never, error);
    core.take<HistoryMessageListener>("remote_history|u2")->OnError(30003);
    EXPECT_THAT(heard.all(), ElementsAre("error 30003"));

    // With result 0 the engine does not take the request and will never answer it, so the client
    // reports 33001 itself, before the call returns.
    core.remoteHistoryResult = 0;
    client->getRemoteHistoryMessages(1, "u2", 0, 20, never, error);
    EXPECT_THAT(heard.all(), ElementsAre("error 30003", "error 33001"));
}

// The overload without an error block: the refusal is not reported to anyone, and the success
// block must not run with an empty list in its place.
TEST_F(ServerOpsTest, ARemoteHistoryTheEngineDoesNotTakeIsLetGo) {
    core.remoteHistoryResult = 0;
    client->getRemoteHistoryMessages(1, "u2", 0, 20,
                                     [&](const std::vector<QVMessagePtr>&) { heard.add("never"); });
    EXPECT_THAT(core.calls(), ElementsAre("remote_history|refused"));
    EXPECT_THAT(heard.all(), IsEmpty());
}

// 650 groups go out as 300, 300 and 50. Each batch is requested only when the one before it has
// been answered with 0, and the caller hears a single "done" after the third.
TEST_F(ServerOpsTest, GroupsAreSyncedInBatchesOfThreeHundred) {
    client->syncGroups(groups(650), done, error);
    for (int batch : {300, 300, 50}) {
        SCOPED_TRACE(batch);
        auto calls = core.calls("sync_groups|");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().rfind("sync_groups|" + std::to_string(batch) + "|", 0), 0u);
        // Checked before each answer, so a "done" given too early, after the first or second
        // batch, would fail here.
        EXPECT_THAT(heard.all(), IsEmpty());
        core.take<PublishAckListener>("sync_groups|")->OnAnswer(0);
    }
    auto calls = core.calls("sync_groups|");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].rfind("sync_groups|300|g300=Group 300,", 0), 0u);
    EXPECT_EQ(calls[2].rfind("sync_groups|50|g600=Group 600,", 0), 0u);
    EXPECT_THAT(heard.all(), ElementsAre("done"));
}

// 400 groups would need a second batch of 100. The error of the first one ends the sync, so that
// second request is never made and the caller hears the code once.
TEST_F(ServerOpsTest, AFailingBatchEndsTheSync) {
    client->syncGroups(groups(400), done, error);
    core.take<PublishAckListener>("sync_groups|")->OnAnswer(30003);
    EXPECT_THAT(heard.all(), ElementsAre("error 30003"));
    EXPECT_EQ(core.count("sync_groups|"), 1u);
}

TEST_F(ServerOpsTest, GroupLimits) {
    // With nothing to sync the caller still gets "done", at once and without an engine call.
    client->syncGroups({}, done, error);
    EXPECT_THAT(heard.all(), ElementsAre("done"));
    EXPECT_THAT(core.calls(), IsEmpty());

    LogCapture log;
    // One group above the limit refuses the whole call with -1 and a log line; the list is not cut
    // to 300.
    client->syncGroupsWithMaxCount(300, groups(301), done, error);
    EXPECT_TRUE(log.has("同步群组最大限制时300，如果超过300，请分批同步!"));
    // An id that does not fit its field would name another group.
    client->joinGroup(std::string(64, 'g'), std::nullopt, done, error);
    client->syncGroupsWithMaxCount(
        300, {QVGroup::initWithGroupId(std::string(64, 'g'), "x", std::nullopt)}, done, error);
    // The three errors are the list of 301, the joining with a 64 character id and the sync with
    // such an id. None of them reached the engine.
    EXPECT_THAT(heard.all(), ElementsAre("done", "error -1", "error -1", "error -1"));
    EXPECT_THAT(core.calls(), IsEmpty());

    // Long names are cut, never inside a character.
    std::string name;
    for (int i = 0; i < 100; ++i) name += "猫";  // three bytes each
    // 100 characters of three bytes are 300 bytes. The name is cut to 255 bytes, which is exactly
    // 85 whole characters.
    client->joinGroup("g1", name, nullptr, nullptr);
    auto call = core.calls("join_group|")[0];
    EXPECT_EQ(call, "join_group|g1=" + name.substr(0, 255));
}

// Discussion names are cut to 40 units, so 45 letters become 40, both when creating and when
// renaming. The number that ends the create and add records is the count of members.
TEST_F(ServerOpsTest, DiscussionsAreCreatedAndChangedWithCutNames) {
    std::string name45(45, 'n');
    client->createDiscussion(name45, {"a", "b"}, discussion, error);
    client->setDiscussionName("d1", name45, done, error);
    // A missing name is not dropped: it goes to the engine as an empty one.
    client->setDiscussionName("d1", std::nullopt, done, error);
    std::string wide;
    for (int i = 0; i < 39; ++i) wide += "狗";
    // 39 characters of one unit and an emoji of two make 41. A cut at 40 would leave half of the
    // emoji, so it goes as a whole and 39 units remain.
    client->setDiscussionName("d1", wide + "😀", done, error);  // 41 units: the pair is dropped
    client->addMemberToDiscussion("d1", {"c"}, discussion, error);
    client->removeMemberFromDiscussion("d1", "b", discussion, error);
    client->quitDiscussion("d1", discussion, error);
    const std::string name40(40, 'n');
    EXPECT_THAT(core.calls(), ElementsAre("create_discussion|" + name40 + "|a,b|2",
                                          "rename_discussion|d1|" + name40, "rename_discussion|d1|",
                                          "rename_discussion|d1|" + wide, "add_members|d1|c|1",
                                          "remove_member|d1|b", "quit_discussion|d1"));
    // The watch hears of creating, adding, removing and leaving as soon as they are asked for,
    // since no engine answer has been played here. It is not told of the renames.
    EXPECT_THAT(watch->heard.all(),
                ElementsAre("create " + name40 + " a,b", "add d1 c", "remove d1 b", "quit d1"));

    // More than 300 members at once are refused with -1. It is the only entry in the list because
    // the calls above are still unanswered.
    std::vector<std::string> many(301, "m");
    client->addMemberToDiscussion("d1", many, discussion, error);
    EXPECT_THAT(heard.all(), ElementsAre("error -1"));
}

// A discussion found in the store is answered without asking the server, provided that it has a
// name.
TEST_F(ServerOpsTest, AStoredDiscussionAnswersAtOnce) {
    CDiscussionInfo stored;
    stored.discussionId.Assign("d1");
    stored.discussionName.Assign("Ward");
    core.storedDiscussion = stored;
    client->getDiscussion("d1", discussion, error);
    EXPECT_THAT(heard.all(), ElementsAre("discussion Ward"));
    EXPECT_EQ(core.count("discussion_info|"), 0u);

    // With an empty name the stored entry doesn't count as complete, and the engine is asked for
    // the discussion instead.
    stored.discussionName.Assign("");
    core.storedDiscussion = stored;
    client->getDiscussion("d1", discussion, error);
    EXPECT_THAT(core.calls("discussion_info|"), ElementsAre("discussion_info|d1|2"));
}

// The caller's value is the reverse of the stored one: stored 0 is heard as 1 and stored 1 as 0.
TEST_F(ServerOpsTest, AStoredPushBlockAnswersAtOnce) {
    core.storedNotificationStatus = 0;
    client->getConversationNotificationStatus(1, "u2", value, error);
    core.storedNotificationStatus = 1;
    client->getConversationNotificationStatus(1, "u2", value, error);
    EXPECT_THAT(heard.all(), ElementsAre("value 1", "value 0"));
    EXPECT_EQ(core.count("get_block|"), 0u);

    // With nothing stored the engine is asked. Its answer carries a result code, 0, and then the
    // value, and that value is turned round in the same way: 1 is heard as 0.
    core.storedNotificationStatus.reset();
    client->getConversationNotificationStatus(3, "g1", value, error);
    EXPECT_THAT(core.calls("get_block|"), ElementsAre("get_block|g1|3"));
    core.take<BizAckListener>("get_block|")->OnAnswer(0, 1);
    EXPECT_THAT(heard.all(), ElementsAre("value 1", "value 0", "value 0"));
}

// The number of messages asked for on joining is limited to 50, and a negative one becomes -1.
// Zero is kept as it is: 80 gives 50, 0 gives 0, and -5 gives -1.
TEST_F(ServerOpsTest, ChatRooms) {
    for (auto [asked, sent] :
         std::vector<std::pair<int, int>>{{80, 50}, {50, 50}, {10, 10}, {0, 0}, {-5, -1}}) {
        client->joinChatRoom("r1", asked, nullptr, nullptr);
        EXPECT_EQ(core.calls("join_chat_room|").back(),
                  "join_chat_room|r1|4|" + std::to_string(sent));
    }
    core.clearCalls();
    // The room's messages are cleared on this device before the request to leave goes out. The
    // clearing therefore stands even when leaving fails, as it does here with 30003.
    client->quitChatRoom("r1", done, error);
    EXPECT_THAT(core.calls(), ElementsAre("clear|r1|4", "quit_chat_room|r1|4"));
    core.take<PublishAckListener>("quit_chat_room|")->OnAnswer(30003);
    EXPECT_THAT(heard.all(), ElementsAre("error 30003"));
}

// The engine gets exactly the text that encode produces, so the client adds nothing to it and
// leaves nothing out.
TEST_F(ServerOpsTest, UserDataTravelsAsJson) {
    auto data = std::make_shared<QVUserData>();
    data->appVersion = "1.0";
    client->syncUserData(data, done, error);
    EXPECT_THAT(core.calls(), ElementsAre("set_user_data|" + data->encode()));
}

// The client has no page screen of its own: without a factory it returns null, and with one it
// passes the address on.
TEST_F(ServerOpsTest, TheWebPageScreenComesFromTheKit) {
    EXPECT_EQ(client->getPublicServiceWebViewController("http://x"), nullptr);
    std::vector<std::string> urls;
    QVIMClient::setPublicServiceWebViewControllerFactory([&](const std::string& url) {
        urls.push_back(url);
        return std::shared_ptr<pf::ViewController>();
    });
    client->getPublicServiceWebViewController("http://ps/page");
    // The factory is set on the class, not on this client, so it would outlive the test and write
    // to a list that no longer exists.
    QVIMClient::setPublicServiceWebViewControllerFactory(nullptr);
    EXPECT_THAT(urls, ElementsAre("http://ps/page"));
}

// Each recording call ends up as one line in the client set here. The overloads differ in what
// they add: an amount, attributes or both.
TEST_F(ServerOpsTest, StatisticsArePassedThrough) {
    auto recording = std::make_shared<QVRecordingStatistics>();
    client->setStatisticsClient(recording);
    client->recordEvent("open", 1);
    client->recordEvent("pay", 2, 9.5);
    client->recordEvent("tap", {{"screen", "chat"}}, 3);
    client->recordEvent("buy", {{"item", "food"}}, 1, 4.25);
    client->recordLocation(31.2, 121.5);
    client->recordUserDetails({{"name", "Una"}});
    // A notification is recorded when its cType is SYS. The one with PR and the one without a "qv"
    // part leave no line.
    nlohmann::json system = {{"qv", {{"cType", "SYS"}, {"id", "p1"}}}};
    nlohmann::json other = {{"qv", {{"cType", "PR"}, {"id", "p2"}}}};
    client->recordRemoteNotificationEvent(system);
    client->recordRemoteNotificationEvent(other);
    client->recordRemoteNotificationEvent({{"aps", {}}});
    // The id is a number here, not a text, and is recorded as "push 7".
    client->recordLocalNotificationEvent({{"qv", {{"cType", "SYS"}, {"id", 7}}}});
    // Launch options may carry two notifications, and either may be missing. Both calls contain
    // one SYS entry, first in one place and then in the other, and each adds one "push p1".
    client->recordLaunchOptionsEvent({system, other});
    client->recordLaunchOptionsEvent({std::nullopt, system});
    EXPECT_THAT(recording->records(),
                ElementsAre("event open 1", "event pay 2 9.5", R"(event tap 3 {"screen":"chat"})",
                            R"(event buy 1 4.25 {"item":"food"})", "location 31.2 121.5",
                            R"(user {"name":"Una"})", "push p1", "push 7", "push p1", "push p1"));
}

}  // namespace
