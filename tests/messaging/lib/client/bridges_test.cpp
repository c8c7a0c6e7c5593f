// The listener bridges: received messages, discussion notices, location
// sharing's hook, and what each per-call bridge makes of the engine's answers.
#include "messaging/lib/content/qv_notification_messages.h"
#include "tests/messaging/lib/client/client_support.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Builds an incoming message as the engine hands it over, always from "u2" and with conversation
// type 1, even when the target is a discussion. A null objectName leaves that field unassigned,
// which gives a message without a type.
CMessageInfo Record(const char* target, const char* objectName, const std::string& content,
                    int64_t id = 5) {
    CMessageInfo record;
    record.targetId.Assign(target);
    record.senderUserId.Assign("u2");
    if (objectName != nullptr) record.objectName.Assign(objectName);
    record.content.Assign(content);
    record.conversationType = 1;
    record.messageId = id;
    record.messageDirection = 1;
    return record;
}

// Stands in for location sharing. It notes the message id first and then gives the fixed answer:
// true claims the message, so the receive delegate does not get it, and false lets it pass.
class Hook : public QVRealTimeLocationReceiveMessageDelegate {
  public:
    explicit Hook(bool takes) : takes_(takes) {}
    bool onReceived(const QVMessagePtr& message) override {
        heard.add(message->messageId);
        return takes_;
    }
    Heard<int64_t> heard;

  private:
    bool takes_;
};

TEST(ConnectionStatusFromCodeTest, MapsEngineCodesAndNetworkStates) {
    // Status numbers are not engine codes: code 0 gives status 1, while status 0 comes from 10004
    // and 33005. Codes outside the table's known set give -1. Neighbours such as 2000, 31004 and
    // 33006 are listed to show that single codes are matched, not ranges: 2003 gives 8 although
    // 2002 and 2004 give 9.
    const std::vector<std::pair<int32_t, int32_t>> table = {
        {0, 1},      {1, 5},      {2, 4},     {3, 4},     {4, 3},     {100, 1},
        {2001, 9},   {2002, 9},   {2003, 8},  {2004, 9},  {3001, 1},  {3002, 8},
        {9002, 1},   {10004, 0},  {31010, 6}, {33005, 0}, {5, -1},    {-1, -1},
        {30004, -1}, {31004, -1}, {99, -1},   {2000, -1}, {33006, -1}};
    for (auto [code, status] : table) {
        EXPECT_EQ(QVConnectionStatusFromCode(code), status) << code;
    }
}

class ReceiveTest : public ClientTest {
  protected:
    // The content types must be registered before a record arrives, because the listener finds the
    // class by its object name. The recorded calls are cleared last, since tests compare the whole
    // call list and set-up calls would show up in it.
    void SetUp() override {
        ClientTest::SetUp();
        client->registerMessageType(QVTextMessage::contentClass());
        client->registerMessageType(QVDiscussionNotificationMessage::contentClass());
        core.clearCalls();
    }
    QVReceiveMessageListener& listener() { return *client->qvListener(); }
};

TEST_F(ReceiveTest, AReceivedMessageReachesTheDelegateWithItsContent) {
    auto text = QVTextMessage::messageWithContent("hello");
    // The second argument is the number of messages still to come, and it reaches the delegate
    // unchanged as left.
    listener().OnAnswer(Record("u2", "QV:TxtMsg", Body(*text)), 3);
    auto heard = receive->heard.all();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].left, 3);
    EXPECT_EQ(std::any_cast<std::string>(heard[0].object), "user object");
    const auto& message = *heard[0].message;
    EXPECT_EQ(message.messageDirection, QVMessageDirection_RECEIVE);
    // The record never sets extra. A message received live then reports an empty text, while the
    // history bridge tested further down reports no value for the same gap.
    EXPECT_EQ(message.extra, "");
    auto content = std::dynamic_pointer_cast<QVTextMessage>(message.content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->content, "hello");
    EXPECT_THAT(watch->heard.all(), ElementsAre("received 5"));
}

TEST_F(ReceiveTest, AMessageWithoutObjectNameKeepsItsBody) {
    listener().OnAnswer(Record("u2", nullptr, "not json"), 0);
    auto heard = receive->heard.all();
    ASSERT_EQ(heard.size(), 1u);
    const auto& content = heard[0].message->content;
    ASSERT_NE(content, nullptr);
    // Class descriptors are compared by address, which demands exactly the base content class; a
    // derived content type would fail here. The body is kept as raw bytes even though it is not
    // JSON.
    EXPECT_EQ(&content->getClass(), &QVMessageContent::contentClass());
    EXPECT_EQ(content->rawJSONData, pf::toBytes("not json"));
}

