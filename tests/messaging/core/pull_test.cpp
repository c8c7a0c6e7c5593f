// Pulling a backlog slice after slice: the notice that more is waiting always
// leads to the next pull, whatever ends the pull in flight. First with the
// client's pulls held and answered by the test in the order it chooses, then
// against the cloud stand-in. The loop thread runs on the virtual clock, so
// its forced sync (three minutes after the last) never comes unless a test
// steps that far.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/commands/payload.h"
#include "messaging/core/net/channel.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/messaging/core/client_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A client whose pulls wait for the test; other requests are answered at once.
class HeldClient : public QVnetClient {
  public:
    using QVnetClient::QVnetClient;

    void SendRequest(bool, const std::shared_ptr<CChannel>&, const std::string& topic,
                     const std::string&, int, const std::string& payload,
                     Vessiq::ICallback* callback) override {
        if (topic != "pullMsg") {
            callback->OnStatus(0, "");
            return;
        }
        std::lock_guard hold(mu_);
        pulls_.push_back({payload, callback, false});
        cv_.notify_all();
    }

    size_t Pulls() {
        std::lock_guard hold(mu_);
        return pulls_.size();
    }
    // The sync time the i-th pull asked from.
    int64_t AskedFrom(size_t i) {
        std::lock_guard hold(mu_);
        CPayload request =
            CPayload::Parse(payloadEnvironment(), "com.qvnet.sdk.SyncRequestMsg",
                            pulls_.at(i).payload.data(), pulls_.at(i).payload.size());
        return request.GetInt("syncTime");
    }
    // Ends the i-th pull as the connection would: with `batch` (status 0)
    // or with a failure status.
    void End(size_t i, int32_t status, const std::string& batch = "") {
        Vessiq::ICallback* callback;
        {
            std::lock_guard hold(mu_);
            ASSERT_FALSE(pulls_.at(i).ended) << "pull " << i;
            pulls_.at(i).ended = true;
            callback = pulls_.at(i).callback;
        }
        if (!batch.empty()) callback->OnData(batch.data(), static_cast<int32_t>(batch.size()));
        callback->OnStatus(status, status == 0 ? "1700000000" : "");
    }
    // What is still waiting fails as a lost connection fails it.
    void EndAll() {
        for (size_t i = 0; i < Pulls(); ++i) {
            bool ended;
            {
                std::lock_guard hold(mu_);
                ended = pulls_[i].ended;
            }
            if (!ended) End(i, 30002);
        }
    }

  private:
    struct Held {
        std::string payload;
        Vessiq::ICallback* callback;
        bool ended;
    };
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Held> pulls_;
};

class PullTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        client_.SetMessageListener(&listener_);
        client_.SetExceptionListener(&listener_);
        InitInTestHome(client_, "appkey", "device");
        ASSERT_TRUE(client_.OpenUserStore("me"));
        client_.RegisterMessageType("QV:TxtMsg", 3);
        client_.SetConnected(true);
        // The loop's first pass after connecting pulls.
        ASSERT_TRUE(StepUntil([&] { return client_.Pulls() >= 1; }, 3));
    }

    void TearDown() override {
        client_.StopLoop();
        client_.EndAll();
    }

    // Steps the clock a second at a time, at most `seconds`, giving the loop
    // thread its pass after each, until pred holds.
    bool StepUntil(const std::function<bool()>& pred, int seconds) {
        for (int i = 0; i < seconds && !pred(); ++i) {
            advance(pf::seconds(1));
            pf::runMainLoopUntil(pred, std::chrono::milliseconds(200));
        }
        return pred() || pf::runMainLoopUntil(pred, std::chrono::seconds(20));
    }
    // Lets `seconds` pass, a second at a time, each with the loop's pass.
    void PassSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            advance(pf::seconds(1));
            pf::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }

    void Notice(int64_t time) {
        CPayload n = CPayload::Create(client_.payloadEnvironment(), "com.qvnet.sdk.NotifyMsg");
        n.SetInt("type", 1);
        n.SetInt("time", time);
        const std::string bytes = n.Serialize();
        client_.OnPublish("s_ntf", "", 1, bytes.data(), static_cast<int32_t>(bytes.size()));
    }

    // A pull answer with the texts m<first>..m<last> from "bob", m<i> sent
    // at 1000 + i, up to `syncTime`.
    std::string Slice(int first, int last, int64_t syncTime) {
        CPayload batch =
            CPayload::Create(client_.payloadEnvironment(), "com.qvnet.sdk.DownStreamMessages");
        for (int i = first; i <= last; ++i) {
            CPayload m = batch.AddMessage("list");
            m.SetString("fromUserId", "bob");
            m.SetInt("type", 1);
            m.SetString("classname", "QV:TxtMsg");
            m.SetString("content", Text(i));
            m.SetInt("dataTime", 1000 + i);
            m.SetInt("status", 0);
        }
        batch.SetInt("syncTime", syncTime);
        return batch.Serialize();
    }

    static std::string Text(int i) { return "{\"content\":\"m" + std::to_string(i) + "\"}"; }

    std::vector<std::string> Heard() {
        std::vector<std::string> contents;
        for (const auto& m : listener_.messages()) contents.push_back(m.content);
        return contents;
    }

    bool HeardAll(int last) {
        std::vector<std::string> expected;
        for (int i = 1; i <= last; ++i) expected.push_back(Text(i));
        return listener_.WaitMessages(static_cast<size_t>(last)) && Heard() == expected;
    }

    // Outlive the client, whose threads may still call them.
    RecordingListener listener_;
    CMessageStore store_;
    HeldClient client_{&store_};
};

}  // namespace

