// The core client on its own: incoming packets, the persistent-flag rules,
// sync bookkeeping and status handling, without a connection.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/commands/message_commands.h"
#include "messaging/core/commands/payload.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "tests/messaging/core/answers.h"
#include "tests/messaging/core/client_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A client with an open user store and no network, driven by calling its entry points directly.
// Tests feed it serialized packets through Publish and then look at the store, the sync time and
// the recorded callbacks. The client is marked connected by hand, so pushes are handed on while
// anything that needs a real channel fails.
class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitInTestHome(client_, "appkey", "device");
        // Syncs are started by hand here.
        client_.StopLoop();
        client_.SetMessageListener(&listener_);
        client_.SetExceptionListener(&listener_);
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(client_.OpenUserStore("me"));
        client_.SetConnected(true);
        // The flag's bit 0 asks for storing and bit 1 for counting as unread, so 3 is both, 1
        // stored only, 2 counted only and 0 neither. The cases of the first test depend on these
        // four.
        client_.RegisterMessageType("QV:TxtMsg", 3);
        client_.RegisterMessageType("QV:Stored", 1);
        client_.RegisterMessageType("QV:Counted", 2);
        client_.RegisterMessageType("QV:Nothing", 0);
    }

    // Serializes a message as the server would push it. An empty group leaves groupId out
    // altogether, which is how one-to-one messages are sent here.
    std::string Down(const std::string& from, int type, const std::string& group,
                     const std::string& classname, const std::string& content, int64_t dataTime,
                     int64_t status) {
        CPayload m =
            CPayload::Create(client_.payloadEnvironment(), "com.qvnet.sdk.DownStreamMessage");
        m.SetString("fromUserId", from);
        m.SetInt("type", type);
        if (!group.empty()) m.SetString("groupId", group);
        m.SetString("classname", classname);
        m.SetString("content", content);
        m.SetInt("dataTime", dataTime);
        m.SetInt("status", status);
        return m.Serialize();
    }
    // Takes the path of a packet from the connection: topic, target, QoS and raw bytes. The
    // default QoS of 1 matters, since pushes with QoS 0 leave the sync time alone.
    void Publish(const std::string& topic, const std::string& bytes, int qos = 1,
                 const std::string& target = "") {
        client_.OnPublish(topic.c_str(), target.c_str(), qos, bytes.data(),
                          static_cast<int32_t>(bytes.size()));
    }
    // A time of 0 or a null room leaves the field out, so a notice without a time can be built as
    // well.
    std::string Notify(int type, int64_t time, const char* room = nullptr) {
        CPayload n = CPayload::Create(client_.payloadEnvironment(), "com.qvnet.sdk.NotifyMsg");
        n.SetInt("type", type);
        if (time != 0) n.SetInt("time", time);
        if (room) n.SetString("chrmId", room);
        return n.Serialize();
    }
    // Counts by reading the history, at most 100 rows, and so changes the conversation's unread
    // state.
    int64_t Rows(const std::string& target, int type) {
        std::vector<CMessageInfo> rows;
        store_.GetHistoryMessages(target, type, -1, 100, rows);
        return static_cast<int64_t>(rows.size());
    }
    // A message that is always delivered, so that everything queued before it
    // has been handed over once it arrives.
    void Flush() {
        // Static, so that each marker is new: f1, f2 and so on. A repeated marker would let the
        // wait end on an earlier flush.
        static int n = 0;
        std::string marker = "f" + std::to_string(++n);
        // QV:Nothing is registered with flag 0 and QoS is 0, so the marker leaves no row, no
        // unread count and no change of the sync time. It does add one entry to the recorded
        // messages.
        Publish("s_msg", Down("flush", 1, "", "QV:Nothing", marker, 1, 0), 0);
        // ASSERT in a helper leaves only the helper; the calling test goes on after a failed
        // flush.
        ASSERT_TRUE(listener_.WaitContent(marker));
    }

    // The listener outlives the client, whose threads may still call it.
    RecordingListener listener_;
    // Declared before the client, which holds its address: members are destroyed in reverse order,
    // so the client goes first.
    CMessageStore store_;
    QVnetClient client_{&store_};
};

}  // namespace