TEST_F(ReceiveTest, LocationSharingMayTakeAMessage) {
    auto takes = std::make_shared<Hook>(true);
    listener().setRealTimeLocationReceiveMessageDelegate(takes);
    listener().OnAnswer(Record("u2", "QV:TxtMsg", "{}", 8), 0);
    EXPECT_THAT(takes->heard.all(), ElementsAre(8));
    EXPECT_THAT(receive->heard.all(), IsEmpty());
    // The watcher is told of a message even when location sharing claims it, so only the receive
    // delegate is bypassed.
    EXPECT_THAT(watch->heard.all(), ElementsAre("received 8"));

    auto passes = std::make_shared<Hook>(false);
    listener().setRealTimeLocationReceiveMessageDelegate(passes);
    listener().OnAnswer(Record("u2", "QV:TxtMsg", "{}", 9), 0);
    EXPECT_THAT(passes->heard.all(), ElementsAre(9));
    // The count covers both deliveries, so the one message heard is the second, which the new hook
    // let through.
    EXPECT_EQ(receive->heard.size(), 1u);
}

TEST_F(ReceiveTest, RemovedMembersLeaveTheStoredDiscussionAndTheFreshOneIsPosted) {
    Heard<std::vector<std::string>> posted;
    // Declared after posted and therefore destroyed before it, which matters because the callback
    // writes to posted by reference.
    pf::ScopedObserver observer(
        pf::NotificationCenter::defaultCenter(),
        pf::NotificationCenter::defaultCenter().addObserver(
            kQVNeedReloadDiscussionListNotification, nullptr, [&](const pf::Notification& n) {
                // The pointer is null when the notification carries another kind of object. The
                // "?" then makes the comparison fail with a readable value instead of a crash.
                auto* d = n.objectAs<std::shared_ptr<QVDiscussion>>();
                posted.add(d && *d ? (*d)->memberIdList : std::vector<std::string>{"?"});
            }));

    // A notice of type 4 carries the removed members in one text, cut at line breaks: "b\nc" leads
    // to one removal for b and one for c.
    auto notice = QVDiscussionNotificationMessage::notificationWithType(4, "a", "b\nc");
    listener().OnAnswer(Record("d1", "QV:DizNtf", Body(*notice)), 0);
    // The calls need not have been made when OnAnswer returns, so the loop is pumped until both
    // removals are recorded. The fetch is still unanswered at that point, which shows that the
    // stored list is changed without waiting for it.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("store_remove_member|") == 2; }));
    EXPECT_THAT(core.calls(), ElementsAre("discussion_info|d1|2", "store_remove_member|d1|b",
                                          "store_remove_member|d1|c"));
    EXPECT_EQ(receive->heard.size(), 1u);

    // The answer names a and d, a list that could not come from removing b and c from the store,
    // so the posted discussion must be the fetched one.
    CDiscussionInfo fresh;
    fresh.discussionId.Assign("d1");
    fresh.discussionName.Assign("Team");
    fresh.memberIdList.Assign("a\nd");
    fresh.conversationType = 2;
    // The fake engine keeps the listener of each pending request. Taking it out by the start of
    // its call text lets the test answer when it chooses.
    core.take<DiscussionInfoListener>("discussion_info|d1")->OnAnswer(fresh, 1);
    EXPECT_THAT(posted.all(), ElementsAre(ElementsAre("a", "d")));
}

TEST_F(ReceiveTest, OtherDiscussionNoticesRefreshOrRename) {
    // A notice of type 1 only fetches the discussion again. Type 3 also renames the stored one,
    // but only if the notice holds a name: d2 is renamed and d3, without one, is not.
    listener().OnAnswer(
        Record("d1", "QV:DizNtf",
               Body(*QVDiscussionNotificationMessage::notificationWithType(1, "a", "x,y"))),
        0);
    listener().OnAnswer(
        Record("d2", "QV:DizNtf",
               Body(*QVDiscussionNotificationMessage::notificationWithType(3, "a", "New name"))),
        0);
    listener().OnAnswer(
        Record("d3", "QV:DizNtf",
               Body(*QVDiscussionNotificationMessage::notificationWithType(3, "a", std::nullopt))),
        0);
    // The wait counts fetches alone. That is enough for the rename too, since the expected order
    // puts it before the fetch for d3.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("discussion_info|") == 3; }));
    EXPECT_THAT(core.calls(), ElementsAre("discussion_info|d1|2", "discussion_info|d2|2",
                                          "store_rename|d2|New name", "discussion_info|d3|2"));
    // A failed fetch posts nothing and calls nobody.
    core.take<DiscussionInfoListener>("discussion_info|d1")->OnError(30003);
}

