// Two clients of the engine, two users, against the sandbox messaging cloud
// on loopback: this process (alice) and a peer process (bob).
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/core/entry.h"
#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/messaging/core/client_fixture.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_support.h"

using sandbox::msgcloud::MessageTopics;
using sandbox::msgcloud::MsgCloud;

namespace {

constexpr char kAppKey[] = "pemo-app";

int64_t RealMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct ConnectAck : ConnectAckListener {
    void OnAnswer(int32_t status, const char* text) override {
        std::lock_guard hold(mu);
        answers.emplace_back(status, text ? text : "");
        cv.notify_all();
    }
    bool Wait(std::pair<int, std::string>& out) {
        std::unique_lock hold(mu);
        if (!cv.wait_for(hold, std::chrono::seconds(20), [&] { return !answers.empty(); })) {
            return false;
        }
        out = answers.front();
        return true;
    }
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<int, std::string>> answers;
};

struct PublishAck : PublishAckListener {
    void OnAnswer(int32_t status) override {
        std::lock_guard hold(mu);
        statuses.push_back(status);
        cv.notify_all();
    }
    bool Wait(int32_t& status) {
        std::unique_lock hold(mu);
        if (!cv.wait_for(hold, std::chrono::seconds(20), [&] { return !statuses.empty(); })) {
            return false;
        }
        status = statuses.front();
        return true;
    }
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int32_t> statuses;
};

struct HistoryAnswer : HistoryMessageListener {
    void OnAnswer(const CMessageInfo* messages, int32_t count) override {
        std::lock_guard hold(mu);
        for (int i = 0; i < count; ++i) contents.emplace_back(messages[i].content.View());
        done = true;
        cv.notify_all();
    }
    bool Wait() {
        std::unique_lock hold(mu);
        return cv.wait_for(hold, std::chrono::seconds(20), [&] { return done; });
    }
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::vector<std::string> contents;
};

// "recv <left> <id> <from> <sent time> <content>"
struct PeerRecv {
    int left = -1;
    int64_t id = 0;
    std::string from;
    int64_t sentTime = 0;
    std::string content;
};
PeerRecv ParseRecv(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    PeerRecv r;
    in >> op >> r.left >> r.id >> r.from >> r.sentTime;
    std::getline(in >> std::ws, r.content);
    return r;
}

class EndToEndTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cloud_.Start());
        cloud_.SetAppKey(kAppKey);
        cloud_.AddUser("token-alice", "alice");
        cloud_.AddUser("token-bob", "bob");
        ASSERT_TRUE(SetNaviAddress(cloud_.naviUrl()));
        home_ = pf::test::testHome();
        InitInTestHome(alice_, kAppKey, "alice-device");
        alice_.RegisterMessageType("QV:TxtMsg", 3);
        alice_.SetMessageListener(&listener_);
        alice_.SetExceptionListener(&listener_);
    }

    void TearDown() override {
        peer_.Stop();
        std::shared_ptr<CChannel> channel = alice_.channel();
        alice_.Disconnect(2);
        // The channel's thread ends on the program's clock.
        EXPECT_TRUE(WaitChannelFinished(channel));
        alice_.StopLoop();
    }

    // `code`: what the connect answers besides the user id.
    void ConnectAlice(int code = 0) {
        ConnectAck ack;
        alice_.Connect("token-alice", &ack);
        std::pair<int, std::string> answer;
        ASSERT_TRUE(ack.Wait(answer));
        ASSERT_EQ(answer, std::make_pair(code, std::string("alice")));
        // The listener hears of the connection just before the client marks it.
        ASSERT_TRUE(pf::test::pumpUntil([&] { return alice_.connected(); }));
    }

    void StartPeer() {
        ASSERT_TRUE(peer_.Start(PEMO_PEER));
        peer_.Send(std::string("init ") + kAppKey + " " + (home_ / "peer").string() + " " +
                   cloud_.naviUrl());
        std::string line;
        ASSERT_TRUE(peer_.Take("ready", line));
        peer_.Send("type QV:TxtMsg 3");
        peer_.Send("connect token-bob");
        ASSERT_TRUE(peer_.Take("connected", line));
        ASSERT_EQ(line, "connected 0 bob");
    }

    // As the application saves a message before sending it.
    int64_t SaveOutgoing(const std::string& target, const std::string& content) {
        return msgcore_store_save_outgoing_message(target.c_str(), 1, "QV:TxtMsg", nullptr,
                                                   content.c_str(), nullptr, nullptr);
    }

    CMessageInfo OnlyRow(const std::string& target) {
        std::vector<CMessageInfo> rows;
        EXPECT_TRUE(store_.GetHistoryMessages(target, 1, -1, 10, rows));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? CMessageInfo() : std::move(rows[0]);
    }

    size_t PullCount(const std::string& user = "") {
        size_t n = 0;
        for (const auto& p : cloud_.received()) {
            n += p.topic == "pullMsg" && (user.empty() || p.userId == user);
        }
        return n;
    }

    // Lets the loop thread take up to `seconds` one-second passes until pred
    // holds. The work a pass starts (a pull's round trip) takes real time,
    // which a loaded machine stretches far beyond a step's: once the seconds
    // are used up it still has a generous real-time bound.
    bool AdvanceUntil(const std::function<bool()>& pred, int seconds) {
        PassSeconds(seconds, pred);
        return pred() || pf::runMainLoopUntil(pred, std::chrono::seconds(20));
    }

    // Lets `seconds` pass one at a time (fewer once `until` holds), giving
    // the loop thread its turn after each.
    void PassSeconds(
        int seconds, const std::function<bool()>& until = [] { return false; }) {
        for (int i = 0; i < seconds && !until(); ++i) {
            advance(pf::seconds(1));
            pf::runMainLoopUntil(until, std::chrono::milliseconds(50));
        }
    }

    // Steps the clock until the channel's thread has ended, within a
    // generous real-time bound.
    bool WaitChannelFinished(const std::shared_ptr<CChannel>& channel) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (channel && !channel->finished() && std::chrono::steady_clock::now() < bound) {
            advance(std::chrono::milliseconds(100));
            channel->WaitFinished(std::chrono::milliseconds(20));
        }
        return !channel || channel->finished();
    }

    // The first syncs, on the loop threads' first passes after connecting,
    // have been answered, so whatever reaches a session later without a pull
    // of its own was pushed. No forced sync follows while the test holds the
    // clock (and the peer runs for well under its period).
    void WaitFirstSyncs() {
        auto done = [&] { return PullCount("alice") >= 1 && PullCount("bob") >= 1; };
        for (int i = 0; i < 3 && !done(); ++i) {
            advance(pf::seconds(1));
            pf::runMainLoopUntil(done, std::chrono::seconds(2));
        }
        ASSERT_TRUE(done());
    }

    MsgCloud cloud_;
    MessageTopics topics_{cloud_};
    std::filesystem::path home_;
    RecordingListener listener_;
    CMessageStore store_;
    QVnetClient alice_{&store_};
    PeerProcess peer_;
};

}  // namespace

