// Navigation and the file transfers against servers that hold them: one that
// never answers, and one that drips its answer a byte at a time, each byte
// well inside the idle time. Every exchange ends with its error code, on
// the program's clock, which the test advances. Also the connect that
// every such exchange starts with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "messaging/core/net/deadline_io.h"
#include "messaging/core/net/http_transfer.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/tcp_connect.h"
#include "platform/foundation/clock.h"
#include "tests/support/raw_server.h"

namespace {

using namespace std::chrono_literals;

// Answers the first connection: reads its request up to `requestEnd`, then
// sends `answer` one byte every `every` of the program's clock, until the
// answer or the connection ends.
class DrippingServer {
  public:
    DrippingServer(std::string requestEnd, std::string answer, pf::Duration every)
        : every_(every),
          answerSize_(answer.size()),
          thread_([this, requestEnd = std::move(requestEnd), answer = std::move(answer)] {
              Serve(requestEnd, answer);
              std::lock_guard g(mu_);
              ended_ = true;
              cv_.notify_all();
          }) {}
    ~DrippingServer() {
        {
            std::lock_guard g(mu_);
            stop_ = true;
            cv_.notify_all();
        }
        thread_.join();
    }
    int port() const { return server_.port(); }
    // Waits (real time, bounded) until the request has been read: from then
    // on the exchange counts its time, and the test may move the clock.
    bool WaitForRequest() {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return requestRead_ || ended_; }) &&
               requestRead_;
    }
    // Waits (real time, bounded) until every byte due `since` the request
    // was read has gone out, so that a busy machine never holds the server
    // back while the clock moves on.
    void CatchUp(pf::Duration since) {
        size_t due = std::min(answerSize_, 1 + static_cast<size_t>(since / every_));
        std::unique_lock lk(mu_);
        cv_.wait_for(lk, std::chrono::seconds(2), [&] { return ended_ || sent_ >= due; });
    }
    size_t sent() {
        std::lock_guard g(mu_);
        return sent_;
    }

  private:
    void Serve(const std::string& requestEnd, const std::string& answer) {
        int fd = server_.accept();
        if (fd < 0 || !pf::test::RawServer::readUntil(fd, requestEnd)) return;
        {
            std::lock_guard g(mu_);
            requestRead_ = true;
            cv_.notify_all();
        }
        for (char byte : answer) {
            if (!pf::test::RawServer::sendAll(fd, std::string_view(&byte, 1))) return;
            std::unique_lock lk(mu_);
            ++sent_;
            cv_.notify_all();
            if (pf::Clock::waitFor(cv_, lk, every_, [&] { return stop_; })) return;
        }
    }

    const pf::Duration every_;
    const size_t answerSize_;
    pf::test::RawServer server_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool requestRead_ = false;
    bool ended_ = false;
    size_t sent_ = 0;
    std::thread thread_;
};

// Advances the clock a step at a time, the server caught up after each,
// looking for a few milliseconds of real time whether `done` holds, until it
// does or `limit` passed; answers the time advanced by then. A step lost to
// a busy machine makes the answer later, never earlier.
template <class Done>
pf::Duration AdvanceUntil(pf::VirtualClock& clock, DrippingServer& server, Done done,
                          pf::Duration step, pf::Duration limit) {
    pf::Duration advanced{};
    while (!done(5ms) && advanced < limit) {
        clock.advance(step);
        advanced += step;
        server.CatchUp(advanced);
    }
    return advanced;
}

// Steps the exchange may end late by on a busy machine.
constexpr int64_t kSlackSeconds = 10;

struct NaviCase {
    const char* name;
    pf::Duration every;  // between two bytes of the answer
    int64_t cutAfter;    // seconds of the program's clock
    size_t bytesSent;    // at least, before the cut
};

class NavigationDeadlineTest : public ::testing::TestWithParam<NaviCase> {};

TEST_P(NavigationDeadlineTest, TheExchangeEndsWithAReceiveFailure) {
    pf::VirtualClock clock;
    std::string address = "127.0.0.1";
    std::string reply;
    // Made before the server, so that a test that fails ends the server
    // first and the exchange with it, rather than waiting on the exchange.
    std::future<int> exchange;
    // Never ends: no "</navi>" comes.
    DrippingServer server("\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n<navi>" + std::string(500, ' '),
                          GetParam().every);
    ASSERT_NE(server.port(), 0);
    exchange = std::async(std::launch::async, [&] {
        return NaviHttpPost("127.0.0.1", address, server.port(), "/navi.xml", "token=t&v=2.3.1",
                            "key", reply, false);
    });
    ASSERT_TRUE(server.WaitForRequest());
    auto advanced = AdvanceUntil(
        clock, server,
        [&](auto wait) { return exchange.wait_for(wait) == std::future_status::ready; }, 500ms,
        600s);
    ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(exchange.get(), 30006);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(advanced).count();
    EXPECT_GE(seconds, GetParam().cutAfter);
    EXPECT_LE(seconds, GetParam().cutAfter + kSlackSeconds);
    EXPECT_GE(server.sent(), GetParam().bytesSent);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NavigationDeadlineTest,
    ::testing::Values(NaviCase{"SilentIsCutAfterTheIdleTime", 3600s, 30, 1},
                      // Bytes for longer than the idle time: only the deadline ends it.
                      NaviCase{"DrippingIsCutAtTheDeadline", 2s, 60, 20}),
    [](const auto& info) { return std::string(info.param.name); });