TEST_F(ReceiveTest, LocalMessagesGoOnlyToTheDelegate) {
    auto hook = std::make_shared<Hook>(true);
    listener().setRealTimeLocationReceiveMessageDelegate(hook);
    client->setCurrentUserInfo(QVUserInfo::initWithUserId("me", std::nullopt, std::nullopt));
    // The id that the fake store gives the next inserted message, so 70 below proves that the
    // message went through an insert.
    core.nextMessageId = 70;
    auto message = QVMessage::initWithType(1, "u2", QVMessageDirection_SEND, 0,
                                           QVTextMessage::messageWithContent("local"));
    message->senderUserId = "me";
    message->sentStatus = 30;

    // The flag chooses whether the message is stored first. With false it reaches the delegate as
    // the very same object and nothing is inserted; with true it is inserted once and arrives with
    // its new id, its sent status of 30 intact.
    listener().DeliverLocalMessage(message, false);
    listener().DeliverLocalMessage(message, true);
    auto heard = receive->heard.all();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].message, message);
    EXPECT_EQ(heard[0].left, 0);
    EXPECT_EQ(heard[1].message->messageId, 70);
    EXPECT_EQ(heard[1].message->sentStatus, 30u);
    EXPECT_EQ(core.calls("insert|").size(), 1u);
    // This hook would claim whatever it is offered, so its empty list means that local messages
    // are not offered to it at all. The watcher is not told of them either.
    EXPECT_THAT(hook->heard.all(), IsEmpty());
    EXPECT_THAT(watch->heard.all(), IsEmpty());
}

// ---- per-call bridges

TEST(BridgeTest, AnswersWithValues) {
    Heard<std::string> heard;
    // Makes a callback that notes its label and number. The label is captured by value because it
    // is a parameter of the outer lambda and is gone once that returns; heard outlives the
    // callbacks and can be held by reference.
    auto value = [&](const char* what) {
        return [&heard, what](int32_t v) { heard.add(std::string(what) + std::to_string(v)); };
    };
    (new QVStatusAckListener(value("ok"), value("error")))->OnAnswer(0, 0);
    (new QVStatusAckListener(value("ok"), value("error")))->OnAnswer(0, 1);
    (new QVStatusAckListener(value("ok"), value("error")))->OnAnswer(0, 7);
    (new QVStatusAckListener(value("ok"), value("error")))->OnAnswer(33003, 0);
    (new QVBlackListStatusListener(value("ok"), value("error")))->OnAnswer(0, 1);
    (new QVBlackListStatusListener(value("ok"), value("error")))->OnAnswer(30003, 1);
    (new QVStatusAckListener(nullptr, nullptr))->OnAnswer(0, 0);
    // The first argument is the error code, and only 0 lets the second one count. The status
    // bridge turns that value round: 0 becomes 1, and both 1 and 7 become 0. The blacklist bridge
    // passes its 1 on as it is. The seventh bridge has no callbacks and adds nothing.
    EXPECT_THAT(heard.all(), ElementsAre("ok1", "ok0", "ok0", "error33003", "ok1", "error30003"));
}

TEST(BridgeTest, Acknowledgements) {
    Heard<std::string> heard;
    auto done = [&] { heard.add("done"); };
    auto error = [&](int32_t code) { heard.add("error" + std::to_string(code)); };
    (new QVGroupOperationListener(done, error))->OnAnswer(0);
    (new QVChatRoomOperationListener(done, error))->OnAnswer(20406);
    (new QVSetInviteStatusListener("d1", done, error))->OnAnswer(0);
    (new QVPublicServiceSubscribeListener(nullptr, nullptr))->OnAnswer(1);
    // Four bridges leave three entries: code 0 calls done, another code reaches error unchanged,
    // and the last bridge accepts missing callbacks even when it has a failure to report.
    EXPECT_THAT(heard.all(), ElementsAre("done", "error20406", "done"));
}

TEST(BridgeTest, BlacklistIsCutAtLineBreaks) {
    Heard<std::optional<std::vector<std::string>>> heard;
    auto ok = [&](const std::optional<std::vector<std::string>>& ids) { heard.add(ids); };
    (new QVBlacklistInfoListener(ok, nullptr))->OnAnswer("u1\nu2");
    (new QVBlacklistInfoListener(ok, nullptr))->OnAnswer(nullptr);
    (new QVBlacklistInfoListener(ok, nullptr))->OnAnswer("u3\n");
    auto all = heard.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (std::vector<std::string>{"u1", "u2"}));
    // No list at all is reported as no value, not as an empty list, and callers can tell the two
    // apart. A line break at the end, as in "u3\n", adds no empty entry.
    EXPECT_EQ(all[1], std::nullopt);
    EXPECT_EQ(all[2], (std::vector<std::string>{"u3"}));
}

