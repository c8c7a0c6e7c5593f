#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "messaging/core/net/socket.h"
#include "platform/foundation/clock.h"

using Vessiq::SocketHandler;
using Vessiq::TcpSocket;

namespace {

class ProbeSocket : public TcpSocket {
  public:
    using TcpSocket::TcpSocket;
    void OnConnected() override {
        events.push_back("connected");
        pendingAtConnected = outputPending();
    }
    void OnConnectFailed() override { events.push_back("connectFailed"); }
    void OnDisconnected() override { events.push_back("disconnected"); }
    void OnRawData(const uint8_t* data, size_t length) override {
        received.append(reinterpret_cast<const char*>(data), length);
    }
    bool Has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::vector<std::string> events;
    size_t pendingAtConnected = 12345;
    std::string received;
};

class Listener {
  public:
    explicit Listener(int backlog = 8) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        // Small buffers, so that a large send cannot vanish into the kernel.
        int small = 32 * 1024;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, backlog);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() {
        for (int fd : accepted_) close(fd);
        close(fd_);
    }
    int Accept() {
        int fd = accept(fd_, nullptr, nullptr);
        accepted_.push_back(fd);
        return fd;
    }
    int port() const { return port_; }

  private:
    int fd_;
    int port_;
    std::vector<int> accepted_;
};

// Runs short passes until pred holds (a bounded number of them).
template <class Pred>
bool PassUntil(SocketHandler& handler, Pred pred, int passes = 1000) {
    for (int i = 0; i < passes && !pred(); ++i) handler.Select(0, 5000);
    return pred();
}