// For registered types the registered flag decides and the packet's status bits are ignored:
// QV:Nothing with 0x30 is not stored. For unregistered types the status decides, 0x10 for storing
// and 0x20 for counting. Chat rooms and public services have rules of their own on top.
TEST_F(ClientTest, PersistentFlagDecidesStoringAndCounting) {
    struct Case {
        const char* name;
        const char* classname;
        int type;
        const char* from;
        int64_t status;
        bool loaded;  // public-service list loaded
        bool stored;
        int unread;
        int direction;
    } cases[] = {
        {"registered store+count", "QV:TxtMsg", 1, "a1", 0, false, true, 1, 1},
        {"registered store", "QV:Stored", 1, "a2", 0x30, false, true, 0, 1},
        {"registered count only", "QV:Counted", 1, "a3", 0x30, false, false, 0, 1},
        {"registered neither", "QV:Nothing", 1, "a4", 0x30, false, false, 0, 1},
        {"unregistered 0x30", "X:Other", 1, "a5", 0x30, false, true, 1, 1},
        {"unregistered 0x10", "X:Other", 1, "a6", 0x10, false, true, 0, 1},
        {"unregistered 0x20", "X:Other", 1, "a7", 0x20, false, false, 0, 1},
        {"unregistered 0", "X:Other", 1, "a8", 0, false, false, 0, 1},
        {"group", "QV:TxtMsg", 3, "a9", 0, false, true, 1, 1},
        {"chat room, other sender", "QV:TxtMsg", 4, "b1", 0, false, true, 0, 1},
        {"chat room, own message", "QV:TxtMsg", 4, "me", 0, false, true, 0, 0},
        {"service before list, no store bit", "QV:Nothing", 7, "mc1", 0, false, true, 0, 1},
        {"service before list, counted type", "QV:TxtMsg", 8, "mp1", 0, false, true, 0, 1},
        {"service after list, unknown account", "QV:TxtMsg", 8, "mp2", 0, true, false, 0, 1},
    };
    // Raised by one for each case, so every message has a time of its own to check against
    // sentTime.
    int64_t time = 1700000000000LL;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client_.SetPublicServiceListLoaded(c.loaded);
        // Types 2 to 4 are addressed to a group, so case a9 of type 3 lands in conversation g-a9,
        // while a1 of type 1 lands in a1. Each case has its own sender and so its own
        // conversation, which lets unread and row counts start at zero.
        std::string group = (c.type >= 2 && c.type <= 4) ? std::string("g-") + c.from : "";
        std::string target = group.empty() ? c.from : group;
        size_t before = listener_.messages().size();
        Publish("s_msg", Down(c.from, c.type, group, c.classname, "{\"n\":1}", ++time, c.status),
                0);
        // Delivery runs on another thread, so the test waits for one more message than before.
        // Stored or not, each case is delivered.
        ASSERT_TRUE(listener_.WaitMessages(before + 1));
        Delivered d = listener_.messages().back();
        // A delivered id above 0 stands for a stored row; a message that was only passed through
        // carries 0.
        EXPECT_EQ(d.id > 0, c.stored);
        if (!c.stored) {
            EXPECT_EQ(d.id, 0);
        }
        // Reading the history marks the conversation read: count first.
        EXPECT_EQ(store_.GetUnreadCount(target, c.type), c.unread);
        EXPECT_EQ(Rows(target, c.type), c.stored ? 1 : 0);
        // Direction 0 is an own message and 1 a received one; only the chat room case sent by "me"
        // expects 0.
        EXPECT_EQ(d.direction, c.direction);
        EXPECT_EQ(d.target, target);
        EXPECT_EQ(d.sender, c.from);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.readStatus, 0);
        EXPECT_EQ(d.sendStatus, 30);
        EXPECT_EQ(d.sentTime, time);
        // Nothing else is queued behind a message pushed alone, so none are left.
        EXPECT_EQ(d.left, 0);
    }
}