TEST(BridgeTest, RecordsBecomeLibraryObjects) {
    std::shared_ptr<QVUserInfo> user;
    (new QVUserInfoOutputListener([&](const std::shared_ptr<QVUserInfo>& u) { user = u; }, nullptr))
        ->OnAnswer("u2", "Bo", nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->userId, "u2");
    EXPECT_EQ(user->storedName(), "Bo");
    EXPECT_EQ(user->portraitUri, std::nullopt);

    // Starts with a value the bridge would not produce, so the empty result proves that the
    // callback ran. The profile list and the user data below are preset for the same reason.
    std::optional<std::string> start = "x";
    int32_t span = 0;
    (new QVPushSettingOperationListener(
         [&](const std::optional<std::string>& s, int32_t m) {
             start = s;
             span = m;
         },
         nullptr))
        ->OnAnswer(nullptr, 0);
    EXPECT_EQ(start, std::nullopt);

    std::vector<std::shared_ptr<QVPublicServiceProfile>> profiles = {nullptr};
    (new QVPublicServiceSearchListener(
         [&](const std::vector<std::shared_ptr<QVPublicServiceProfile>>& p) { profiles = p; },
         nullptr))
        ->OnAnswer(nullptr, 0);
    // A null array with count 0 becomes an empty list, so the callback can loop over it without a
    // null check.
    EXPECT_THAT(profiles, IsEmpty());
    CAccountInfo account;
    account.publicServiceId.Assign("mc1");
    account.name.Assign("Clinic");
    account.conversationType = 7;
    account.portraitUrl.Assign("");
    account.extra.Assign(R"({"introduction":"Hello","follow":1})");
    (new QVPublicServiceSearchListener(
         [&](const std::vector<std::shared_ptr<QVPublicServiceProfile>>& p) { profiles = p; },
         nullptr))
        ->OnAnswer(&account, 1);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]->publicServiceId, "mc1");
    EXPECT_EQ(profiles[0]->name, "Clinic");
    EXPECT_EQ(profiles[0]->publicServiceType, 7u);
    // An address assigned as empty text stays an empty text, unlike the null portrait of the user
    // above, which becomes no value.
    EXPECT_EQ(profiles[0]->portraitUrl, "");

    std::shared_ptr<QVUserData> data = std::make_shared<QVUserData>();
    (new QVGetUserDataListener([&](const std::shared_ptr<QVUserData>& d) { data = d; }, nullptr))
        ->OnAnswer(nullptr);
    EXPECT_EQ(data, nullptr);

    std::vector<QVMessagePtr> history;
    CMessageInfo records[2];
    records[0] = Record("u2", "QV:TxtMsg", R"({"content":"kept"})", 1);
    records[1] = Record("u2", "QV:TxtMsg", "", 2);
    // Leaves the second record without content. The bridge skips such a record, so two records
    // give a history of one message, the one with id 1.
    records[1].content.Clear();
    (new QVHistoryMessageListener([&](const std::vector<QVMessagePtr>& m) {
        history = m;
    }))->OnAnswer(records, 2);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->messageId, 1);
    EXPECT_EQ(history[0]->extra, std::nullopt);
}

TEST(BridgeTest, DownloadsReportProgressThenOneOutcome) {
    Heard<std::string> heard;
    // Held in a variable because one bridge gets two calls here, a progress report and then the
    // outcome.
    auto* download =
        new QVDownFileListener([&](int32_t p) { heard.add("progress " + std::to_string(p)); },
                               [&](const std::string& path) { heard.add("saved " + path); },
                               [&](int32_t code) { heard.add("error " + std::to_string(code)); });
    download->OnAnswer(40);
    // OnError also carries success: with code 0 the text is the path of the saved file and goes to
    // the success callback. With another code the text is a description, and only the code is
    // passed on, as 33003 shows.
    download->OnError(0, "/tmp/x.jpg");
    (new QVDownFileListener(nullptr, nullptr, [&](int32_t code) {
        heard.add("error " + std::to_string(code));
    }))->OnError(33003, "Parameter error!");
    EXPECT_THAT(heard.all(), ElementsAre("progress 40", "saved /tmp/x.jpg", "error 33003"));
}