TEST_F(EndToEndTest, SentMessageIsStoredAsSentWithServerTimeAndReachesTheOtherUser) {
    // This device's clock runs an hour ahead of the server's.
    advance(std::chrono::hours(1));
    ConnectAlice();
    StartPeer();  // bob's session is the newer one
    WaitFirstSyncs();

    const std::string content = "{\"content\":\"Hello Bob \xe4\xbd\xa0\xe5\xa5\xbd\"}";
    int64_t id = SaveOutgoing("bob", content);
    ASSERT_GT(id, 0);
    PublishAck ack;
    alice_.SendMessage("bob", 1, 3, "QV:TxtMsg", content.c_str(), nullptr, nullptr, id, &ack);
    int32_t status = -1;
    ASSERT_TRUE(ack.Wait(status));
    EXPECT_EQ(status, 0);

    CMessageInfo row = OnlyRow("bob");
    EXPECT_EQ(row.sentStatus, 30);
    // The server's time, to the millisecond, not this device's.
    ASSERT_EQ(topics_.Messages().size(), 1u);
    EXPECT_EQ(row.sentTime, topics_.Messages()[0].dataTime);
    EXPECT_NEAR(static_cast<double>(row.sentTime), static_cast<double>(RealMillis()), 5000.0);
    EXPECT_NEAR(static_cast<double>(alice_.clockOffset()), 3600.0 * 1000, 5000.0);

    std::string line;
    ASSERT_TRUE(peer_.Take("recv", line));
    PeerRecv got = ParseRecv(line);
    EXPECT_EQ(got.from, "alice");
    EXPECT_EQ(got.content, content);
    EXPECT_EQ(got.left, 0);
    EXPECT_GT(got.id, 0) << "stored by bob's client";
    EXPECT_EQ(got.sentTime, row.sentTime) << "both keep the cloud's time";

    // A new conversation is announced to the server.
    EXPECT_TRUE(pf::test::pumpUntil([&] { return !topics_.Relations().empty(); }));
    EXPECT_EQ(topics_.Relations()[0], std::make_tuple(std::string("alice"), std::string("bob"), 1));

    // Bob answers; alice's older session has it pushed, with no sync of hers.
    size_t pulls = PullCount("alice");
    peer_.Send("send alice 1 3 {\"content\":\"Hi Alice\"}");
    ASSERT_TRUE(peer_.Take("ack", line));
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), "0");
    ASSERT_TRUE(listener_.WaitMessages(1));
    EXPECT_EQ(PullCount("alice"), pulls);
    Delivered d = listener_.messages()[0];
    EXPECT_EQ(d.sender, "bob");
    EXPECT_EQ(d.target, "bob");
    EXPECT_EQ(d.content, "{\"content\":\"Hi Alice\"}");
    EXPECT_EQ(d.direction, 1);
    EXPECT_EQ(d.left, 0);
    EXPECT_GT(d.id, 0);
    EXPECT_EQ(d.sentTime, topics_.Messages()[1].dataTime);
    EXPECT_EQ(store_.GetUnreadCount("bob", 1), 1);
    EXPECT_TRUE(cloud_.violations().empty());
}