TEST_F(ClientTest, TheSameMessageTwiceIsStoredAndDeliveredOnce) {
    // Both pushes carry the same bytes, so sender, time and content agree and the second counts as
    // a duplicate.
    std::string m = Down("bob", 1, "", "QV:TxtMsg", "{\"content\":\"hi\"}", 1700000000000LL, 0x31);
    Publish("s_msg", m);
    Publish("s_msg", m);
    // The flush is queued behind both pushes; once it has arrived, a second delivery would have
    // been recorded too.
    Flush();
    auto got = listener_.messages();
    ASSERT_EQ(got.size(), 2u) << "the message and the flush";
    EXPECT_EQ(got[0].content, "{\"content\":\"hi\"}");
    EXPECT_EQ(Rows("bob", 1), 1);
}

// Two conditions have to hold together: QoS 1 and bit 0 of the status. 0x30 has only the store and
// count bits, 0x31 adds bit 0. In order, the sync time stays 0 after the first two cases, goes to
// 3000 with the third and is still 3000 after the older 2500.
TEST_F(ClientTest, PushedMessageMovesTheSyncTimeOnlyWithQos1AndBit0) {
    struct Case {
        int qos;
        int64_t status;
        int64_t dataTime;
        int64_t syncAfter;
    } cases[] = {
        {0, 1, 1000, 0},
        {1, 0x30, 2000, 0},
        {1, 0x31, 3000, 3000},
        {1, 0x31, 2500, 3000},  // never backwards
    };
    // A sync has caught up since the connection came up.
    client_.OnSyncStored();
    int n = 0;
    for (const auto& c : cases) {
        Publish("s_msg",
                Down("s" + std::to_string(++n), 1, "", "QV:TxtMsg", "{}", c.dataTime, c.status),
                c.qos);
        int64_t syncTime = -1;
        // A store without a sync time may answer false, which is accepted only while none is
        // expected.
        ASSERT_TRUE(store_.GetSyncTime(syncTime) || c.syncAfter == 0);
        // An untouched -1 is read as 0, so "not set yet" compares equal to the expected 0.
        if (syncTime == -1) syncTime = 0;
        EXPECT_EQ(syncTime, c.syncAfter) << "case " << n;
    }
    EXPECT_GT(client_.lastSyncTime(), 0);
}

// The sync time marks how far everything has been received. A push that moved it past messages
// missed while away would keep the next pull from asking for them.
TEST_F(ClientTest, APushMovesTheSyncTimeOnlyOnceASyncCaughtUpSinceConnecting) {
    auto syncTime = [&] {
        int64_t t = 0;
        return store_.GetSyncTime(t) ? t : 0;
    };
    // Sets a time to start from, so a wrong move to 5000 would show.
    ASSERT_TRUE(store_.SetSyncTime(1000));
    // Just connected: what came while away is not pulled yet, so a push may
    // not move the sync time past it. The message itself is kept.
    Publish("s_msg", Down("a1", 1, "", "QV:TxtMsg", "{}", 5000, 0x31));
    EXPECT_EQ(syncTime(), 1000);
    EXPECT_EQ(Rows("a1", 1), 1);

    client_.OnSyncStored();
    Publish("s_msg", Down("a2", 1, "", "QV:TxtMsg", "{}", 6000, 0x31));
    EXPECT_EQ(syncTime(), 6000);

    // Every way of losing the connection starts over.
    for (auto drop : {+[](QVnetClient& c) { c.SetConnected(false); },
                      +[](QVnetClient& c) { c.SetConnected(true); },
                      +[](QVnetClient& c) { c.OnStatus(30011, "socket disconnect."); },
                      +[](QVnetClient& c) { c.Disconnect(2); }}) {
        // Each round first allows pushes to move the time, then drops the connection in one of
        // four ways, one being a second SetConnected(true) without a loss in between. After
        // connecting again the push must leave the time at its old value.
        client_.OnSyncStored();
        drop(client_);
        client_.SetConnected(true);
        int64_t before = syncTime();
        Publish("s_msg", Down("a3", 1, "", "QV:TxtMsg", "{}", before + 1000, 0x31));
        EXPECT_EQ(syncTime(), before);
    }
}

