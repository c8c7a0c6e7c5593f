/*
 * Runs the message commands against an in-memory client and checks both what they send and what
 * they do with the answer. A test attaches a command to a FakeClient, gives it its arguments and
 * calls Execute; the request then lands in the client's list together with the callback that
 * answers it. The test plays the connection by passing data and a status to that callback, so it
 * can change the user, room or store in between. Results are read from the client's records, from
 * the listeners, or from a real store opened for the test. A callback can be used only after
 * Execute has recorded it.
 */
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "messaging/core/base/qv_mutex.h"
#include "messaging/core/commands/message_commands.h"
#include "messaging/core/store/message_store.h"
#include "tests/support/test_support.h"

namespace {

// One captured request. The payload stays in its serialized form, so a test checks the bytes that
// would go out by parsing them back. The default qos of -1 is a value that none of the tests
// expects.
struct Sent {
    bool query = false;
    std::string topic;
    std::string targetId;
    int qos = -1;
    std::string payload;
    // Not owned here. A test may call it directly, which is how requests other than the newest are
    // answered.
    Vessiq::ICallback* callback = nullptr;
};

// Captures what commands send and answers the client's side in memory.
class FakeClient : public ICommandClient {
  public:
    // The same environment parses the captured requests and, through payloadEnvironment(), builds
    // the answers.
    FakeClient() : env_(CPayloadEnvironment::Shared()) {}

    // The recording SendRequest below ignores the channel, so null is enough. The test of the base
    // sending path depends on this null to get its 30001.
    std::shared_ptr<CChannel> channel() const override { return nullptr; }
    std::string currentUserId() const override { return userId; }
    const CPayloadEnvironment& payloadEnvironment() const override { return *env_; }
    // Null unless the store fixture sets it, so the tests without that fixture run their commands
    // with no store at all.
    CMessageStore* store() const override { return storePtr; }
    int64_t clockOffset() const override { return offset; }
    // Counts the calls as well, because the value alone could not show that a later answer left
    // the offset alone.
    void SetClockOffset(int64_t o) override {
        offset = o;
        ++offsetSets;
    }
    // Stands in for the storing step: it copies only content and sender, and reports the outcome
    // through messageId, which the sync command uses to decide what to deliver.
    void HandleDownStreamMessage(const DownStreamFields& m, int qos, CMessageInfo& out) override {
        handledQos.push_back(qos);
        out.content.Assign(m.content);
        out.senderUserId.Assign(m.fromUserId);
        // A content of "dup" stands for a message the store already has,
        // "fail" for one it could not write.
        const std::string& content = m.content;
        // New messages count up from 1 and a duplicate uses no number: "one", "dup", "three"
        // become 1, -1, 2.
        out.messageId = content == "dup"    ? -1
                        : content == "fail" ? CMessageStore::kInsertFailed
                                            : ++nextId;
    }
    // Records the arguments and then runs the base version, so a test sees the decision of the
    // command and also its effect on a store.
    void OnSyncAnswer(int64_t syncTime, bool complete) override {
        syncAnswers.emplace_back(syncTime, complete);
        ICommandClient::OnSyncAnswer(syncTime, complete);
    }
    // Keeps only the contents, in order of delivery. The batch counter rises even for an empty
    // batch, so a test can tell an empty delivery from none.
    void DeliverBatch(std::vector<CMessageInfo> records,
                      std::shared_ptr<std::atomic<bool>>) override {
        for (auto& r : records) delivered.push_back(std::string(r.content.View()));
        ++batches;
    }
    // The pull number is the one given to the command's constructor, or 0 if none was given. A
    // failure of 0 means that the pull was answered.
    void OnSyncFinished(uint64_t pull, int32_t failure) override {
        finishes.emplace_back(pull, failure);
    }
    std::string currentChatRoomId() const override { return room; }
    QvMutex& lock() override { return mutex; }
    void AddChatRoomCommand(CChatMessageCommand* c) override { chatCommands.push_back(c); }
    // Erases by pointer value and does nothing if the command is not in the list. The commands
    // themselves are neither owned nor deleted here.
    void RemoveChatRoomCommand(CChatMessageCommand* c) override { std::erase(chatCommands, c); }
    // Only records and never answers, so the command stays pending until the test calls its
    // callback.
    void SendRequest(bool query, const std::shared_ptr<CChannel>&, const std::string& topic,
                     const std::string& targetId, int qos, const std::string& payload,
                     Vessiq::ICallback* callback) override {
        sent.push_back({query, topic, targetId, qos, payload, callback});
    }

    // Answers the last request as the connection layer would.
    void Answer(int32_t status, const char* time, const std::string& payload = "") {
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_FALSE(sent.empty());
        Vessiq::ICallback* cb = sent.back().callback;
        // Data comes before the status, since the status ends the request. With an empty payload
        // OnData is not called at all, so the command sees a bare status.
        if (!payload.empty()) cb->OnData(payload.data(), static_cast<int32_t>(payload.size()));
        cb->OnStatus(status, time);
    }