TEST_F(EndToEndTest, EachSignedInSessionGetsItsOwnPushesNotOnlyTheNewest) {
    ConnectAlice();
    StartPeer();
    WaitFirstSyncs();
    ASSERT_EQ(cloud_.ConnectionsOf("alice").size(), 1u);
    ASSERT_EQ(cloud_.ConnectionsOf("bob").size(), 1u);
    EXPECT_LT(cloud_.ConnectionsOf("alice")[0], cloud_.ConnectionsOf("bob")[0]);

    size_t pulls = PullCount();
    topics_.Inject("carol", "alice", 1, "QV:TxtMsg", "{\"content\":\"to alice\"}");
    topics_.Inject("carol", "bob", 1, "QV:TxtMsg", "{\"content\":\"to bob\"}");
    EXPECT_EQ(topics_.PushCount(), 2u);

    ASSERT_TRUE(listener_.WaitMessages(1));
    std::string line;
    ASSERT_TRUE(peer_.Take("recv", line));
    EXPECT_EQ(ParseRecv(line).content, "{\"content\":\"to bob\"}");
    EXPECT_EQ(listener_.messages()[0].content, "{\"content\":\"to alice\"}");
    EXPECT_EQ(listener_.messages()[0].sender, "carol");
    EXPECT_EQ(PullCount(), pulls) << "pushed, not pulled";
    // One push each: every session acknowledged exactly its own.
    auto acksBy = [&](const std::string& user) {
        size_t n = 0;
        for (const auto& p : cloud_.received()) {
            n += p.type == Vessiq::QVTP_PUBACK && p.userId == user;
        }
        return n;
    };
    ASSERT_TRUE(pf::test::pumpUntil([&] { return acksBy("alice") + acksBy("bob") >= 2; }));
    EXPECT_EQ(acksBy("alice"), 1u);
    EXPECT_EQ(acksBy("bob"), 1u);
}