TEST_F(ClientTest, StoredMessagesAreToldAlsoWhenTheConnectionDropsWhileTheyWait) {
    // A pulled batch is handed over spaced out; the connection drops before
    // its turn comes. Its messages are stored, so no later sync tells them.
    std::vector<CMessageInfo> batch(20);
    // Ids run from 1 to 20 and contents from m0 to m19; the final content is replaced below by
    // "last", which the test waits for.
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].messageId = static_cast<int64_t>(i + 1);
        batch[i].content.Assign("m" + std::to_string(i));
    }
    batch.back().content.Assign("last");
    client_.DeliverBatch(batch, nullptr);
    // Comes right after the batch was queued, so most of it should still be waiting when the
    // connection goes.
    client_.SetConnected(false);
    ASSERT_TRUE(listener_.WaitContent("last"));
    auto told = listener_.messages();
    // Exactly as many as were queued: none lost and none told twice. The loop below checks their
    // order too.
    ASSERT_EQ(told.size(), batch.size());
    for (size_t i = 0; i + 1 < batch.size(); ++i) {
        EXPECT_EQ(told[i].content, "m" + std::to_string(i));
    }
}

// A message the user sent from another device comes back under the topic it was published to, with
// the conversation as the packet's target. The cases fix the type for each known topic, type 1 for
// the unknown "foo" and "xxMsgP", and no message at all for "Msg" and "xMsgP".
TEST_F(ClientTest, OwnMessagesFromAnotherDeviceTakeTheTypeOfTheirTopic) {
    struct Case {
        const char* topic;
        int type;  // 0: ignored
    } cases[] = {
        {"ppMsgP", 1},  {"ppMsgS", 1},  {"pdMsgN", 2}, {"pgMsgP", 3}, {"chatMsg", 4}, {"pcMsgP", 5},
        {"pmcMsgN", 7}, {"pmpMsgN", 8}, {"foo", 1},    {"xxMsgP", 1}, {"Msg", 0},     {"xMsgP", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        CPayload up =
            CPayload::Create(client_.payloadEnvironment(), "com.qvnet.sdk.UpStreamMessage");
        up.SetInt("sessionId", 3);
        up.SetString("classname", "QV:TxtMsg");
        // The running number makes each content different, and the target below is numbered the
        // same way, so no case can be dropped as a repeat of another.
        std::string content = "{\"own\":" + std::to_string(++n) + "}";
        up.SetString("content", content);
        up.SetString("pushText", "pt");
        std::string target = "t" + std::to_string(n);
        // Includes the flush markers of earlier rounds, so the checks below are relative to it.
        size_t before = listener_.messages().size();
        Publish(c.topic, up.Serialize(), 1, target);
        Flush();
        auto got = listener_.messages();
        if (c.type == 0) {
            EXPECT_EQ(got.size(), before + 1) << "only the flush";
            continue;
        }
        // The own message and then the flush, which puts the message at index before.
        ASSERT_EQ(got.size(), before + 2);
        const Delivered& d = got[before];
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.target, target);
        EXPECT_EQ(d.sender, "me");
        EXPECT_EQ(d.direction, 0);
        // Own messages arrive already read and sent, with sender "me" though the packet names no
        // sender.
        EXPECT_EQ(d.readStatus, 1);
        EXPECT_EQ(d.sendStatus, 30);
        EXPECT_GT(d.id, 0);
        // Asked before Rows, whose history read would clear the count and hide a wrong one.
        EXPECT_EQ(store_.GetUnreadCount(target, c.type), 0);
        EXPECT_EQ(Rows(target, c.type), 1);
    }
}

TEST_F(ClientTest, NotifiesStartASyncOnlyWhenNewer) {
    // No connection: every sync that starts is answered 30001 at once, which
    // the exception listener hears.
    ASSERT_TRUE(store_.SetSyncTime(500));
    // The stored time is 500: 400 is older and 500 is equal, and neither may start a sync.
    Publish("s_ntf", Notify(1, 400));
    Publish("s_ntf", Notify(1, 500));
    EXPECT_EQ(listener_.CountStatus(30001), 0u) << "not newer than the stored time";
    EXPECT_FALSE(client_.syncInProgress());

    // The counts are read straight after Publish, with no waiting, so the test relies on the
    // failed sync being answered before Publish returns.
    Publish("s_ntf", Notify(1, 600));
    EXPECT_EQ(listener_.CountStatus(30001), 1u);
    // A failed pull holds up nothing: the next newer notice pulls at once.
    EXPECT_FALSE(client_.syncInProgress());
    // The failed pull left the stored time at 500, so 450 is still old and 700 below is new.
    Publish("s_ntf", Notify(1, 450));
    EXPECT_EQ(listener_.CountStatus(30001), 1u);
    Publish("s_ntf", Notify(1, 700));
    EXPECT_EQ(listener_.CountStatus(30001), 2u);
    // A notice that comes during a sync may leave a time to pull later; here each sync ended at
    // once, so none may be left.
    EXPECT_TRUE(client_.pendingSyncTimes().empty());

    Publish("s_ntf", Notify(1, 0));
    EXPECT_EQ(listener_.CountStatus(30001), 2u) << "a notice without time is not newer";
}