    // Parses the newest request as the named message of the com.qvnet.sdk package. Answer does not
    // remove requests, so this also works after an answer, but at least one request must have been
    // sent.
    CPayload Last(const char* name) const {
        return CPayload::Parse(*env_, std::string("com.qvnet.sdk.") + name,
                               sent.back().payload.data(), sent.back().payload.size());
    }

    std::shared_ptr<CPayloadEnvironment> env_;
    std::string userId = "me";
    std::string room;
    CMessageStore* storePtr = nullptr;
    int64_t offset = 0;
    int offsetSets = 0;
    int64_t nextId = 0;
    std::vector<int> handledQos;
    std::vector<std::string> delivered;
    int batches = 0;
    std::vector<std::pair<int64_t, bool>> syncAnswers;
    // (pull, failure) of every finished pull.
    std::vector<std::pair<uint64_t, int32_t>> finishes;
    QvMutex mutex;
    std::vector<CChatMessageCommand*> chatCommands;
    std::vector<Sent> sent;
};

// Collects statuses in order of arrival, so one listener can serve several sends and show their
// results as a sequence.
class Ack : public PublishAckListener {
  public:
    void OnAnswer(int32_t status) override { statuses.push_back(status); }
    std::vector<int32_t> statuses;
};

class History : public HistoryMessageListener {
  public:
    // Copies the fields into strings of its own, so the rows do not depend on how long the
    // command's array lives. Calls are counted apart from rows: an empty answer gives one call and
    // no rows, a failed query no call.
    void OnAnswer(const CMessageInfo* messages, int32_t count) override {
        ++calls;
        for (int i = 0; i < count; ++i) {
            records.push_back({std::string(messages[i].targetId.View()),
                               std::string(messages[i].senderUserId.View()),
                               messages[i].messageDirection, messages[i].sentTime,
                               messages[i].receivedStatus, messages[i].sentStatus});
        }
    }
    struct Row {
        std::string target, sender;
        int direction;
        int64_t sentTime;
        int readStatus, sendStatus;
    };
    void OnError(int32_t code) override { errors.push_back(code); }
    int calls = 0;
    std::vector<Row> records;
    std::vector<int32_t> errors;
};

std::string DownStream(
    const CPayloadEnvironment& env, const char* container,
    const std::vector<std::tuple<std::string, int, std::string, std::string>>& list,
    int64_t syncTime) {
    // Each tuple holds sender, conversation type, group and content. The container name chooses
    // between a sync batch and a history answer, which share the "list" and "syncTime" fields.
    CPayload batch = CPayload::Create(env, std::string("com.qvnet.sdk.") + container);
    for (const auto& [from, type, group, content] : list) {
        CPayload m = batch.AddMessage("list");
        m.SetString("fromUserId", from);
        m.SetInt("type", type);
        // Without a group the field is left out altogether, not written as an empty text.
        if (!group.empty()) m.SetString("groupId", group);
        m.SetString("classname", "QV:TxtMsg");
        m.SetString("content", content);
        // The count already includes the message just added, so the first gets 1700000000001 and
        // the second 1700000000002. The history test relies on this to tell the records apart.
        m.SetInt("dataTime", 1700000000000LL + static_cast<int64_t>(batch.Count("list")));
        m.SetInt("status", 0x30);
    }
    batch.SetInt("syncTime", syncTime);
    // The text must match the name the callers pass letter for letter, or the field is left out.
    if (std::string(container) == "HistoryMessagesOuput") batch.SetInt("hasMsg", 0);
    return batch.Serialize();
}

// A store of its own under the test's home.
class StoreFixture : public ::testing::Test {
  protected:
    // The user's folder is made before the store is opened in it. If opening fails, the assertion
    // ends the set-up and the test body does not run.
    void SetUp() override {
        folder_ = pf::test::testHome() / "app";
        std::filesystem::create_directories(folder_ / "me");
        ASSERT_EQ(store_.Open(folder_.string(), "me"), 1);
        // The client only borrows the store. It is declared after the store, so it is destroyed
        // first and never holds a pointer to a dead one.
        client_.storePtr = &store_;
    }
    // Returns the id of the new row, which a send command takes to find it again. The row starts
    // with a sentStatus of 10, the value that must still be there when no answer has touched it.
    int64_t SaveOutgoing(const char* target, int type) {
        bool created = false;
        return store_.InsertMessage(target, type, "QV:TxtMsg", nullptr, "{\"content\":\"x\"}",
                                    nullptr, nullptr, 0, 1, 10, 0, 0, 0, &created);
    }
    // Meant for conversations with exactly one message, which is why the result test uses a new
    // target for each case. With no row it fails the expectation but still returns an empty record
    // instead of reading past the end of the vector.
    CMessageInfo Row(const char* target, int type) {
        std::vector<CMessageInfo> rows;
        EXPECT_TRUE(store_.GetHistoryMessages(target, type, -1, 10, rows));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? CMessageInfo() : std::move(rows[0]);
    }
    std::filesystem::path folder_;
    CMessageStore store_;
    FakeClient client_;
};

// Builds a send that is ready but not yet executed. An id of 0 means that no stored row belongs to
// it, and the listener may be null. Type and kind together choose the topic, while flag ends up in
// the payload's sessionId.
CMessageCommand* NewSend(FakeClient& client, const char* target, int type, int kind,
                         const char* pushText, const char* pushData, int64_t id, int32_t flag,
                         PublishAckListener* listener) {
    auto* c = new CMessageCommand();
    c->Attach(&client);
    c->SetArgs(std::make_unique<CMessageArgs>(target, type, kind, "QV:TxtMsg",
                                              "{\"content\":\"hi\"}", pushText, pushData, id, flag,
                                              listener));
    return c;
}

}  // namespace