// The bridges under test talk to the engine again before they answer, so this fixture brings the
// client and the fake engine. Success and failure are written to one list, which makes their order
// visible as well.
class DiscussionBridgeTest : public ClientTest {
  protected:
    static CDiscussionInfo Discussion(const char* id) {
        CDiscussionInfo info;
        info.discussionId.Assign(id);
        info.discussionName.Assign("Team");
        info.creatorId.Assign("u1");
        info.memberIdList.Assign("u1\nu2");
        info.conversationType = 2;
        info.inviteStatus = 1;
        return info;
    }
    Heard<std::string> heard;
    QVDiscussionBlock success = [this](const std::shared_ptr<QVDiscussion>& d) {
        // Tells a missing discussion ("null") from one without an id ("?"), since some operations
        // succeed without handing over a discussion.
        heard.add("discussion " + (d ? d->discussionId.value_or("?") : std::string("null")));
    };
    QVErrorBlock error = [this](int32_t code) { heard.add("error " + std::to_string(code)); };
};

TEST_F(DiscussionBridgeTest, ANewDiscussionIsFetchedBeforeSuccess) {
    (new QVCreateDiscussionListener(client, core, success, error))->OnAnswer("d9");
    DiscussionInfoListener* fetch = nullptr;
    // Taking the listener yields null until the request has been made, so the condition both waits
    // for the fetch and stores its listener.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return (fetch = core.take<DiscussionInfoListener>("discussion_info|d9|2")); }));
    // The new id alone is not reported: success waits until the fetch has delivered the whole
    // discussion.
    EXPECT_THAT(heard.all(), IsEmpty());
    fetch->OnAnswer(Discussion("d9"), 1);
    EXPECT_THAT(heard.all(), ElementsAre("discussion d9"));
    EXPECT_THAT(watch->heard.all(), ElementsAre("create_ok d9"));

    (new QVCreateDiscussionListener(client, core, success, error))->OnError(30003);
    EXPECT_THAT(watch->heard.all(), ElementsAre("create_ok d9", "create_error 30003"));

    (new QVCreateDiscussionListener(client, core, success, error))->OnAnswer("d10");
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return (fetch = core.take<DiscussionInfoListener>("discussion_info|d10|2")); }));
    // The engine did create d10, but the fetch after it fails. The caller and the watcher then
    // hear the fetch's code as a failed creation, and no create_ok appears for it.
    fetch->OnError(31);
    EXPECT_THAT(heard.all(), ElementsAre("discussion d9", "error 30003", "error 31"));
    EXPECT_THAT(watch->heard.all(),
                ElementsAre("create_ok d9", "create_error 30003", "create_error 31"));
}

TEST_F(DiscussionBridgeTest, MemberChangesAnswerWithTheFreshDiscussion) {
    (new QVOperateDiscussionListener(client, core, "d1", 100, success, error))->OnAnswer(0);
    DiscussionInfoListener* fetch = nullptr;
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return (fetch = core.take<DiscussionInfoListener>("discussion_info|d1|2")); }));
    fetch->OnAnswer(Discussion("d1"), 1);

    (new QVOperateDiscussionListener(client, core, "d1", 102, success, error))->OnAnswer(0);
    (new QVOperateDiscussionListener(client, core, "d1", 101, success, error))->OnAnswer(20407);
    // Operation 100 fetches the discussion and passes it on. Operation 102 succeeds at once with a
    // null discussion, so a success callback must expect null. A failed operation reports its code
    // without any fetch.
    EXPECT_THAT(heard.all(), ElementsAre("discussion d1", "discussion null", "error 20407"));
    // The watcher hears of each operation with its number and result code, whether it succeeded or
    // not.
    EXPECT_THAT(watch->heard.all(),
                ElementsAre("operation 100 0", "operation 102 0", "operation 101 20407"));
    // Only operation 100 led to a fetch; the other two must not add one.
    EXPECT_EQ(core.count("discussion_info|"), 1u);
}

TEST_F(DiscussionBridgeTest, AStoredDiscussionTurnsIntoTheModel) {
    std::shared_ptr<QVDiscussion> got;
    (new QVDiscussionInfoListener([&](const std::shared_ptr<QVDiscussion>& d) { got = d; },
                                  nullptr))
        ->OnAnswer(Discussion("d4"), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->discussionName, "Team");
    EXPECT_EQ(got->creatorId, "u1");
    // The record holds its members as one text, "u1\nu2", which the model turns into a list in the
    // same order.
    EXPECT_THAT(got->memberIdList, ElementsAre("u1", "u2"));
    EXPECT_EQ(got->inviteStatus, 1);
}

}  // namespace