TEST_F(EndToEndTest, OfflineReceiverGetsMessagesOnceInOrderWhenItConnects) {
    StartPeer();
    for (int i = 1; i <= 3; ++i) {
        peer_.Send("send alice 1 3 {\"content\":\"m" + std::to_string(i) + "\"}");
        std::string line;
        ASSERT_TRUE(peer_.Take("ack", line));
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "0");
    }

    ConnectAlice();
    ASSERT_TRUE(AdvanceUntil([&] { return listener_.messages().size() >= 3; }, 5));
    auto got = listener_.messages();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].content, "{\"content\":\"m" + std::to_string(i + 1) + "\"}");
        EXPECT_EQ(got[i].left, 2 - i);
        EXPECT_EQ(got[i].sender, "bob");
        EXPECT_GT(got[i].id, 0);
    }
    EXPECT_LT(got[0].sentTime, got[1].sentTime);
    EXPECT_EQ(store_.GetUnreadCount("bob", 1), 3);

    // The next forced sync finds nothing new.
    size_t pulls = PullCount();
    ASSERT_TRUE(AdvanceUntil([&] { return PullCount() > pulls && !alice_.syncInProgress(); }, 200));
    EXPECT_EQ(listener_.messages().size(), 3u);
    std::vector<CMessageInfo> rows;
    ASSERT_TRUE(store_.GetHistoryMessages("bob", 1, -1, 10, rows));
    EXPECT_EQ(rows.size(), 3u);
}

TEST_F(EndToEndTest, RefusedSendIsStoredAsFailedWithTheCodeOnTheConversation) {
    topics_.RefuseMessagesTo("bob", 20406);
    ConnectAlice();
    int64_t id = SaveOutgoing("bob", "{\"content\":\"no\"}");
    PublishAck ack;
    alice_.SendMessage("bob", 1, 3, "QV:TxtMsg", "{\"content\":\"no\"}", nullptr, nullptr, id,
                       &ack);
    int32_t status = 0;
    ASSERT_TRUE(ack.Wait(status));
    EXPECT_EQ(status, 20406);
    EXPECT_EQ(OnlyRow("bob").sentStatus, 20);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store_.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT extra_column1 FROM QVT_CONVERSATION WHERE target_id = "
                                 "'bob' AND category_id = 1",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 20406);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_TRUE(topics_.Messages().empty());
}

// Answers to many messages sent at once come back together and are stored in
// one commit; still, no listener hears of a send before its result is in the
// file, as another connection reads it.
TEST_F(EndToEndTest, EverySendResultIsCommittedBeforeItsListenerHears) {
    ConnectAlice();
    struct Checked : PublishAckListener {
        std::string path;
        int64_t id = 0;
        std::atomic<int> sendStatus{-1};
        std::atomic<bool> answered{false};
        void OnAnswer(int32_t) override {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* stmt = nullptr;
                const std::string sql =
                    "SELECT send_status FROM QVT_MESSAGE WHERE id = " + std::to_string(id);
                if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW) {
                    sendStatus = sqlite3_column_int(stmt, 0);
                }
                sqlite3_finalize(stmt);
            }
            sqlite3_close(db);
            answered = true;
        }
    };
    constexpr int kCount = 40;
    std::vector<Checked> acks(kCount);
    for (int i = 0; i < kCount; ++i) {
        const std::string content = "{\"content\":\"m" + std::to_string(i) + "\"}";
        acks[static_cast<size_t>(i)].path = store_.path();
        acks[static_cast<size_t>(i)].id = SaveOutgoing("bob", content);
        alice_.SendMessage("bob", 1, 3, "QV:TxtMsg", content.c_str(), nullptr, nullptr,
                           acks[static_cast<size_t>(i)].id, &acks[static_cast<size_t>(i)]);
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return std::all_of(acks.begin(), acks.end(),
                           [](const Checked& c) { return c.answered.load(); });
    }));
    for (const Checked& c : acks) EXPECT_EQ(c.sendStatus.load(), 30) << "message " << c.id;
}