// The length of the text decides the unit, not its value. Up to 10 characters are multiplied by
// 1000, so "5" gives 5000; 11 or more are taken as they are, even though 17000000001 milliseconds
// is still in 1970. Null, empty and non-numeric texts all give 0.
TEST(ServerTimeTest, ShortTextsAreSecondsLongerOnesMilliseconds) {
    struct Case {
        const char* text;
        int64_t millis;
    } cases[] = {
        {"1700000000", 1700000000000LL},     // 10 characters: seconds
        {"1700000000123", 1700000000123LL},  // 13: milliseconds unchanged
        {"17000000001", 17000000001LL},      // 11: milliseconds
        {"5", 5000},
        {"0", 0},
        {"", 0},
        {nullptr, 0},
        {"abc", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseServerTime(c.text), c.millis) << (c.text ? c.text : "(null)");
    }
}

TEST(CommandTest, StatusZeroSetsClockOffsetAndParsesOtherStatusesDoNot) {
    FakeClient client;
    Ack ack;
    // With a time: offset is local minus server time.
    NewSend(client, "u2", 1, 3, nullptr, nullptr, 0, 0, &ack)->Execute();
    // The local clock is read before and after the answer, so the offset must lie between the two
    // readings, each less the server's 1000000000 seconds in milliseconds. An exact comparison
    // would depend on how fast the test runs.
    int64_t before = NowMillis();
    client.Answer(0, "1000000000");
    EXPECT_EQ(client.offsetSets, 1);
    EXPECT_GE(client.offset, before - 1000000000000LL);
    EXPECT_LE(client.offset, NowMillis() - 1000000000000LL);

    // Without a text, and with a time text of 0: the offset stays.
    NewSend(client, "u2", 1, 3, nullptr, nullptr, 0, 0, &ack)->Execute();
    client.Answer(0, nullptr);
    NewSend(client, "u2", 1, 3, nullptr, nullptr, 0, 0, &ack)->Execute();
    client.Answer(0, "0");
    // A failure never touches it.
    NewSend(client, "u2", 1, 3, nullptr, nullptr, 0, 0, &ack)->Execute();
    client.Answer(30003, "response timeout");
    // Four sends were answered, but only the first brought a usable time.
    EXPECT_EQ(client.offsetSets, 1);
    EXPECT_EQ(ack.statuses, (std::vector<int32_t>{0, 0, 0, 30003}));
}