// A sync flag left set by the failed pull would make the client only note later notices instead of
// pulling, also after connecting again.
TEST_F(ClientTest, ASyncThatFailedWithTheOldConnectionDoesNotHoldUpTheNewOne) {
    ASSERT_TRUE(store_.SetSyncTime(500));
    Publish("s_ntf", Notify(1, 600));
    ASSERT_EQ(listener_.CountStatus(30001), 1u);
    EXPECT_FALSE(client_.syncInProgress());
    // Connected again: the next notice pulls at once.
    client_.SetConnected(true);
    EXPECT_FALSE(client_.syncInProgress());
    Publish("s_ntf", Notify(1, 700));
    EXPECT_EQ(listener_.CountStatus(30001), 2u);
    EXPECT_TRUE(client_.pendingSyncTimes().empty());
}

// Each non-zero code is passed to the exception listener with its text, but only the first four
// cases end the connection. Code 0 is not reported at all.
TEST_F(ClientTest, ConnectionStatusesReachTheListenerAndSomeEndTheConnection) {
    struct Case {
        int code;
        bool disconnects;
    } cases[] = {{30002, true},  {30011, true},  {30013, true},  {31010, true},
                 {30003, false}, {31000, false}, {30012, false}, {31011, false}};
    for (const auto& c : cases) {
        // Connected anew for each case, since the one before may have ended the connection.
        client_.SetConnected(true);
        size_t before = listener_.statuses().size();
        client_.OnStatus(c.code, "text");
        ASSERT_EQ(listener_.statuses().size(), before + 1);
        EXPECT_EQ(listener_.statuses().back(), std::make_pair(c.code, std::string("text")));
        EXPECT_EQ(client_.connected(), !c.disconnects) << c.code;
    }
    size_t before = listener_.statuses().size();
    client_.OnStatus(0, "ok");
    EXPECT_EQ(listener_.statuses().size(), before);
}

// Those a send took; one only inserted keeps the status its inserter gave.
TEST_F(ClientTest, LosingTheConnectionFailsMessagesStillSending) {
    // Both rows start with sent status 10; they differ in that the first is marked kSendAsKept, as
    // a send does when it takes a message over. Only that one may turn to 20 when the connection
    // is lost.
    bool created = false;
    int64_t sending =
        store_.InsertMessage("bob", 1, "QV:TxtMsg", nullptr, "{}", nullptr, nullptr, 0, 1, 10, 0, 1,
                             0, &created, 0, CMessageStore::kSendAsKept);
    int64_t inserted = store_.InsertMessage("bob", 1, "QV:TxtMsg", nullptr, "{}", nullptr, nullptr,
                                            0, 1, 10, 0, 2, 0, &created);
    ASSERT_GT(sending, 0);
    ASSERT_GT(inserted, 0);
    client_.OnStatus(30011, "socket disconnect.");
    std::vector<CMessageInfo> rows;
    ASSERT_TRUE(store_.GetHistoryMessages("bob", 1, -1, 2, rows));
    ASSERT_EQ(rows.size(), 2u);
    // History comes newest first, so the row inserted second is rows[0].
    EXPECT_EQ(rows[0].messageId, inserted);
    EXPECT_EQ(rows[0].sentStatus, 10);
    EXPECT_EQ(rows[1].messageId, sending);
    EXPECT_EQ(rows[1].sentStatus, 20);
}