// Messages saved and sent in a burst are committed together: none reaches
// the server before another connection can read it in the file, and they
// leave and are answered in the order they were sent.
TEST_F(EndToEndTest, MessagesSentInABurstLeaveOnlyOnceCommittedAndInOrder) {
    ConnectAlice();
    constexpr int kCount = 60;
    std::mutex mu;
    std::vector<int> arrived, answered;
    std::vector<bool> committedOnArrival;
    const std::string path = store_.path();
    cloud_.SetTopicHandler("ppMsgP", [&](const sandbox::msgcloud::ClientPacket& request) {
        const std::string marker = "\"burst ";
        size_t at = request.payload.find(marker);
        int n =
            at == std::string::npos ? -1 : std::atoi(request.payload.c_str() + at + marker.size());
        sqlite3* db = nullptr;
        int64_t rows = 0;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            const std::string sql =
                "SELECT COUNT(*) FROM QVT_MESSAGE WHERE content = "
                "'{\"content\":\"burst " +
                std::to_string(n) + "\"}'";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW) {
                rows = sqlite3_column_int64(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        std::lock_guard hold(mu);
        arrived.push_back(n);
        committedOnArrival.push_back(rows == 1);
        return sandbox::msgcloud::Answer{};
    });
    struct Heard : PublishAckListener {
        int index = 0;
        std::mutex* mu = nullptr;
        std::vector<int>* answered = nullptr;
        void OnAnswer(int32_t status) override {
            std::lock_guard hold(*mu);
            answered->push_back(status == 0 ? index : -1);
        }
    };
    std::vector<Heard> heard(kCount);
    // No acknowledgement comes back meanwhile, so nothing but the sending
    // itself makes the client commit.
    cloud_.SetHoldAnswers(true);
    for (int i = 0; i < kCount; ++i) {
        const std::string content = "{\"content\":\"burst " + std::to_string(i) + "\"}";
        heard[static_cast<size_t>(i)].index = i;
        heard[static_cast<size_t>(i)].mu = &mu;
        heard[static_cast<size_t>(i)].answered = &answered;
        const int64_t id = SaveOutgoing("bob", content);
        ASSERT_GT(id, 0);
        msgcore_send_message("bob", 1, 3, "QV:TxtMsg", content.c_str(), nullptr, nullptr, id,
                             &heard[static_cast<size_t>(i)]);
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        std::lock_guard hold(mu);
        return arrived.size() == kCount;
    }));
    cloud_.SetHoldAnswers(false);
    cloud_.ReleaseAnswers();
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        std::lock_guard hold(mu);
        return answered.size() == kCount;
    }));
    std::vector<int> inOrder(kCount);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    std::lock_guard hold(mu);
    EXPECT_EQ(arrived, inOrder);
    EXPECT_EQ(answered, inOrder);
    EXPECT_EQ(std::count(committedOnArrival.begin(), committedOnArrival.end(), true), kCount);
}

TEST_F(EndToEndTest, MessagePushedTwiceIsStoredAndDeliveredOnce) {
    topics_.SetDuplicatePushes(true);
    ConnectAlice();
    topics_.Inject("bob", "alice", 1, "QV:TxtMsg", "{\"content\":\"twice\"}", 0x30);
    ASSERT_EQ(topics_.PushCount(), 2u);

    // The history answer comes on the same connection after both pushes, so
    // both have been handled when it arrives.
    HistoryAnswer history;
    alice_.GetRemoteHistoryMessages("bob", 1, 0, 20, &history);
    ASSERT_TRUE(history.Wait());
    EXPECT_EQ(history.contents, std::vector<std::string>{"{\"content\":\"twice\"}"});
    ASSERT_TRUE(listener_.WaitMessages(1));
    EXPECT_EQ(listener_.messages().size(), 1u);
    EXPECT_EQ(OnlyRow("bob").content.View(), "{\"content\":\"twice\"}");
}

namespace {

// What bob sent, as alice's listener heard it.
std::vector<std::string> Contents(const std::vector<Delivered>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) {
        if (m.sender == "bob") out.push_back(m.content);
    }
    return out;
}

std::string Text(int n) {
    return "{\"content\":\"m" + std::to_string(n) + "\"}";
}

// Bob's client, started, sends alice the texts m1 to m<n>, each acknowledged.
class StoreFaultTest : public EndToEndTest {
  protected:
    void BobSends(int n) {
        StartPeer();
        for (int i = 1; i <= n; ++i) {
            peer_.Send("send alice 1 3 " + Text(i));
            std::string line;
            ASSERT_TRUE(peer_.Take("ack", line));
        }
    }
    // Deliveries leave in order: once a message pushed now has arrived,
    // everything handled before it has too.
    void Drain() {
        static int n = 0;
        const std::string marker = "{\"content\":\"drain" + std::to_string(++n) + "\"}";
        topics_.Inject("carol", "alice", 1, "QV:TxtMsg", marker);
        ASSERT_TRUE(listener_.WaitContent(marker));
    }
};

}  // namespace