// Conversation type and kind choose both topic and qos: type 1 goes out as ppMsgS with qos 0 for
// kind 1, but as ppMsgP with qos 1 for kind 3. The other cases here all use qos 1.
TEST(MessageCommandTest, PublishesUpStreamMessageOnTheRoutedTopic) {
    struct Case {
        int type;
        int kind;
        const char* topic;
        int qos;
    } cases[] = {
        {1, 1, "ppMsgS", 0},  {1, 3, "ppMsgP", 1},  {4, 1, "chatMsg", 1},
        {7, 1, "pmcMsgN", 1}, {8, 3, "pmpMsgN", 1}, {3, 2, "pgMsgN", 1},
    };
    for (const auto& c : cases) {
        // A new client for each case, so that sent[0] is the request of this case.
        FakeClient client;
        NewSend(client, "t1", c.type, c.kind, nullptr, nullptr, 0, 3, nullptr)->Execute();
        ASSERT_EQ(client.sent.size(), 1u);
        EXPECT_FALSE(client.sent[0].query);
        EXPECT_EQ(client.sent[0].topic, c.topic);
        EXPECT_EQ(client.sent[0].qos, c.qos);
        EXPECT_EQ(client.sent[0].targetId, "t1");
        // Ends the send before its client goes out of scope, so no command is left waiting on it.
        client.Answer(0, "1");
    }

    FakeClient client;
    NewSend(client, "t1", 1, 3, "", "", 0, 3, nullptr)->Execute();
    CPayload up = client.Last("UpStreamMessage");
    EXPECT_EQ(up.GetString("classname"), "QV:TxtMsg");
    EXPECT_EQ(up.GetString("content"), "{\"content\":\"hi\"}");
    EXPECT_EQ(up.GetInt("sessionId"), 3);
    // Count is used because it tells an absent field from an empty one.
    EXPECT_EQ(up.Count("pushText"), 0) << "empty push text stays absent";
    EXPECT_EQ(up.Count("appData"), 0);
    const int64_t firstId = up.GetInt("clientMsgId");
    EXPECT_NE(firstId, 0) << "every message carries an id of its own";
    client.Answer(0, "1");

    NewSend(client, "t1", 1, 3, "push", "data", 0, 0, nullptr)->Execute();
    up = client.Last("UpStreamMessage");
    EXPECT_EQ(up.GetString("pushText"), "push");
    EXPECT_EQ(up.GetString("appData"), "data");
    EXPECT_NE(up.GetInt("clientMsgId"), 0);
    EXPECT_NE(up.GetInt("clientMsgId"), firstId) << "the same text again is another message";
    client.Answer(0, "1");
}

// A stored message is sent with the id its row keeps, and every send of it
// again (after a cut, or a restart) with the same; two rows of the same text
// carry two ids.
TEST_F(StoreFixture, ASendCarriesItsRowsIdEveryTime) {
    client_.userId = "me";
    const int64_t row = SaveOutgoing("u2", 1);
    // The same text again, a moment later.
    const int64_t twin = store_.InsertMessage("u2", 1, "QV:TxtMsg", nullptr, "{\"content\":\"x\"}",
                                              nullptr, nullptr, 0, 1, 10, 0, 5, 0, nullptr);
    ASSERT_GT(row, 0);
    ASSERT_GT(twin, 0);
    // The row has its id from the moment it is inserted, before anything is sent.
    const int64_t kept = store_.ClientMessageId(row);
    ASSERT_NE(kept, 0);
    EXPECT_NE(store_.ClientMessageId(twin), kept);

    CMessageCommand* send = NewSend(client_, "u2", 1, 3, nullptr, nullptr, row, 3, nullptr);
    send->Execute();
    EXPECT_EQ(client_.Last("UpStreamMessage").GetInt("clientMsgId"), kept);
    // Sends the same command object again while its first request is still unanswered, as after a
    // cut connection. The answer below goes to the second request.
    send->PrepareAgain();
    send->Execute();
    EXPECT_EQ(client_.Last("UpStreamMessage").GetInt("clientMsgId"), kept);
    client_.Answer(0, "1");
    // A new command for the same row stands for a restart: it shares nothing with the first except
    // the row, so the id can only come from the store.
    NewSend(client_, "u2", 1, 3, nullptr, nullptr, row, 3, nullptr)->Execute();
    EXPECT_EQ(client_.Last("UpStreamMessage").GetInt("clientMsgId"), kept) << "after a restart";
    client_.Answer(0, "1");
    NewSend(client_, "u2", 1, 3, nullptr, nullptr, twin, 3, nullptr)->Execute();
    EXPECT_EQ(client_.Last("UpStreamMessage").GetInt("clientMsgId"), store_.ClientMessageId(twin));
    client_.Answer(0, "1");

    // A row stored before rows kept ids gets one with its first send, and
    // keeps it for the next.
    ASSERT_TRUE(store_.SetClientMessageId(row, 0));
    NewSend(client_, "u2", 1, 3, nullptr, nullptr, row, 3, nullptr)->Execute();
    const int64_t given = client_.Last("UpStreamMessage").GetInt("clientMsgId");
    EXPECT_NE(given, 0);
    // The id made during the send was written back to the row. Otherwise the next send would make
    // another, and the same message would go out under two ids.
    EXPECT_EQ(store_.ClientMessageId(row), given);
    client_.Answer(0, "1");
}