void ShrinkSendBuffer(const TcpSocket& socket) {
    int small = 32 * 1024;
    setsockopt(socket.descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
}

// A socket connected through its handler with a small send buffer, so that
// large output has to wait in its queue; `peer` is the other end.
struct SmallBufferConnection {
    bool Connect() {
        if (!socket.Open("127.0.0.1", listener.port())) return false;
        ShrinkSendBuffer(socket);
        handler.Add(&socket);
        if (!PassUntil(handler, [&] { return socket.Has("connected"); })) return false;
        peer = listener.Accept();
        return true;
    }
    Listener listener;
    SocketHandler handler;
    ProbeSocket socket{&handler};
    int peer = -1;
};

std::string ReadExactly(int fd, size_t length) {
    std::string out;
    char buffer[65536];
    while (out.size() < length) {
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, length - out.size()), 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace

TEST(SocketLayer, BytesSentBeforeTheConnectionLeaveBeforeOnConnected) {
    Listener listener;
    SocketHandler handler;
    ProbeSocket socket(&handler);
    ASSERT_TRUE(socket.Open("127.0.0.1", listener.port()));
    EXPECT_EQ(socket.SendBytes("hello", 5), -3);
    handler.Add(&socket);
    ASSERT_TRUE(PassUntil(handler, [&] { return socket.Has("connected"); }));
    EXPECT_EQ(socket.pendingAtConnected, 0u);
    EXPECT_TRUE(socket.connected());
    int peer = listener.Accept();
    EXPECT_EQ(ReadExactly(peer, 5), "hello");

    EXPECT_EQ(socket.SendBytes("more", 4), 0);
    EXPECT_EQ(ReadExactly(peer, 4), "more");
    send(peer, "back", 4, MSG_NOSIGNAL);
    ASSERT_TRUE(PassUntil(handler, [&] { return socket.received == "back"; }));
}

TEST(SocketLayer, APartialSendQueuesTheRestUntilTheSocketIsWritable) {
    SmallBufferConnection connection;
    ASSERT_TRUE(connection.Connect());
    SocketHandler& handler = connection.handler;
    ProbeSocket& socket = connection.socket;
    const int peer = connection.peer;

    std::string data(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 7);
    EXPECT_EQ(socket.SendBytes(data.data(), data.size()), 0);
    EXPECT_GT(socket.outputPending(), 0u);  // the kernel took only part of it
    EXPECT_TRUE(socket.wantWrite());

    auto reader = std::async(std::launch::async, [&] { return ReadExactly(peer, data.size()); });
    ASSERT_TRUE(PassUntil(
        handler, [&] { return socket.outputPending() == 0; }, 20000));
    handler.Select(0, 0);
    EXPECT_FALSE(socket.wantWrite());
    EXPECT_TRUE(reader.get() == data);
}

// Output that outgrows one block, leaves in part, and is queued again while
// blocks are freed and reused, arrives whole and in order.
TEST(SocketLayer, QueuedOutputKeepsItsOrderWhileBlocksAreReused) {
    SmallBufferConnection c;
    ASSERT_TRUE(c.Connect());

    std::string expected;
    for (int round = 0; round < 40; ++round) {
        // Sizes that end inside blocks and across them.
        std::string chunk(7000 + static_cast<size_t>(round) * 1733, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<char>(round * 7 + i * 13 + i / 251);
        }
        expected += chunk;
    }
    auto reader =
        std::async(std::launch::async, [&] { return ReadExactly(c.peer, expected.size()); });
    size_t at = 0;
    for (int round = 0; round < 40; ++round) {
        const size_t size = 7000 + static_cast<size_t>(round) * 1733;
        EXPECT_EQ(c.socket.SendBytes(expected.data() + at, size), 0);
        at += size;
        c.handler.Select(0, 0);  // some of it leaves, some stays queued
    }
    ASSERT_TRUE(PassUntil(
        c.handler, [&] { return c.socket.outputPending() == 0; }, 100000));
    EXPECT_TRUE(reader.get() == expected);
}

TEST(SocketLayer, AConnectStillInProgressAfterFiveSecondsFails) {
    // A listener that never accepts and has a full queue leaves later
    // connects hanging in their handshake.
    Listener listener(0);
    int fillers[4];
    for (int& fd : fillers) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(listener.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    pf::VirtualClock clock;
    SocketHandler handler;
    ProbeSocket socket(&handler);
    ASSERT_TRUE(socket.Open("127.0.0.1", listener.port()));
    handler.Add(&socket);
    for (int i = 0; i < 20; ++i) handler.Select(0, 0);
    if (!socket.connecting()) {
        for (int fd : fillers) close(fd);
        GTEST_SKIP() << "this system completed the connect at once";
    }
    clock.advance(std::chrono::seconds(5));
    handler.Select(0, 0);
    EXPECT_TRUE(socket.events.empty());
    clock.advance(std::chrono::seconds(1));
    handler.Select(0, 0);
    EXPECT_EQ(socket.events, std::vector<std::string>{"connectFailed"});
    EXPECT_EQ(socket.descriptor(), -1);  // closed at the end of that pass
    EXPECT_FALSE(handler.IsRegistered(&socket));
    for (int fd : fillers) close(fd);
}

TEST(SocketLayer, APeerThatClosesGivesOnDisconnectedAndTheSocketIsDropped) {
    Listener listener;
    SocketHandler handler;
    ProbeSocket socket(&handler);
    ASSERT_TRUE(socket.Open("127.0.0.1", listener.port()));
    handler.Add(&socket);
    ASSERT_TRUE(PassUntil(handler, [&] { return socket.Has("connected"); }));
    close(listener.Accept());
    ASSERT_TRUE(PassUntil(handler, [&] { return socket.Has("disconnected"); }));
    EXPECT_TRUE(socket.lost());
    EXPECT_TRUE(socket.writeShut());
    handler.Select(0, 0);
    EXPECT_FALSE(handler.IsRegistered(&socket));
    EXPECT_GE(socket.descriptor(), 0);  // dropped, not closed by the handler
    EXPECT_EQ(socket.SendBytes("x", 1), -2);
}

TEST(SocketLayer, ASocketAddedWhileMarkedIsClosedInTheFirstPass) {
    Listener listener;
    SocketHandler handler;
    ProbeSocket socket(&handler);
    ASSERT_TRUE(socket.Open("127.0.0.1", listener.port()));
    socket.MarkForClose();
    handler.Add(&socket);
    EXPECT_EQ(handler.Count(), 1u);
    handler.Select(0, 0);
    EXPECT_EQ(socket.descriptor(), -1);
    EXPECT_TRUE(socket.events.empty());
    EXPECT_EQ(handler.Count(), 0u);
}

TEST(SocketLayer, AnInvalidAddressFailsAtOnce) {
    SocketHandler handler;
    ProbeSocket socket(&handler);
    EXPECT_FALSE(socket.Open("", 80));
    EXPECT_FALSE(socket.Open("not-an-address", 80));
    EXPECT_TRUE(socket.markedForClose());
    EXPECT_EQ(socket.descriptor(), -1);
}

TEST(SocketLayer, ASendFromAnotherThreadWakesALongPass) {
    Listener listener;
    pf::VirtualClock clock;  // the pass below would otherwise last an hour
    SocketHandler handler;
    ProbeSocket socket(&handler);
    ASSERT_TRUE(socket.Open("127.0.0.1", listener.port()));
    ShrinkSendBuffer(socket);
    handler.Add(&socket);
    for (int i = 0; i < 1000 && !socket.Has("connected"); ++i) handler.Select(0, 0);
    ASSERT_TRUE(socket.Has("connected"));
    int peer = listener.Accept();
    // Fill the kernel's buffers so that the next bytes must wait for the loop.
    std::string big(8 * 1024 * 1024, 'b');
    socket.SendBytes(big.data(), big.size());
    ASSERT_GT(socket.outputPending(), 0u);

    auto pass = std::async(std::launch::async, [&] { return handler.Select(3600, 0); });
    auto drain = std::async(std::launch::async, [&] { return ReadExactly(peer, big.size() + 4); });
    EXPECT_EQ(socket.SendBytes("tail", 4), 0);  // from this thread, not the loop's
    bool woke = pass.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!woke) clock.advance(std::chrono::seconds(3600));
    EXPECT_TRUE(woke);
    pass.get();
    ASSERT_TRUE(PassUntil(
        handler, [&] { return socket.outputPending() == 0; }, 100000));
    std::string got = drain.get();
    EXPECT_EQ(got.size(), big.size() + 4);
    EXPECT_EQ(got.substr(got.size() - 4), "tail");
}

// Requests of another thread queue for the loop, which sends what has queued
// in one go: every byte arrives, in order, whether the loop was waiting (and
// must be woken, its wait lasting an hour otherwise) or busy between waits.
TEST(SocketLayer, SendsFromAnotherThreadLeaveWithTheLoopInTheirOrder) {
    Listener listener;
    pf::VirtualClock clock;  // a wait not cut short would last an hour
    SocketHandler handler;
    ProbeSocket socket(&handler);
    ASSERT_TRUE(socket.Open("127.0.0.1", listener.port()));
    handler.Add(&socket);
    for (int i = 0; i < 1000 && !socket.Has("connected"); ++i) handler.Select(0, 0);
    ASSERT_TRUE(socket.Has("connected"));
    int peer = listener.Accept();
    timeval bound{30, 0};  // bytes left queued fail the test rather than hang it
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) handler.Select(3600, 0);
    });
    // The first request finds the loop waiting.
    auto waiting = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handler.Polling() && std::chrono::steady_clock::now() < waiting) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(handler.Polling());
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        std::string request = "request " + std::to_string(i) + ";";
        EXPECT_EQ(socket.SendBytes(request.data(), request.size()), 0);
        expected += request;
    }
    std::string got = ReadExactly(peer, expected.size());
    stop = true;
    handler.Wake();  // stays set until a wait takes it
    loop.join();
    EXPECT_EQ(got, expected);
}

// The session's lock lets one thread in at a time, whether a waiter gets in
// while spinning or has to sleep until it is woken: holds of different
// lengths from more threads than there are cores force both.
TEST(SocketLayer, TheLockAdmitsOneThreadAtATimeAndWakesItsSleepers) {
    Vessiq::Mutex mutex;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int64_t counter = 0;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Vessiq::MutexGuard guard(mutex);
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                // Every so often a long hold, which outlasts a waiter's spin.
                int work = (i + t) % 64 == 0 ? 20000 : 1;
                volatile int64_t* count = &counter;  // each step made, one by one
                for (int k = 0; k < work; ++k) *count = *count + 1;
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    int64_t expected = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRounds; ++i) expected += (i + t) % 64 == 0 ? 20000 : 1;
    }
    EXPECT_EQ(counter, expected);
}
