// The session's keep-alive and time-out rules on their own, at exact
// second boundaries of the virtual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/net/channel.h"
#include "messaging/core/net/session.h"
#include "platform/foundation/clock.h"
#include "sandbox/msgcloud/msgcloud.h"

namespace {

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetStatusHandler([this](int32_t code, const char* text) {
            std::lock_guard lock(mu_);
            statuses.emplace_back(code, text);
        });
    }
    void TearDown() override { SetStatusHandler(nullptr); }
    std::vector<std::pair<int, std::string>> Statuses() {
        std::lock_guard lock(mu_);
        return statuses;
    }

    pf::VirtualClock clock;
    CChannel channel;
    std::mutex mu_;
    std::vector<std::pair<int, std::string>> statuses;
};

// A loopback listener that accepts nothing itself: a peer's kernel takes
// what its receive buffer holds, and the peer reads none of it.
struct Listener {
    explicit Listener(int receiveBuffer = 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        port = ntohs(addr.sin_port);
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    int port = 0;
};

// The codes an answer object was told.
struct Codes : Vessiq::ICallback {
    int OnData(const char*, int32_t) override { return 0; }
    void OnStatus(int32_t code, const char*) override { codes.push_back(code); }
    std::vector<int> codes;
};

}  // namespace

TEST_F(SessionTest, AnUnansweredPingEndsTheLoopAfterTwentySeconds) {
    Vessiq::CQvSocket session(nullptr, &channel, nullptr);
    session.Ping();  // no connection: reported, but the ping counts as pending
    EXPECT_EQ(Statuses(),
              (std::vector<std::pair<int, std::string>>{{30012, "failed to send ping."}}));
    clock.advance(std::chrono::seconds(19));
    session.CheckPing();
    EXPECT_FALSE(channel.leaveLoop);
    // A second ping while one younger than 31 seconds is pending sends nothing.
    session.Ping();
    EXPECT_EQ(Statuses().size(), 1u);
    clock.advance(std::chrono::seconds(1));
    session.CheckPing();
    EXPECT_TRUE(channel.leaveLoop);
    EXPECT_EQ(Statuses().back(), (std::pair<int, std::string>{30013, "ping no response."}));
    EXPECT_TRUE(session.markedForClose());
    clock.advance(std::chrono::seconds(11));
    session.Ping();  // 31 seconds on: sent again
    EXPECT_EQ(Statuses().back(), (std::pair<int, std::string>{30012, "failed to send ping."}));
}

TEST_F(SessionTest, RequestsOnAnUnusableSessionAreRefusedAtOnce) {
    struct Answer : Vessiq::ICallback {
        int OnData(const char*, int32_t) override { return 0; }
        void OnStatus(int32_t code, const char* t) override { got.emplace_back(code, t); }
        std::vector<std::pair<int, std::string>> got;
    } answer;
    Vessiq::CQvSocket session(nullptr, &channel, nullptr);
    session.Publish("t", "u", 1, "x", 1, &answer);
    session.Query("t", "u", 1, "x", 1, &answer);
    EXPECT_EQ(answer.got, (std::vector<std::pair<int, std::string>>{{30002, "net unavailable."},
                                                                    {30002, "net unavailable."}}));
    EXPECT_EQ(Statuses(), (std::vector<std::pair<int, std::string>>{{30002, "net unavailable"},
                                                                    {30002, "net unavailable"}}));
    EXPECT_EQ(session.WaitingCount(), 0u);
}

TEST_F(SessionTest, AnIdStillWaitingIsSkippedWhenTheCounterWraps) {
    Listener listener;
    ASSERT_GE(listener.fd, 0);
    Codes held, wrapped;
    channel.appKey = "key";
    channel.token = "token";
    Vessiq::SocketHandler handler;
    {
        // Starts the counter just below the wrap instead of sending 65534 packets.
        struct CounterSession : Vessiq::CQvSocket {
            using CQvSocket::CQvSocket;
            void SetCounter(uint16_t value) {
                std::lock_guard lock(sendMu_);
                messageId_ = value;
            }
        } session(&handler, &channel, nullptr);
        ASSERT_TRUE(session.Open("127.0.0.1", listener.port));
        handler.Add(&session);
        for (int i = 0; i < 1000 && !session.usable(); ++i) handler.Select(0, 0);
        ASSERT_TRUE(session.usable());

        session.Query("held", "", 1, "h", 1, &held);  // id 1, never answered
        session.SetCounter(0xFFFE);
        session.Publish("n", "", 0, "x", 1, nullptr);
        EXPECT_EQ(session.lastMessageId(), 0xFFFF);
        session.Publish("w", "", 1, "y", 1, &wrapped);
        EXPECT_EQ(session.lastMessageId(), 2);  // 0 is never used and 1 still waits
        EXPECT_EQ(session.WaitingCount(), 2u);
        EXPECT_TRUE(held.codes.empty());
        EXPECT_TRUE(wrapped.codes.empty());
    }
    // Whatever still waits is answered when the session goes.
    EXPECT_EQ(held.codes, std::vector<int>{30003});
    EXPECT_EQ(wrapped.codes, std::vector<int>{30003});
}