TEST_F(StoreFaultTest, MessageTheStoreRefusedIsPulledAgainAndArrivesOnceInOrder) {
    ASSERT_NO_FATAL_FAILURE(BobSends(3));
    ConnectAlice();
    // The first pull comes on the loop's next pass; the disk is full for m2.
    StoreRefusal full(store_.path(), {Text(2)});
    ASSERT_TRUE(full.ok());
    ASSERT_TRUE(
        AdvanceUntil([&] { return PullCount("alice") >= 1 && !alice_.syncInProgress(); }, 5));
    ASSERT_NO_FATAL_FAILURE(Drain());
    EXPECT_EQ(Contents(listener_.messages()), std::vector<std::string>{Text(1)});
    int64_t syncTime = 0;
    store_.GetSyncTime(syncTime);
    EXPECT_LT(syncTime, topics_.Messages()[1].dataTime) << "not past the unwritten message";

    ASSERT_TRUE(full.Lift());
    ASSERT_TRUE(AdvanceUntil([&] { return Contents(listener_.messages()).size() >= 3; }, 10));
    // The next pull brings only what is new.
    topics_.SetDelivery(MessageTopics::Delivery::Notify);
    topics_.Inject("bob", "alice", 1, "QV:TxtMsg", Text(4));
    ASSERT_TRUE(listener_.WaitContent(Text(4)));
    ASSERT_NO_FATAL_FAILURE(Drain());
    EXPECT_EQ(Contents(listener_.messages()),
              (std::vector<std::string>{Text(1), Text(2), Text(3), Text(4)}));
    std::vector<CMessageInfo> rows;
    ASSERT_TRUE(store_.GetHistoryMessages("bob", 1, -1, 10, rows));
    EXPECT_EQ(rows.size(), 4u);
}

TEST_F(StoreFaultTest, AStoreThatKeepsFailingIsRetriedAtAGrowingPace) {
    ASSERT_NO_FATAL_FAILURE(BobSends(2));
    ConnectAlice();
    StoreRefusal full(store_.path(), {Text(1)});
    ASSERT_TRUE(full.ok());
    // A minute of a full disk, one second at a time.
    PassSeconds(60);
    size_t pulls = PullCount("alice");
    EXPECT_GE(pulls, 3u) << "it keeps trying";
    EXPECT_LE(pulls, 8u) << "but not once a second";
    ASSERT_NO_FATAL_FAILURE(Drain());
    EXPECT_TRUE(Contents(listener_.messages()).empty()) << "m2 never overtakes m1";
}

TEST_F(StoreFaultTest, WithoutAStoreABacklogIsHandedOutOnlyOnce) {
    ASSERT_NO_FATAL_FAILURE(BobSends(1));
    // Alice's database cannot be opened: a folder stands where its file goes.
    std::filesystem::create_directories(home_ / "Documents" / kAppKey / "alice" / "storage" / "x");
    ASSERT_NO_FATAL_FAILURE(ConnectAlice(33002));

    ASSERT_TRUE(AdvanceUntil([&] { return !listener_.messages().empty(); }, 5));
    // The next pull, on a notice, brings only what is new.
    topics_.SetDelivery(MessageTopics::Delivery::Notify);
    topics_.Inject("bob", "alice", 1, "QV:TxtMsg", Text(2));
    ASSERT_TRUE(listener_.WaitContent(Text(2)));
    ASSERT_NO_FATAL_FAILURE(Drain());
    EXPECT_EQ(Contents(listener_.messages()), (std::vector<std::string>{Text(1), Text(2)}));
}