// The caller's listener hears 0 although there is no channel; the failure shows only as 30001 on
// the exception listener.
TEST_F(ClientTest, EnvironmentNoticeWithoutChannelAnswersZeroAndReports30001) {
    // Has no lock, which works only because the answer comes before NotifyEnvironmentChange
    // returns, as the check right after the call expects.
    struct Env : EnvironmentChangeNotifyListener {
        void OnAnswer(int32_t status, const void* data) override {
            answers.push_back(status);
            EXPECT_EQ(data, nullptr);
        }
        std::vector<int> answers;
    } env;
    client_.NotifyEnvironmentChange(102, nullptr, 0, &env);
    EXPECT_EQ(env.answers, std::vector<int>{0});
    EXPECT_EQ(listener_.CountStatus(30001), 1u);
}

// Applies to a single push arriving while disconnected: it is stored but not told, and connecting
// again does not tell it later. A batch already queued when the connection drops is told in full,
// as another test here checks.
TEST_F(ClientTest, MessagesAreHeldBackWhileNotConnected) {
    client_.SetConnected(false);
    Publish("s_msg", Down("bob", 1, "", "QV:TxtMsg", "{\"x\":1}", 1700000000000LL, 0));
    EXPECT_EQ(Rows("bob", 1), 1) << "stored all the same";
    client_.SetConnected(true);
    Flush();
    EXPECT_EQ(listener_.messages().size(), 1u) << "only the flush";
}

// Answers come on threads the client does not own (a channel stopped earlier,
// a file transfer) and may come while it is being destroyed or after: they
// reach their listeners, never the gone client.
TEST(ClientLifetimeTest, AnswersRacingTheClientsDestructionReachOnlyTheirListeners) {
    // The race depends on thread timing, so it is repeated with many answers in each round.
    constexpr int kRounds = 100;
    constexpr int kCommands = 32;
    for (int round = 0; round < kRounds; ++round) {
        // Declared before the client so that it is still alive for answers that come after the
        // client is gone.
        client_test::Answers answers;
        CMessageStore store;
        auto client = std::make_unique<QVnetClient>(&store);
        std::vector<CCommand*> commands;
        // Runs to kCommands inclusive, making 33 commands: 32 for the race and one kept back for
        // after the destruction.
        for (int i = 0; i <= kCommands; ++i) {
            auto* command = new CMessageCommand();
            command->Attach(client.get());
            command->SetArgs(std::make_unique<CMessageArgs>("bob", 1, 0, "QV:TxtMsg", "hi", "", "",
                                                            0, 3, &answers));
            commands.push_back(command);
        }
        CCommand* late = commands.back();
        commands.pop_back();
        // The thread is already spinning on this when it is set, so the answers and the
        // destruction start close together rather than a thread start apart.
        std::atomic<bool> go{false};
        std::thread answering([&] {
            while (!go.load()) std::this_thread::yield();
            for (CCommand* command : commands) command->OnStatus(0, "1700000000");
        });
        go = true;
        client.reset();
        answering.join();
        // Here the client is certainly gone, which covers the late answer whatever the timing of
        // the race was.
        late->OnStatus(0, "1700000000");
        ASSERT_TRUE(answers.Wait(kCommands + 1));
        std::vector<std::string> heard = answers.Take();
        // Exactly 33 answers, so no command told its listener twice and none was lost.
        ASSERT_EQ(heard.size(), static_cast<size_t>(kCommands + 1)) << "round " << round;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "ack 0"), kCommands + 1);
    }
}

class ClientLoopTest : public pf::test::VirtualTimeTest {};

