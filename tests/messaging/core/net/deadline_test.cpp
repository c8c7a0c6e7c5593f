// Navigation and the file transfers against servers that hold them: one that
// never answers, and one that drips its answer a byte at a time, each byte
// well inside the idle time; transfers over a link at 4 KiB a second,
// which carry 2 MiB whole; and uploads through a hop that acknowledges them
// long before the server has them. Every exchange ends with its error code, on the
// program's clock, which the test advances. Also the connect that every such
// exchange starts with.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "messaging/core/net/deadline_io.h"
#include "messaging/core/net/http_transfer.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/tcp_connect.h"
#include "platform/foundation/clock.h"
#include "tests/support/raw_server.h"

namespace {

using namespace std::chrono_literals;

// Answers the first connection on the program's clock: reads its request up
// to `requestEnd`, at most `readPerSecond` bytes each second (0: as they
// come), waits `answerAfter`, then sends `answer`, `chunk` bytes at once and
// as many again every `every`, until the answer or the connection ends.
// Reading at once and answering late, it is a hop that acknowledges what the
// server behind it has yet to get.
//
// Its connections take the client's bytes in a mobile link's segments and
// buffer. Loopback's 64 KiB segments and large buffers, read slowly, let the
// kernel acknowledge the client's bytes in bursts up to a minute apart: an
// honest 2 KiB a second would look idle for the transfer's idle time, and the
// client hands its bytes over in bursts that its own reckoning of their
// arrival cannot follow.
class PacedServer {
  public:
    struct Pace {
        pf::Duration every;
        size_t chunk = 1;
        size_t readPerSecond = 0;
        pf::Duration answerAfter{};
    };
    PacedServer(std::string requestEnd, std::string answer, Pace pace)
        : pace_(pace),
          thread_([this, requestEnd = std::move(requestEnd), answer = std::move(answer)] {
              Serve(requestEnd, answer);
              std::lock_guard g(mu_);
              ended_ = true;
              cv_.notify_all();
          }) {}
    ~PacedServer() {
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
    // Waits (real time, bounded) until the server has done what was due by
    // the clock's present, so that a busy machine never holds the server
    // back while the clock moves on: generously while it has bytes to take,
    // briefly while it waits for the client's.
    void CatchUp() {
        std::unique_lock lk(mu_);
        const auto due = [&] { return ended_ || nextSlot_ > pf::Clock::now(); };
        cv_.wait_for(lk, std::chrono::seconds(60), [&] { return due() || awaitingClient_; });
        cv_.wait_for(lk, std::chrono::seconds(2), due);
    }
    size_t sent() {
        std::lock_guard g(mu_);
        return sent_;
    }
    // When the last byte of the request was read, on the program's clock.
    std::optional<pf::TimePoint> requestReadAt() {
        std::lock_guard g(mu_);
        return requestReadAt_;
    }

  private:
    void Serve(const std::string& requestEnd, const std::string& answer) {
        int fd = server_.accept();
        if (fd < 0 || !ReadRequest(fd, requestEnd)) return;
        {
            std::lock_guard g(mu_);
            requestRead_ = true;
            requestReadAt_ = pf::Clock::now();
            cv_.notify_all();
        }
        pf::TimePoint slot = pf::Clock::now() + pace_.answerAfter;
        if (!WaitUntil(slot)) return;
        for (size_t at = 0; at < answer.size(); at += pace_.chunk) {
            const size_t n = std::min(pace_.chunk, answer.size() - at);
            if (!pf::test::RawServer::sendAll(fd, std::string_view(answer).substr(at, n))) return;
            {
                std::lock_guard g(mu_);
                sent_ += n;
            }
            slot += pace_.every;
            if (!WaitUntil(slot)) return;
        }
    }

    bool ReadRequest(int fd, const std::string& end) {
        std::string tail;
        pf::TimePoint slot = pf::Clock::now();
        for (;;) {
            size_t budget = pace_.readPerSecond > 0 ? pace_.readPerSecond : SIZE_MAX;
            while (budget > 0) {
                if (!Readable(fd)) return false;
                char chunk[4096];
                ssize_t n = recv(fd, chunk, std::min(budget, sizeof chunk), 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                budget -= static_cast<size_t>(n);
                tail.append(chunk, static_cast<size_t>(n));
                if (tail.find(end) != std::string::npos) return true;
                if (tail.size() > end.size()) tail.erase(0, tail.size() - end.size());
            }
            // A second in which the client sent nothing (a busy machine
            // holding it back) is not made up for later: the link stays at
            // its rate, as the client's reckoning of arrivals assumes.
            slot = std::max(slot + std::chrono::seconds(1), pf::Clock::now());
            if (!WaitUntil(slot)) return false;
        }
    }

    // Real waits for the client's bytes, until the server is stopped.
    bool Readable(int fd) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const bool readable = poll(&p, 1, 0) > 0;
            {
                std::lock_guard g(mu_);
                if (stop_) return false;
                awaitingClient_ = !readable;
                cv_.notify_all();
            }
            if (readable || poll(&p, 1, 50) > 0) {
                std::lock_guard g(mu_);
                awaitingClient_ = false;
                return true;
            }
        }
    }