TEST_F(StoreFixture, SendResultIsRecordedInTheStore) {
    Ack ack;
    // Acknowledged with the server time.
    int64_t sent = SaveOutgoing("u2", 1);
    ASSERT_GT(sent, 0);
    NewSend(client_, "u2", 1, 3, nullptr, nullptr, sent, 3, &ack)->Execute();
    client_.Answer(0, "1700000000123");
    CMessageInfo row = Row("u2", 1);
    // An acknowledged row has 30 and a failed one 20.
    EXPECT_EQ(row.sentStatus, 30);
    EXPECT_EQ(row.sentTime, 1700000000123LL);

    // Acknowledged without a time: the local time stands in.
    int64_t noTime = SaveOutgoing("u3", 1);
    NewSend(client_, "u3", 1, 3, nullptr, nullptr, noTime, 3, &ack)->Execute();
    // Read after Execute but before the answer, so the check below proves that the time is taken
    // when the answer arrives and not when the message was sent.
    int64_t before = NowMillis();
    client_.Answer(0, "0");
    row = Row("u3", 1);
    EXPECT_EQ(row.sentStatus, 30);
    EXPECT_GE(row.sentTime, before);
    EXPECT_LE(row.sentTime, NowMillis());

    // Refused: failed, and the code is kept on the conversation.
    int64_t refused = SaveOutgoing("u4", 1);
    NewSend(client_, "u4", 1, 3, nullptr, nullptr, refused, 3, &ack)->Execute();
    client_.Answer(20406, "");
    EXPECT_EQ(Row("u4", 1).sentStatus, 20);

    // Timed out: failed, no code kept.
    int64_t late = SaveOutgoing("u5", 1);
    NewSend(client_, "u5", 1, 3, nullptr, nullptr, late, 3, &ack)->Execute();
    client_.Answer(30003, "response timeout");
    EXPECT_EQ(Row("u5", 1).sentStatus, 20);
    // The listener gets the status as it came, although the store records both failures as 20.
    EXPECT_EQ(ack.statuses, (std::vector<int32_t>{0, 0, 20406, 30003}));
}