// The loop makes a first sync at once after connecting and the next after 181 seconds. Without a
// channel each sync ends in status 30001, so counting that code counts syncs.
TEST_F(ClientLoopTest, ForcedSyncRunsEvery181SecondsWhileConnected) {
    auto home = pf::test::testHome();
    std::filesystem::create_directories(home / "Documents");
    // Listener and store stand outside the inner block so that they outlive the client and its
    // loop thread.
    RecordingListener listener;
    CMessageStore store;
    {
        QVnetClient client(&store);
        // Set before Init, so that no status the loop reports early goes unrecorded.
        client.SetExceptionListener(&listener);
        client.Init("appkey", "b", "d", home.c_str(), (home / "Documents").c_str());
        client.SetConnected(true);
        // First pass after connecting: lastSyncTime is 0.
        advance(pf::seconds(1));
        ASSERT_TRUE(listener.WaitStatuses(1));
        EXPECT_EQ(listener.CountStatus(30001), 1u);
        // Together with the first second this makes 179, still short of the interval.
        for (int i = 0; i < 178; ++i) advance(pf::seconds(1));
        EXPECT_EQ(listener.CountStatus(30001), 1u) << "no sync before 181 s";
        // Up to four more seconds, to 183 at most, and stops at the second sync. The wait is in
        // real time and gives the loop's thread a chance to run after each step.
        for (int i = 0; i < 4 && listener.CountStatus(30001) < 2; ++i) {
            advance(pf::seconds(1));
            listener.WaitStatuses(2, std::chrono::milliseconds(500));
        }
        // The pass the steps started may still be on its way.
        listener.WaitStatuses(2, std::chrono::seconds(20));
        EXPECT_EQ(listener.CountStatus(30001), 2u);
        client.StopLoop();
    }
}

// Follows the sync time when a write fails. If it moved past 2000, no later pull would ask for the
// lost message again, so it is held just below until a pull has covered it.
TEST_F(ClientTest, PushedMessageTheStoreCouldNotWriteHoldsTheSyncTimeUntilAPullBringsItIn) {
    // Only the exact content with n 2 is refused; the messages with 1 and 3 go in normally.
    StoreRefusal full(store_.path(), {"{\"n\":2}"});
    ASSERT_TRUE(full.ok());
    auto syncTime = [&] {
        int64_t t = 0;
        return store_.GetSyncTime(t) ? t : 0;
    };
    // A sync has caught up since connecting, so pushes may move the sync time.
    client_.OnSyncStored();
    Publish("s_msg", Down("bob", 1, "", "QV:TxtMsg", "{\"n\":1}", 1000, 0x31), 1);
    EXPECT_EQ(syncTime(), 1000);
    Publish("s_msg", Down("bob", 1, "", "QV:TxtMsg", "{\"n\":2}", 2000, 0x31), 1);
    EXPECT_EQ(syncTime(), 1000) << "not past what the store could not write";
    EXPECT_EQ(client_.unstoredTime(), 2000);
    // A later message that is stored does not carry the sync time past it.
    Publish("s_msg", Down("bob", 1, "", "QV:TxtMsg", "{\"n\":3}", 3000, 0x31), 1);
    // One less than the unstored 2000: the stored 3000 lifts the time as far as it can go while a
    // pull after 1999 still includes the missing message.
    EXPECT_EQ(syncTime(), 1999);
    Flush();
    std::vector<std::string> contents;
    for (const auto& m : listener_.messages()) {
        if (m.sender == "bob") contents.push_back(m.content);
    }
    // The refused message is not delivered either; it is left to the pull to bring it in and tell
    // it.
    EXPECT_EQ(contents, (std::vector<std::string>{"{\"n\":1}", "{\"n\":3}"}));
    EXPECT_EQ(Rows("bob", 1), 2);

    // A pull answer that stops short of it changes nothing; one past it,
    // handled whole, brought it in.
    client_.OnSyncAnswer(1500, true);
    EXPECT_EQ(client_.unstoredTime(), 2000);
    // Reaches past 2000 but is not marked as handled whole, so the message may still be missing
    // and the time stays.
    client_.OnSyncAnswer(3000, false);
    EXPECT_EQ(syncTime(), 1999);
    // Past 2000 and handled whole: the hold is cleared and the time goes on to 3000.
    client_.OnSyncAnswer(3000, true);
    EXPECT_EQ(client_.unstoredTime(), 0);
    EXPECT_EQ(syncTime(), 3000);
}