TEST_F(EndToEndTest, EachConnectCallerHearsItsOwnOutcomeAcrossASignOut) {
    // The first CONNECT is never answered.
    cloud_.QueueConnAckCodes({-1});
    ConnectAck first;
    alice_.Connect("token-alice", &first);
    std::shared_ptr<CChannel> stale = alice_.channel();
    ASSERT_TRUE(stale);
    Vessiq::ICallback* late = stale->connectCallback.load();
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(cloud_.WaitFor([&] { return cloud_.CountReceived(Vessiq::QVTP_CONNECT) >= 1; }));

    alice_.Disconnect(4);
    std::pair<int, std::string> answer;
    ASSERT_TRUE(first.Wait(answer));
    EXPECT_EQ(answer.first, 30001) << "signed out before an answer came";

    ConnectAck second;
    alice_.Connect("token-bob", &second);
    ASSERT_TRUE(second.Wait(answer));
    EXPECT_EQ(answer, std::make_pair(0, std::string("bob")));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return alice_.connected(); }));

    // The stopped channel answers late, first with a failure, then with a
    // CONNACK for someone else: neither reaches anybody or changes anything.
    size_t statuses = listener_.statuses().size();
    late->OnStatus(31004, "token incorrect");
    late->OnData("mallory", 7);
    late->OnStatus(0, "0");
    EXPECT_EQ(first.answers.size(), 1u);
    EXPECT_EQ(second.answers.size(), 1u);
    EXPECT_EQ(listener_.statuses().size(), statuses);
    EXPECT_TRUE(alice_.connected());
    EXPECT_EQ(alice_.currentUserId(), "bob");
    EXPECT_EQ(store_.UserId(), "bob");
}

TEST_F(EndToEndTest, AConnAckWithoutAUserIdNeverTakesThePreviousUsers) {
    ConnectAlice();
    alice_.Disconnect(4);
    cloud_.QueueConnAckCodes({-1});
    ConnectAck ack;
    alice_.Connect("token-bob", &ack);
    std::shared_ptr<CChannel> channel = alice_.channel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(cloud_.WaitFor([&] { return cloud_.CountReceived(Vessiq::QVTP_CONNECT) >= 2; }));
    // As a server that accepts without naming the user would.
    channel->connectCallback.load()->OnStatus(0, "0");
    std::pair<int, std::string> answer;
    ASSERT_TRUE(ack.Wait(answer));
    EXPECT_EQ(answer, std::make_pair(33002, std::string()));
    EXPECT_EQ(alice_.currentUserId(), "");
}

// A client disconnected and destroyed at once leaves its requests with the
// stopped channel, which answers them (and tells its connect callback of the
// closed socket) only when it ends, after the client has gone.
TEST_F(EndToEndTest, AClientDestroyedWithRequestsInFlightIsNeverReachedByTheirAnswers) {
    CMessageStore store;
    PublishAck sent;
    ConnectAck ack;
    std::shared_ptr<CChannel> channel;
    {
        auto client = std::make_unique<QVnetClient>(&store);
        InitInTestHome(*client, kAppKey, "carol-device");
        client->RegisterMessageType("QV:TxtMsg", 3);
        client->Connect("token-alice", &ack);
        std::pair<int, std::string> answer;
        ASSERT_TRUE(ack.Wait(answer));
        ASSERT_EQ(answer.first, 0);
        cloud_.SetHoldAnswers(true);
        client->SendMessage("bob", 1, 0, "QV:TxtMsg", "{\"content\":\"late\"}", "", "", 0, &sent);
        channel = client->channel();
        ASSERT_TRUE(channel);
        ASSERT_TRUE(
            cloud_.WaitFor([&] { return cloud_.CountReceived(Vessiq::QVTP_PUBLISH) >= 1; }));
        client->Disconnect(4);
    }
    ASSERT_TRUE(WaitChannelFinished(channel));
    int32_t status = 0;
    ASSERT_TRUE(sent.Wait(status));
    EXPECT_NE(status, 0) << "never answered by the server";
    cloud_.SetHoldAnswers(false);
}

TEST_F(EndToEndTest, AUserIdNamesFoldersOnlyOnceItIsMadeSafe) {
    cloud_.AddUser("token-odd", "../odd/id");
    ConnectAck ack;
    alice_.Connect("token-odd", &ack);
    std::pair<int, std::string> answer;
    ASSERT_TRUE(ack.Wait(answer));
    EXPECT_EQ(answer, std::make_pair(0, std::string("../odd/id")));
    EXPECT_EQ(store_.path(), (home_ / "Documents" / kAppKey / ".._odd_id" / "storage").string());
    EXPECT_TRUE(std::filesystem::is_directory(home_ / "Caches" / ".._odd_id" / "Cache"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "Documents" / "odd"));
    EXPECT_FALSE(std::filesystem::exists(home_ / "odd"));
}