TEST(SyncCommandTest, PullsFromTheStoredTimeAndDeliversWhatTheStoreKept) {
    FakeClient client;
    // The 7 is the number of this pull. It comes back in OnSyncFinished, which tells the client
    // which pull has ended.
    auto* sync = new CSyncMessageCommand(7);
    sync->Attach(&client);
    // A sync needs no arguments. The other sync tests leave this call out and Execute works the
    // same.
    sync->SetArgs(nullptr);
    sync->Execute();
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_TRUE(client.sent[0].query);
    EXPECT_EQ(client.sent[0].topic, "pullMsg");
    EXPECT_EQ(client.sent[0].targetId, "");
    EXPECT_EQ(client.sent[0].qos, 0);
    CPayload request = client.Last("SyncRequestMsg");
    EXPECT_EQ(request.GetInt("syncTime"), 0) << "no store: from the start";
    // The field must be present even though its value is 0, so presence and value are checked
    // separately.
    EXPECT_EQ(request.Count("ispolling"), 1);
    EXPECT_EQ(request.GetInt("ispolling"), 0);

    // Three messages, the second a duplicate: two delivered, in order.
    client.Answer(
        0, "1700000000",
        DownStream(client.payloadEnvironment(), "DownStreamMessages",
                   {{"a", 1, "", "one"}, {"a", 1, "", "dup"}, {"b", 1, "", "three"}}, 99));
    // All three messages went through the storing step. The duplicate is dropped only afterwards,
    // because of the -1 it got there.
    EXPECT_EQ(client.handledQos, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(client.delivered, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(client.finishes, (std::vector<std::pair<uint64_t, int32_t>>{{7, 0}}));
}

TEST(SyncCommandTest, AMessageTheStoreCouldNotWriteEndsTheBatchAndHoldsTheSyncTime) {
    FakeClient client;
    auto* sync = new CSyncMessageCommand();
    sync->Attach(&client);
    sync->Execute();
    client.Answer(
        0, "1",
        DownStream(client.payloadEnvironment(), "DownStreamMessages",
                   {{"a", 1, "", "one"}, {"a", 1, "", "fail"}, {"b", 1, "", "three"}}, 99));
    // Nothing after the unwritten message overtakes it when it is pulled again.
    EXPECT_EQ(client.handledQos.size(), 2u);
    EXPECT_EQ(client.delivered, std::vector<std::string>{"one"});
    // The batch's time is still passed on, but with false for complete. Moving the stored time to
    // 99 would make the next pull skip the two messages that were not stored.
    EXPECT_EQ(client.syncAnswers, (std::vector<std::pair<int64_t, bool>>{{99, false}}));
    // Answered: what was stored is kept, and the rest is pulled again.
    EXPECT_EQ(client.finishes, (std::vector<std::pair<uint64_t, int32_t>>{{0, 0}}));
}

TEST_F(StoreFixture, AnswersForTheUserBeforeNeverReachTheNextUsersStore) {
    // Started for "me"; answered after another user's store was opened.
    int64_t mine = SaveOutgoing("u2", 1);
    Ack ack;
    CMessageCommand* send = NewSend(client_, "u2", 1, 3, nullptr, nullptr, mine, 3, &ack);
    // Both requests stay unanswered: sent[0] is the message and sent[1] the pull, each started
    // while "me" was the user.
    send->Execute();
    auto* sync = new CSyncMessageCommand();
    sync->Attach(&client_);
    sync->Execute();

    std::filesystem::create_directories(folder_ / "next");
    // The same store object is opened again, so the client's pointer stays valid but now leads to
    // the other user's rows.
    ASSERT_EQ(store_.Open(folder_.string(), "next"), 1);
    client_.userId = "next";
    int64_t theirs = SaveOutgoing("u2", 1);
    // Equal ids are what gives this test its force: a late answer that went by row id alone would
    // change the wrong user's message.
    ASSERT_EQ(theirs, mine) << "the same row id in the other user's store";

    // Called directly, because Answer would reach only the newest request.
    client_.sent[0].callback->OnStatus(30011, "");
    // The sender is still told about the failure; only the store is left alone.
    EXPECT_EQ(ack.statuses, std::vector<int32_t>{30011});
    EXPECT_EQ(Row("u2", 1).sentStatus, 10) << "the next user's message is untouched";

    std::string batch = DownStream(client_.payloadEnvironment(), "DownStreamMessages",
                                   {{"a", 1, "", "old"}}, 1700000000500LL);
    client_.sent[1].callback->OnData(batch.data(), static_cast<int32_t>(batch.size()));
    client_.sent[1].callback->OnStatus(0, "1");
    EXPECT_TRUE(client_.delivered.empty());
    EXPECT_TRUE(client_.syncAnswers.empty());
    int64_t syncTime = 0;
    // Passes whether the store reports no time or a time of 0. Storing the old batch's
    // 1700000000500 would make the next user's first pull skip messages.
    EXPECT_FALSE(store_.GetSyncTime(syncTime) && syncTime != 0);
}

TEST(SyncCommandTest, AFailedPullIsToldAsFailedAndDeliversNothing) {
    struct Case {
        const char* name;
        int32_t status;
        std::string answer;
        int32_t failure;
    } cases[] = {
        {"time-out", 30003, "", 30003},
        {"refused", 1, "", 1},
        {"an answer that is no batch", 0, std::string("\xff\xff\xff", 3), 32001},
    };
    for (const Case& c : cases) {
        FakeClient client;
        auto* sync = new CSyncMessageCommand(3);
        sync->Attach(&client);
        sync->Execute();
        client.Answer(c.status, "1", c.answer);
        // Checks the number of calls, so even an empty batch would count as a delivery.
        EXPECT_EQ(client.batches, 0) << c.name;
        EXPECT_EQ(client.finishes, (std::vector<std::pair<uint64_t, int32_t>>{{3, c.failure}}))
            << c.name;
    }
}

TEST_F(StoreFixture, SyncTimeOnlyMovesForward) {
    ASSERT_TRUE(store_.SetSyncTime(500));
    // The first round answers with an older time and the second with a newer one. The second
    // request still asks from 500, which proves that 400 was not stored; after it 800 is.
    for (int64_t answered : {int64_t{400}, int64_t{800}}) {
        auto* sync = new CSyncMessageCommand();
        sync->Attach(&client_);
        sync->Execute();
        EXPECT_EQ(client_.Last("SyncRequestMsg").GetInt("syncTime"), 500);
        // A batch without messages still carries a sync time that counts.
        client_.Answer(
            0, "1", DownStream(client_.payloadEnvironment(), "DownStreamMessages", {}, answered));
    }
    int64_t stored = 0;
    ASSERT_TRUE(store_.GetSyncTime(stored));
    EXPECT_EQ(stored, 800);
}

TEST(ChatRoomPullTest, PullsForTheCurrentRoomAndStopsWhenLeftOrCancelled) {
    FakeClient client;
    client.room = "room1";
    // Starts a pull whose arguments name a different room, so a request for "room1" can only come
    // from the client's current room. The command is returned so that a test can compare or cancel
    // it.
    auto start = [&](int64_t time, int count) {
        auto* c = new CChatMessageCommand();
        c->Attach(&client);
        c->SetArgs(std::make_unique<CChatPullArgs>(time, "other-room", count));
        c->Execute();
        return c;
    };
    // One message comes from the user's own id; it is delivered like the other.
    std::string two = DownStream(client.payloadEnvironment(), "DownStreamMessages",
                                 {{"a", 4, "room1", "x"}, {"me", 4, "room1", "y"}}, 1);

    CChatMessageCommand* c = start(42, 10);
    EXPECT_EQ(client.sent.back().topic, "chrmPull");
    EXPECT_EQ(client.sent.back().targetId, "room1") << "the current room, not the command's";
    EXPECT_EQ(client.Last("ChrmPullMsg").GetInt("syncTime"), 42);
    EXPECT_EQ(client.Last("ChrmPullMsg").GetInt("count"), 10);
    // The command is registered while it waits for its answer and removed once the answer is in.
    EXPECT_EQ(client.chatCommands, std::vector<CChatMessageCommand*>{c});
    client.Answer(0, "1", two);
    EXPECT_EQ(client.delivered, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(client.chatCommands.empty());

    // Left the room before the answer: nothing.
    start(0, 0);
    client.room.clear();
    client.Answer(0, "1", two);
    // Cancelled before the answer: nothing.
    client.room = "room1";
    // Cancelled after Execute, so the request is already out and its answer still arrives.
    start(0, 0)->Cancel();
    client.Answer(0, "1", two);
    // A failed pull reports nothing.
    start(0, 0);
    client.Answer(30003, "response timeout");
    // The two come from the first pull; the three later ones added nothing. Each of those also
    // left the client's list, whether the room was left, the pull cancelled or the request failed.
    EXPECT_EQ(client.delivered.size(), 2u);
    EXPECT_TRUE(client.chatCommands.empty());
}

// Types 2, 3, 5 and 6 have topics of their own. The others tried here, 0 among them, share qryPMsg
// with type 1.
TEST(HistoryCommandTest, TopicByConversationType) {
    struct Case {
        int type;
        const char* topic;
    } cases[] = {{1, "qryPMsg"}, {2, "qryDMsg"}, {3, "qryGMsg"}, {4, "qryPMsg"}, {5, "qryCMsg"},
                 {6, "qrySMsg"}, {7, "qryPMsg"}, {8, "qryPMsg"}, {0, "qryPMsg"}};
    for (const auto& c : cases) {
        FakeClient client;
        History listener;
        auto* h = new CHistoryCommand();
        h->Attach(&client);
        h->SetArgs(std::make_unique<CHistoryArgs>("t", c.type, 77, 20, "me", &listener));
        h->Execute();
        EXPECT_EQ(client.sent.back().topic, c.topic) << c.type;
        EXPECT_TRUE(client.sent.back().query);
        EXPECT_EQ(client.sent.back().qos, 1);
        // The conversation is named inside the payload, so the request itself has no target.
        EXPECT_EQ(client.sent.back().targetId, "");
        CPayload in = client.Last("HistoryMessageInput");
        EXPECT_EQ(in.GetString("targetId"), "t");
        EXPECT_EQ(in.GetInt("dataTime"), 77);
        EXPECT_EQ(in.GetInt("size"), 20);
        client.Answer(30003, "response timeout");
        EXPECT_EQ(listener.calls, 0);
        EXPECT_EQ(listener.errors, std::vector<int32_t>{30003}) << "a failed query says so";
    }
}

// Asks for bob's private history as "me".
void AskHistory(FakeClient& client, History& listener) {
    // The listener is passed as a plain pointer, so the caller must keep it alive until the query
    // is answered.
    auto* h = new CHistoryCommand();
    h->Attach(&client);
    h->SetArgs(std::make_unique<CHistoryArgs>("bob", 1, 0, 20, "me", &listener));
    h->Execute();
}

TEST(HistoryCommandTest, AnAnswerThatIsNoHistoryIsAnError) {
    FakeClient client;
    History listener;
    AskHistory(client, listener);
    // Status 0 with bytes that do not parse: the listener gets an error, not an empty history.
    client.Answer(0, "1", "\xff\xff\xff");
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(listener.errors, std::vector<int32_t>{32001});
}

TEST(HistoryCommandTest, RecordsTakeTheirTargetAndDirectionFromTheSender) {
    FakeClient client;
    History listener;
    AskHistory(client, listener);
    // The first two records have no group, so both belong to bob, the conversation asked for; the
    // sender only sets the direction, 0 for "me" and 1 for bob. The third has a group and takes
    // "g1" as its target.
    client.Answer(
        0, "1700000000",
        DownStream(client.payloadEnvironment(), "HistoryMessagesOuput",
                   {{"me", 1, "", "mine"}, {"bob", 1, "", "his"}, {"carl", 3, "g1", "g"}}, 5));
    ASSERT_EQ(listener.calls, 1);
    ASSERT_EQ(listener.records.size(), 3u);
    EXPECT_EQ(listener.records[0].target, "bob");
    EXPECT_EQ(listener.records[0].direction, 0);
    EXPECT_EQ(listener.records[1].target, "bob");
    EXPECT_EQ(listener.records[1].sender, "bob");
    EXPECT_EQ(listener.records[1].direction, 1);
    EXPECT_EQ(listener.records[2].target, "g1");
    EXPECT_EQ(listener.records[1].readStatus, 1);
    EXPECT_EQ(listener.records[1].sendStatus, 30);
    EXPECT_EQ(listener.records[1].sentTime, 1700000000002LL);

    // An empty answer still reaches the listener, with no records.
    History empty;
    auto* h2 = new CHistoryCommand();
    h2->Attach(&client);
    h2->SetArgs(std::make_unique<CHistoryArgs>("bob", 1, 0, 20, "me", &empty));
    h2->Execute();
    client.Answer(0, "1", DownStream(client.payloadEnvironment(), "HistoryMessagesOuput", {}, 0));
    EXPECT_EQ(empty.calls, 1);
    EXPECT_TRUE(empty.records.empty());
}

TEST(RelationCommandTest, TellsTheServerTheConversationType) {
    FakeClient client;
    auto* r = new CAddRelationCommand();
    r->Attach(&client);
    r->SetArgs(std::make_unique<CRelationArgs>("bob", 5));
    r->Execute();
    EXPECT_EQ(client.sent.back().topic, "addRelation");
    EXPECT_EQ(client.sent.back().targetId, "bob");
    EXPECT_EQ(client.sent.back().qos, 0);
    EXPECT_TRUE(client.sent.back().query);
    EXPECT_EQ(client.Last("RelationsInput").GetInt("type"), 5);
    // No listener belongs to this command, so the answer only ends it.
    client.Answer(32001, "no payload");
}

TEST(CommandTest, WithoutAChannelTheCommandIsAnsweredAtOnce) {
    // The real sending path: no channel at all gives 30001 straight away.
    class Plain : public FakeClient {
      public:
        // Undoes the recording of FakeClient by passing the request on to the base class, which
        // finds the null channel.
        void SendRequest(bool query, const std::shared_ptr<CChannel>& channel,
                         const std::string& topic, const std::string& targetId, int qos,
                         const std::string& payload, Vessiq::ICallback* callback) override {
            ICommandClient::SendRequest(query, channel, topic, targetId, qos, payload, callback);
        }
    } client;
    Ack ack;
    // No Answer call follows: the status arrives before Execute returns.
    NewSend(client, "u2", 1, 3, nullptr, nullptr, 0, 0, &ack)->Execute();
    EXPECT_EQ(ack.statuses, std::vector<int32_t>{30001});
}

#ifdef PEMO_PROTOC
// Decoded by the stock compiler with our schema, and with a schema of the
// message's first five fields only, as a cloud that does not know the id
// has it: that one reads the five and keeps the id as an unknown field.
TEST(MessageCommandTest, PayloadDecodesWithTheStockCompiler) {
    FakeClient client;
    CMessageCommand* send = NewSend(client, "u2", 1, 3, "push", nullptr, 0, 3, nullptr);
    send->Execute();
    // Read while the send is still unanswered, for comparison with the decoded text.
    const int64_t id = send->clientMsgId();
    ASSERT_NE(id, 0);
    auto dir = pf::test::testHome();
    auto bin = dir / "payload.bin";
    {
        // The block closes the file, so all bytes are on disk before the compiler reads them.
        std::ofstream f(bin, std::ios::binary);
        f << client.sent.back().payload;
    }
    std::filesystem::create_directories(dir / "five");
    std::ofstream(dir / "five" / "Five.proto") << "syntax = \"proto2\";\n"
                                                  "package com.qvnet.sdk;\n"
                                                  "message UpStreamMessage {\n"
                                                  "    required int32 sessionId = 1;\n"
                                                  "    required string classname = 2;\n"
                                                  "    required string content = 3;\n"
                                                  "    optional string pushText = 4;\n"
                                                  "    optional string appData = 5;\n"
                                                  "}\n";
    // Decodes the saved payload with the schema in the given folder and returns the text. The
    // compiler must exit with 0, which it would not do if a required field were missing.
    const auto decode = [&](const std::filesystem::path& folder, const char* file) {
        auto out = dir / "decoded.txt";
        std::string cmd = std::string(PEMO_PROTOC) + " --decode=com.qvnet.sdk.UpStreamMessage -I " +
                          folder.string() + " " + file + " < " + bin.string() + " > " +
                          out.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream f(out);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    // There is no appData line, because the send was given null for it.
    const std::string five =
        "sessionId: 3\n"
        "classname: \"QV:TxtMsg\"\n"
        "content: \"{\\\"content\\\":\\\"hi\\\"}\"\n"
        "pushText: \"push\"\n";
    EXPECT_EQ(decode(pf::test::sourceDir() / "messaging/core/commands", "CSMsg.proto"),
              five + "clientMsgId: " + std::to_string(id) + "\n");
    // An unknown number is printed unsigned, so the id is converted first: -1 would appear as
    // 18446744073709551615.
    EXPECT_EQ(decode(dir / "five", "Five.proto"),
              five + "6: " + std::to_string(static_cast<uint64_t>(id)) + "\n");
    client.Answer(0, "1");
}
#endif