    // Waits for the program's clock to reach `slot`; false when stopped.
    bool WaitUntil(pf::TimePoint slot) {
        std::unique_lock lk(mu_);
        nextSlot_ = slot;
        cv_.notify_all();
        return !pf::Clock::waitUntil(cv_, lk, slot, [&] { return stop_; });
    }

    const Pace pace_;
    pf::test::RawServer server_{1400, 4096};
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool requestRead_ = false;
    bool ended_ = false;
    // In Readable with none of the client's bytes to take.
    bool awaitingClient_ = false;
    std::optional<pf::TimePoint> requestReadAt_;
    pf::TimePoint nextSlot_ = pf::TimePoint::min();
    size_t sent_ = 0;
    std::thread thread_;
};

// Advances the clock a step at a time, the server caught up after each,
// looking for a few milliseconds of real time whether `done` holds, until it
// does or the next step would pass `until()`; answers the time advanced by
// then. The clock then stays where it is: a client that a busy machine holds
// back still ends by a time it is due by, rather than at whatever time the
// steps reached meanwhile.
template <class Done, class Until>
pf::Duration AdvanceUntil(pf::VirtualClock& clock, PacedServer& server, Done done,
                          pf::Duration step, Until until) {
    pf::Duration advanced{};
    while (!done(5ms) && pf::Clock::now() + step <= until()) {
        clock.advance(step);
        advanced += step;
        server.CatchUp();
    }
    return advanced;
}

// Real time a client held at its due time is given to end: what a loaded
// machine with two cores may need.
constexpr auto kPatience = std::chrono::seconds(120);

// Seconds past a case's named time by which the exchange is due: the
// client's own reckoning looks once a second and counts a hop's buffer.
constexpr int64_t kSlackSeconds = 20;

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
    PacedServer server("\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n<navi>" + std::string(500, ' '),
                       {GetParam().every});
    ASSERT_NE(server.port(), 0);
    exchange = std::async(std::launch::async, [&] {
        return NaviHttpPost("127.0.0.1", address, server.port(), "/navi.xml", "token=t&v=2.3.1",
                            "key", reply, false);
    });
    ASSERT_TRUE(server.WaitForRequest());
    const pf::TimePoint due =
        pf::Clock::now() + std::chrono::seconds(GetParam().cutAfter + kSlackSeconds);
    auto advanced = AdvanceUntil(
        clock, server,
        [&](auto wait) { return exchange.wait_for(wait) == std::future_status::ready; }, 500ms,
        [&] { return due; });
    ASSERT_EQ(exchange.wait_for(kPatience), std::future_status::ready);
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

constexpr size_t kTwoKiB = 2048;
constexpr size_t kFourKiB = 4096;
constexpr size_t kQuarterMiB = 256 * 1024;
constexpr size_t kTwoMiB = 2 * 1024 * 1024;
// A megabyte photo as sent: about 700 KB.
constexpr size_t kPicture = 700 * 1000;

struct TransferCase {
    const char* name;
    size_t uploadBytes;  // 0: a download
    PacedServer::Pace pace;
    std::string answer;
    std::pair<int32_t, std::string> result;
    int64_t atLeast;  // seconds of the program's clock from the start
    // When given (a cut), at most this many seconds from the start, and
    // after the request was read; a busy machine only makes a success later.
    std::optional<int64_t> atMost;
    std::optional<int64_t> answerWithin;
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

class TransferPaceTest : public ::testing::TestWithParam<TransferCase> {};

// A transfer lives while its bytes move at 2 KiB a second or faster, and is
// given up about the idle time (60 s) into an answer that trickles: 2G's
// 4 KiB a second carries 2 MiB whole, past any fixed time for the transfer,
// while a server that drips its answer is given up a minute after the
// request reached it, however long the request took; when a hop took the
// request, that is when the request could have reached the server at 2 KiB a
// second.
TEST_P(TransferPaceTest, AHonestLinkLivesAndADrippingAnswerIsCutAMinuteIn) {
    const TransferCase& c = GetParam();
    pf::VirtualClock clock;
    const pf::TimePoint start = pf::Clock::now();
    Recorder recorder;  // outlives the server: see its destructor
    const bool upload = c.uploadBytes > 0;
    PacedServer server(upload ? std::string(kMultipartBoundary) + "--" : "\r\n\r\n", c.answer,
                       c.pace);
    ASSERT_NE(server.port(), 0);
    if (upload) {
        SetUploadServer("127.0.0.1", server.port());
        const std::string bytes(c.uploadBytes, 'j');
        ASSERT_EQ(UploadFile("token", "image_jpeg__key", bytes.data(), bytes.size(), "image_jpeg",
                             &recorder),
                  0);
    } else {
        ASSERT_EQ(DownloadFile("http://127.0.0.1:" + std::to_string(server.port()) + "/slow.amr",
                               &recorder),
                  0);
    }
    // Due by: the longest the case allows, from the start and from when the
    // server had the request.
    auto due = [&] {
        pf::TimePoint by = start + 1200s;
        if (c.atMost) by = std::min(by, start + std::chrono::seconds(*c.atMost + kSlackSeconds));
        if (auto read = server.requestReadAt(); read && c.answerWithin) {
            by = std::min(by, *read + std::chrono::seconds(*c.answerWithin + kSlackSeconds));
        }
        return by;
    };
    AdvanceUntil(
        clock, server, [&](auto wait) { return recorder.Wait(wait); }, 1s, due);
    ASSERT_TRUE(recorder.Wait(kPatience)) << "the transfer did not end by its due time";
    const pf::TimePoint end = pf::Clock::now();
    EXPECT_EQ(recorder.Result(), c.result);
    auto seconds = [](pf::Duration d) {
        return std::chrono::duration_cast<std::chrono::seconds>(d).count();
    };
    EXPECT_GE(seconds(end - start), c.atLeast);
    if (c.atMost) {
        EXPECT_LE(seconds(end - start), *c.atMost + kSlackSeconds);
    }
    if (c.answerWithin) {
        ASSERT_TRUE(server.requestReadAt());
        EXPECT_LE(seconds(end - *server.requestReadAt()), *c.answerWithin + kSlackSeconds);
    }
}

const std::string kDownloadHead = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTwoMiB) +
                                  "\r\nAccept-Ranges: none\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferPaceTest,
    ::testing::Values(
        // A byte every 5 s, the head first: given up an idle time into the answer.
        TransferCase{"DownloadDripped",
                     0,
                     {5s},
                     "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
                     {30002, "Connection timed out"},
                     60,
                     60,
                     std::nullopt},
        // The status code comes last, so that what came before the cut holds
        // none; a byte every 20 s.
        TransferCase{"UploadAnswerDripped",
                     3000,
                     {20s},
                     "HTTP/1.1" + std::string(500, ' ') + "200 OK\r\n",
                     {30002, "recv data error."},
                     60,
                     60,
                     std::nullopt},
        TransferCase{"UploadAtFourKiBASecond",
                     kTwoMiB,
                     {1s, 64, kFourKiB},
                     "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                     {0, "success"},
                     static_cast<int64_t>(kTwoMiB / kFourKiB) - 2,
                     std::nullopt,
                     std::nullopt},
        // The answer's minute counts from the request's last byte, not from
        // the start, on a link at the slowest honest rate (and from when the
        // client handed its bytes over, which a busy machine may make a
        // little later than the server's reading suggests).
        TransferCase{"UploadAtTwoKiBASecondThenAnswerDripped",
                     kQuarterMiB,
                     {20s, 1, kTwoKiB},
                     "HTTP/1.1" + std::string(500, ' ') + "200 OK\r\n",
                     {30002, "recv data error."},
                     static_cast<int64_t>(kQuarterMiB / kTwoKiB),
                     std::nullopt,
                     90},
        // A hop takes the whole upload at once and passes it on at 2 KiB a
        // second: the server behind it answers long after the last byte was
        // acknowledged, and is waited for.
        TransferCase{"UploadThroughAHopThatAcknowledgesAhead",
                     kPicture,
                     {1s, 4096, 0, std::chrono::seconds(kPicture / kTwoKiB + 30)},
                     "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                     {0, "success"},
                     static_cast<int64_t>(kPicture / kTwoKiB + 30),
                     std::nullopt,
                     std::nullopt},
        // A hop that takes it all and delivers nothing: given up the idle
        // time after the upload could have reached the server.
        TransferCase{"UploadThroughAHopThatNeverDelivers",
                     kPicture,
                     {1s, 4096, 0, 3600s},
                     "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                     {30002, "recv data error."},
                     static_cast<int64_t>(kPicture / kTwoKiB + 60),
                     static_cast<int64_t>(kPicture / kTwoKiB + 60),
                     std::nullopt},
        TransferCase{"DownloadAtFourKiBASecond",
                     0,
                     {1s, kFourKiB},
                     kDownloadHead + std::string(kTwoMiB, 'b'),
                     {0, "ok"},
                     static_cast<int64_t>(kTwoMiB / kFourKiB) - 2,
                     std::nullopt,
                     std::nullopt}),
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