// How the pull in flight ends when the notice of more has come.
struct EndCase {
    const char* name;
    int32_t status;
    int slice;          // texts the pull brought (0: none)
    int64_t askedFrom;  // by the pull after it
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class PullEndTest : public PullTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PullEndTest, ANoticeDuringAPullLeadsToTheNextPullHoweverThatPullEnds) {
    const EndCase& c = GetParam();
    // The cloud tells of more waiting before it answers.
    Notice(1003);
    EXPECT_EQ(client_.Pulls(), 1u) << "one pull at a time";
    client_.End(0, c.status, c.status == 0 ? Slice(1, c.slice, 1000 + c.slice) : "");
    ASSERT_TRUE(StepUntil([&] { return client_.Pulls() >= 2; }, 10)) << "the notice is lost";
    EXPECT_EQ(client_.AskedFrom(1), c.askedFrom);
    client_.End(1, 0, Slice(c.slice + 1, 3, 1003));
    EXPECT_TRUE(HeardAll(3));
    // Nothing more waits: no pull follows.
    PassSeconds(3);
    EXPECT_EQ(client_.Pulls(), 2u);
    EXPECT_FALSE(client_.syncInProgress());
    EXPECT_TRUE(client_.pendingSyncTimes().empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, PullEndTest,
                         ::testing::Values(EndCase{"AnsweredWithASlice", 0, 2, 1002},
                                           EndCase{"TimedOut", 30003, 0, 0},
                                           EndCase{"RefusedByTheCloud", 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PullTest, APullThatAForcedOneTookOverFromDecidesNothingWhenItEndsLate) {
    // The first pull hangs; the forced sync three minutes on pulls again.
    advance(pf::seconds(180));
    ASSERT_TRUE(StepUntil([&] { return client_.Pulls() >= 2; }, 5));
    Notice(1003);
    // The hung pull's answer comes after all: the pull now running decides
    // what follows, so no second pull runs beside it.
    client_.End(0, 0, Slice(1, 1, 1001));
    PassSeconds(2);
    EXPECT_EQ(client_.Pulls(), 2u);
    EXPECT_TRUE(client_.syncInProgress());
    client_.End(1, 0, Slice(1, 2, 1002));
    ASSERT_TRUE(StepUntil([&] { return client_.Pulls() >= 3; }, 3)) << "the notice is lost";
    EXPECT_EQ(client_.AskedFrom(2), 1002);
    client_.End(2, 0, Slice(3, 3, 1003));
    EXPECT_TRUE(HeardAll(3)) << "each once, in order";
}

TEST_F(PullTest, ANoticeWaitsForThePullThatRetriesWhatTheStoreCouldNotWrite) {
    StoreRefusal full(store_.path(), {Text(2)});
    ASSERT_TRUE(full.ok());
    Notice(1003);
    // m2 cannot be written: the batch stops before it, and it is pulled again
    // after a pause.
    client_.End(0, 0, Slice(1, 2, 1002));
    ASSERT_TRUE(full.Lift());
    ASSERT_TRUE(StepUntil([&] { return client_.Pulls() >= 2; }, 10));
    EXPECT_EQ(client_.AskedFrom(1), 1001);
    client_.End(1, 0, Slice(2, 2, 1002));
    // Then the notice's pull.
    ASSERT_TRUE(StepUntil([&] { return client_.Pulls() >= 3; }, 3)) << "the notice is lost";
    EXPECT_EQ(client_.AskedFrom(2), 1002);
    client_.End(2, 0, Slice(3, 3, 1003));
    EXPECT_TRUE(HeardAll(3));
}

TEST_F(PullTest, ANoticeThePullInFlightCoveredStartsNoOther) {
    Notice(1002);
    client_.End(0, 0, Slice(1, 3, 1003));
    EXPECT_TRUE(HeardAll(3));
    PassSeconds(3);
    EXPECT_EQ(client_.Pulls(), 1u);
    EXPECT_FALSE(client_.syncInProgress());
    EXPECT_TRUE(client_.pendingSyncTimes().empty());
}

namespace {

using sandbox::msgcloud::MessageTopics;
using sandbox::msgcloud::MsgCloud;

// How the stand-in answers the pulls of a backlog, one entry a pull.
struct ScriptCase {
    const char* name;
    std::vector<int> pulls;
    friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class BacklogPullTest : public pf::test::VirtualTimeTest,
                        public ::testing::WithParamInterface<ScriptCase> {
  protected:
    static constexpr char kAppKey[] = "pemo-app";

    void SetUp() override {
        ASSERT_TRUE(cloud_.Start());
        cloud_.SetAppKey(kAppKey);
        cloud_.AddUser("token-alice", "alice");
        ASSERT_TRUE(SetNaviAddress(cloud_.naviUrl()));
        InitInTestHome(alice_, kAppKey, "alice-device");
        alice_.RegisterMessageType("QV:TxtMsg", 3);
        alice_.SetMessageListener(&listener_);
        alice_.SetExceptionListener(&listener_);
    }

    void TearDown() override {
        std::shared_ptr<CChannel> channel = alice_.channel();
        alice_.Disconnect(2);
        // The channel's thread ends on the program's clock.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (channel && !channel->finished() && std::chrono::steady_clock::now() < bound) {
            advance(std::chrono::milliseconds(100));
            channel->WaitFinished(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(!channel || channel->finished());
        alice_.StopLoop();
    }

    size_t Count(uint8_t type, const std::string& topic = "") {
        size_t n = 0;
        for (const auto& p : cloud_.received()) {
            n += p.type == type && (topic.empty() || p.topic == topic) &&
                 (p.userId == "alice" || type == Vessiq::QVTP_CONNECT);
        }
        return n;
    }

    MsgCloud cloud_;
    MessageTopics topics_{cloud_};
    RecordingListener listener_;
    CMessageStore store_;
    QVnetClient alice_{&store_};
};

}  // namespace

// A backlog of many slices arrives whole, once each and in order, on one
// connection, well before the forced sync, though one of its pulls fails.
TEST_P(BacklogPullTest, ArrivesSliceAfterSliceWithoutTheForcedSync) {
    constexpr int kTexts = 100;
    std::vector<std::string> texts;
    for (int i = 0; i < kTexts; ++i) {
        std::string text = "{\"content\":\"backlog " + std::to_string(i) + " ";
        text.resize(3000, static_cast<char>('a' + i % 26));
        texts.push_back(text + "\"}");
        ASSERT_GT(topics_.Inject("bob", "alice", 1, "QV:TxtMsg", texts.back()).seq, 0);
    }
    topics_.ScriptPulls("alice", GetParam().pulls);
    struct : ConnectAckListener {
        void OnAnswer(int32_t status, const char*) override { answer = status; }
        std::atomic<int> answer{-1};
    } ack;
    alice_.Connect("token-alice", &ack);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return alice_.connected(); }, std::chrono::seconds(20)));
    ASSERT_EQ(ack.answer.load(), 0);

    // A minute and a half of the clock at most: half the forced sync's period.
    const auto all = [&] { return listener_.messages().size() >= texts.size(); };
    for (int second = 0; second < 90 && !all(); ++second) {
        advance(pf::seconds(1));
        pf::runMainLoopUntil(all, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(all() || pf::runMainLoopUntil(all, std::chrono::seconds(20)))
        << listener_.messages().size() << " of " << texts.size() << " arrived";
    std::vector<std::string> heard;
    for (const auto& m : listener_.messages()) heard.push_back(m.content);
    EXPECT_TRUE(heard == texts) << "once each, in order";
    EXPECT_GE(Count(Vessiq::QVTP_QUERY, "pullMsg"), 5u) << "in slices";
    EXPECT_EQ(Count(Vessiq::QVTP_CONNECT), 1u);
    std::vector<CMessageInfo> rows;
    ASSERT_TRUE(store_.GetHistoryMessages("bob", 1, -1, kTexts + 1, rows));
    EXPECT_EQ(rows.size(), static_cast<size_t>(kTexts));
}

INSTANTIATE_TEST_SUITE_P(
    Pulls, BacklogPullTest,
    ::testing::Values(ScriptCase{"AllAnswered", {}}, ScriptCase{"SecondRefused", {0, 1}},
                      ScriptCase{"SecondNeverAnswered", {0, MessageTopics::kPullUnanswered}}),
    [](const auto& info) { return std::string(info.param.name); });