TEST_F(ClientTest, ADrainCutByALostConnectionStillDeliversEveryStoredMessage) {
    // Holds the first delivery until the connection is gone.
    struct Gate : MessageListener {
        // Records first and then blocks the delivering thread. The wait gives up mu, so the test
        // can read got meanwhile; once open is set, later deliveries pass straight through.
        void OnAnswer(const CMessageInfo& m, int32_t left) override {
            std::unique_lock hold(mu);
            got.emplace_back(std::string(m.content.View()), left);
            cv.notify_all();
            cv.wait(hold, [&] { return open; });
        }
        std::mutex mu;
        std::condition_variable cv;
        bool open = false;
        std::vector<std::pair<std::string, int>> got;
    } gate;
    client_.SetMessageListener(&gate);
    std::vector<CMessageInfo> batch(3);
    for (int i = 0; i < 3; ++i) {
        batch[static_cast<size_t>(i)].content.Assign("m" + std::to_string(i + 1));
        batch[static_cast<size_t>(i)].messageId = i + 1;
    }
    client_.DeliverBatch(std::move(batch), nullptr);
    {
        std::unique_lock hold(gate.mu);
        ASSERT_TRUE(
            gate.cv.wait_for(hold, std::chrono::seconds(10), [&] { return !gate.got.empty(); }));
    }
    // Sent while the first delivery is blocked in the gate, so m2 and m3 are surely still waiting
    // when the connection ends.
    client_.OnStatus(30011, "connection lost");
    ASSERT_FALSE(client_.connected());
    {
        std::unique_lock hold(gate.mu);
        gate.open = true;
        gate.cv.notify_all();
        EXPECT_TRUE(
            gate.cv.wait_for(hold, std::chrono::seconds(10), [&] { return gate.got.size() == 3; }));
        // The remaining counts go on from the full batch of three, 2, 1, 0, showing that the drain
        // was neither cut short nor begun again.
        EXPECT_EQ(gate.got,
                  (std::vector<std::pair<std::string, int>>{{"m1", 2}, {"m2", 1}, {"m3", 0}}));
    }
    // The gate lives only in this test body, while the client lives until the fixture is torn
    // down, so it must not keep the gate's address.
    client_.SetMessageListener(&listener_);
}

// Clearing the conversation removes the row a duplicate could be compared with, so the client has
// to know the message by other means, and across a reconnect.
TEST_F(ClientTest, APushHandedOnBeforeTheFirstSyncIsNotHandedOnAgainWhenASyncPullsIt) {
    ASSERT_TRUE(store_.SetSyncTime(1000));
    // Just connected, nothing pulled yet: the push is kept and handed on but
    // leaves the sync time where it was, so the next sync pulls it again.
    const std::string hi = Down("bob", 1, "", "QV:TxtMsg", "{\"content\":\"hi\"}", 5000, 0x31);
    Publish("s_msg", hi);
    Flush();
    // The user clears the conversation; the connection drops and comes back.
    ASSERT_TRUE(store_.ClearMessages("bob", 1));
    client_.Disconnect(2);
    client_.SetConnected(true);
    // The sync stores what it pulled one by one, as QoS 0: the text from
    // before is dropped as a duplicate, a new one is kept.
    auto pulled = [&](const std::string& bytes) {
        DownStreamFields m;
        // EXPECT, because ASSERT needs a function returning void and this lambda returns the id.
        EXPECT_TRUE(
            ParseDownStreamMessage(client_.payloadEnvironment(), bytes.data(), bytes.size(), m));
        CMessageInfo record;
        client_.HandleDownStreamMessage(m, 0, record);
        return record.messageId;
    };
    // An id of -1 marks a duplicate that was dropped, and the cleared conversation must stay
    // empty.
    EXPECT_EQ(pulled(hi), -1);
    EXPECT_EQ(Rows("bob", 1), 0);
    EXPECT_GT(pulled(Down("bob", 1, "", "QV:TxtMsg", "{\"content\":\"new\"}", 6000, 0x31)), 0);
    EXPECT_EQ(Rows("bob", 1), 1);
    // Another sender's message of the same time is another message.
    EXPECT_GT(pulled(Down("carol", 1, "", "QV:TxtMsg", "{\"content\":\"hi\"}", 5000, 0x31)), 0);
    int handedOn = 0;
    // The message with "new" is bob's as well, yet the count stays 1: HandleDownStreamMessage is
    // expected to store and fill the record without telling the listener.
    for (const auto& m : listener_.messages()) handedOn += m.sender == "bob";
    EXPECT_EQ(handedOn, 1);
}