class Recorder : public Vessiq::IUpdownCallback {
  public:
    // The transfer's thread may still be on its way to its result (a test
    // that failed ended the server first): it is let finish.
    ~Recorder() override { Wait(std::chrono::seconds(10)); }
    void OnProgress(int32_t) override {}
    void OnContent(int64_t, const char*) override {}
    void OnResult(int32_t code, const char* text) override {
        std::lock_guard g(mu_);
        result_.emplace(code, text ? text : "");
        cv_.notify_all();
    }
    bool Wait(pf::Duration bound) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, bound, [&] { return result_.has_value(); });
    }
    std::pair<int32_t, std::string> Result() {
        std::lock_guard g(mu_);
        return result_.value_or(std::make_pair(-1, std::string()));
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<std::pair<int32_t, std::string>> result_;
};

struct TransferCase {
    const char* name;
    bool upload;
    std::string requestEnd;
    std::string answer;  // dripped a byte every 5 s: never whole before the deadline
    std::pair<int32_t, std::string> result;
};

class TransferDeadlineTest : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferDeadlineTest, ADrippingServerIsCutAtTheDeadline) {
    pf::VirtualClock clock;
    Recorder recorder;  // outlives the server: see its destructor
    DrippingServer server(GetParam().requestEnd, GetParam().answer, 5s);
    ASSERT_NE(server.port(), 0);
    if (GetParam().upload) {
        SetUploadServer("127.0.0.1", server.port());
        const std::string bytes(3000, 'j');
        ASSERT_EQ(UploadFile("token", "image_jpeg__key", bytes.data(), bytes.size(), "image_jpeg",
                             &recorder),
                  0);
    } else {
        ASSERT_EQ(DownloadFile("http://127.0.0.1:" + std::to_string(server.port()) + "/slow.amr",
                               &recorder),
                  0);
    }
    ASSERT_TRUE(server.WaitForRequest());
    auto advanced = AdvanceUntil(
        clock, server, [&](auto wait) { return recorder.Wait(wait); }, 1s, 900s);
    ASSERT_TRUE(recorder.Wait(10s));
    EXPECT_EQ(recorder.Result(), GetParam().result);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(advanced).count();
    EXPECT_GE(seconds, 300);
    EXPECT_LE(seconds, 300 + kSlackSeconds);
    // Far more than one idle time went by with bytes coming.
    EXPECT_GT(server.sent(), 20u);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferDeadlineTest,
    ::testing::Values(TransferCase{"Download",
                                   false,
                                   "\r\n\r\n",
                                   "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" +
                                       std::string(1000, 'b'),
                                   {30002, "Connection timed out"}},
                      // The status code comes last, so that what came before the cut holds none.
                      TransferCase{"UploadAnswer",
                                   true,
                                   std::string(kMultipartBoundary) + "--",
                                   "HTTP/1.1" + std::string(500, ' ') + "200 OK\r\n",
                                   {30002, "recv data error."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectBefore, ConnectsToAListenerAndFailsOnAClosedPortOrABadAddress) {
    pf::test::RawServer server;
    int closed = 0;  // a loopback port that nothing listens on any longer
    {
        pf::test::RawServer gone;
        closed = gone.port();
    }
    struct Case {
        const char* address;
        int port;
        bool connects;
        int error;  // errno after a failure, 0 when not looked at
    } cases[] = {
        {"127.0.0.1", server.port(), true, 0},    {"127.0.0.1", closed, false, ECONNREFUSED},
        {"localhost", server.port(), false, 0},   {"", server.port(), false, 0},
        {"127.0.0.1.5", server.port(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + ":" + std::to_string(c.port));
        int fd = Vessiq::OpenStreamSocket();
        ASSERT_GE(fd, 0);
        const Vessiq::IoDeadline deadline{pf::Clock::now() + 10s, 10s};
        errno = 0;
        EXPECT_EQ(Vessiq::ConnectBefore(fd, c.address, c.port, deadline), c.connects);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error);
        }
        close(fd);
    }
}

}  // namespace