// Requests that a caller queues while the connection thread is between
// passes are scrambled straight into the output blocks, wherever a block
// ends: in a request's head, in its payload, or not at all. The server reads
// each whole, with its tag right.
TEST_F(SessionTest, RequestsCrossingOutputBlocksArriveWholeWithTheirTags) {
    sandbox::msgcloud::MsgCloud cloud;
    ASSERT_TRUE(cloud.Start());
    channel.appKey = "key";
    channel.token = "token";
    Vessiq::SocketHandler handler;
    Vessiq::CQvSocket session(&handler, &channel, nullptr);
    ASSERT_TRUE(session.Open("127.0.0.1", cloud.qvtpPort()));
    handler.Add(&session);
    // Passes run on a thread of their own: this thread's requests then wait
    // in the queue until the next pass. Bounded in real time, not in passes:
    // quick passes may outrun a loaded machine's stand-in by far.
    auto passUntil = [&](const std::function<bool()>& pred) {
        return std::async(std::launch::async,
                          [&] {
                              const auto until =
                                  std::chrono::steady_clock::now() + std::chrono::seconds(60);
                              while (!pred() && std::chrono::steady_clock::now() < until) {
                                  handler.Select(0, 0);
                              }
                              return pred();
                          })
            .get();
    };
    ASSERT_TRUE(passUntil([&] {
        return session.usable() && cloud.CountReceived(Vessiq::QVTP_CONNECT) == 1 &&
               !session.awaitingConnAck();
    }));

    // Packet sizes: 20 bytes of header and fields, then the payload. The
    // first ends 10 bytes before the end of a 20480-byte block, so the
    // second's head is cut there and its payload at the next block's end.
    std::vector<std::string> payloads = {std::string(20450, 'a'), std::string(30000, '\0'), "tiny"};
    for (size_t i = 0; i < payloads[1].size(); ++i) {
        payloads[1][i] = static_cast<char>(i * 7 + i / 256);
    }
    for (const std::string& payload : payloads) {
        session.Publish("p", "", 1, payload.data(), payload.size(), nullptr);
    }
    ASSERT_TRUE(passUntil([&] { return cloud.CountReceived(Vessiq::QVTP_PUBLISH) == 3; }));
    std::vector<std::string> got;
    for (const auto& packet : cloud.received()) {
        if (packet.type == Vessiq::QVTP_PUBLISH) got.push_back(packet.payload);
    }
    EXPECT_TRUE(got == payloads);
    EXPECT_TRUE(cloud.violations().empty());
    session.Close();
}

// A request no receiver could read is refused for its size before anything
// else is looked at; one byte less goes the usual way.
TEST_F(SessionTest, ARequestOverTheReceiversBoundIsRefusedForItsSize) {
    struct Case {
        size_t payload;
        std::pair<int, std::string> answer;
        size_t reported;  // to the status handler
    } cases[] = {
        {4194282, {30002, "net unavailable."}, 1},
        {4194283, {33003, "message too large"}, 0},
    };
    Vessiq::CQvSocket session(nullptr, &channel, nullptr);
    for (const Case& c : cases) {
        for (bool query : {false, true}) {
            SCOPED_TRACE(std::to_string(c.payload) + (query ? " query" : " publish"));
            struct Answer : Vessiq::ICallback {
                int OnData(const char*, int32_t) override { return 0; }
                void OnStatus(int32_t code, const char* t) override { got.emplace_back(code, t); }
                std::vector<std::pair<int, std::string>> got;
            } answer;
            const size_t before = Statuses().size();
            const std::string payload(c.payload, 'x');
            if (query) {
                session.Query("t", "u", 1, payload.data(), payload.size(), &answer);
            } else {
                session.Publish("t", "u", 1, payload.data(), payload.size(), &answer);
            }
            EXPECT_EQ(answer.got, (std::vector<std::pair<int, std::string>>{c.answer}));
            EXPECT_EQ(Statuses().size() - before, c.reported);
        }
    }
    EXPECT_EQ(session.WaitingCount(), 0u);
}

// A peer that takes almost nothing of a long request (it reads nothing, and
// its buffer holds a few kilobytes) earns it no more than those kilobytes'
// time: the request times out 30 seconds after it was sent, give or take
// what the peer did take at 2 KiB a second.
TEST_F(SessionTest, ARequestThePeerDoesNotTakeTimesOutOnTime) {
    Listener listener(4096);  // the accepted connection's receive buffer
    ASSERT_GE(listener.fd, 0);
    Codes answer;
    Vessiq::SocketHandler handler;
    Vessiq::CQvSocket session(&handler, &channel, nullptr);
    ASSERT_TRUE(session.Open("127.0.0.1", listener.port));
    handler.Add(&session);
    for (int i = 0; i < 1000 && !session.usable(); ++i) handler.Select(0, 0);
    ASSERT_TRUE(session.usable());

    const std::string payload(200000, 'n');
    session.Publish("t", "", 1, payload.data(), payload.size(), &answer);
    // The loop's passes, on this thread; for a while of real time, so that
    // the peer's kernel takes all it will.
    auto pass = [&] {
        handler.Select(0, 0);
        session.NoteSendProgress();
        session.CheckWaiting();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) pass();
    int unacknowledged = 0;
    ASSERT_EQ(ioctl(session.descriptor(), SIOCOUTQ, &unacknowledged), 0);
    ASSERT_GT(session.outputPending() + static_cast<size_t>(unacknowledged), 150000u)
        << "the peer took most of the request";

    clock.advance(std::chrono::seconds(30));
    pass();
    EXPECT_TRUE(answer.codes.empty());
    // A request the peer took would have 97 seconds more.
    clock.advance(std::chrono::seconds(10));
    pass();
    EXPECT_EQ(answer.codes, std::vector<int>{30003});
    session.Close();
}
