/*
 * Puts a CuttingProxy between a loopback client and a TcpListener server, then checks how many
 * bytes the client got and whether its connection ended by reset or in order. One fixture's server
 * sends a fixed greeting, for cuts by byte count; the other's stays silent, for cuts by time or on
 * demand. A test sets its plan before it connects, reads to the end, and waits for the proxy to
 * count the cut before looking at the record.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sandbox/common/tcp_listener.h"
#include "sandbox/proxy/cutting_proxy.h"

namespace sandbox::proxy {
namespace {

using namespace std::chrono_literals;

// Larger than every byte cut below (at most 4321), so a planned cut always falls inside the
// greeting.
constexpr size_t kGreeting = 10000;

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    timeval bound{20, 0};  // a hang fails the test instead of holding it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    return fd;
}

// What a client read before its connection ended, and how it ended.
struct Ending {
    size_t bytes = 0;
    bool reset = false;  // ECONNRESET, else an orderly end
};

Ending ReadToEnd(int fd) {
    Ending end;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            end.bytes += static_cast<size_t>(n);
            continue;
        }
        // Zero from recv is an orderly end. errno is meaningful only after a negative result, so n
        // is tested first.
        end.reset = n < 0 && errno == ECONNRESET;
        return end;
    }
}

// A server that greets every connection with kGreeting bytes and ends it.
class ProxyTest : public ::testing::Test {
  protected:
    // The server starts first because the proxy needs the port it was given.
    void SetUp() override {
        ASSERT_TRUE(server.start([](int fd) {
            sendAll(fd, std::string(kGreeting, 'g'));
            // Ends the sending side after the greeting, so an uncut client sees 10000 bytes and
            // then an orderly end.
            shutdown(fd, SHUT_WR);
        }));
        ASSERT_TRUE(proxy.Start("127.0.0.1", server.port()));
    }
    // Declared before the proxy and so destroyed after it: the server outlives the proxy that
    // forwards to it.
    TcpListener server;
    CuttingProxy proxy;
};

TEST_F(ProxyTest, ForwardsEverythingWithoutAPlan) {
    int fd = ConnectTo(proxy.port());
    ASSERT_GE(fd, 0);
    Ending end = ReadToEnd(fd);
    close(fd);
    EXPECT_EQ(end.bytes, kGreeting);
    EXPECT_FALSE(end.reset);
    EXPECT_EQ(proxy.cutCount(), 0u);
    EXPECT_EQ(proxy.connections(), 1);
}

struct ByteCut {
    const char* name;
    uint64_t bytes;
    CutKind kind;
};

class ByteCutTest : public ProxyTest, public ::testing::WithParamInterface<ByteCut> {};

TEST_P(ByteCutTest, CutsAtTheChosenByteTheChosenWay) {
    const ByteCut& c = GetParam();
    // Queued before connecting, so the plan is in place when the connection arrives. The time is
    // left empty, so only the byte count can bring the cut.
    proxy.QueuePlans({CutPlan{c.bytes, std::nullopt, c.kind}});
    int fd = ConnectTo(proxy.port());
    ASSERT_GE(fd, 0);
    Ending end = ReadToEnd(fd);
    close(fd);
    // The client can see its connection end before the cut is counted, so the record is read only
    // after this wait.
    ASSERT_TRUE(proxy.WaitFor([&] { return proxy.cutCount() == 1; }, 20s));
    CutRecord cut = proxy.cuts()[0];
    EXPECT_EQ(cut.bytes, c.bytes);
    EXPECT_EQ(cut.kind, c.kind);
    if (c.kind == CutKind::Reset) {
        // A reset may overtake bytes that were still on their way.
        EXPECT_LE(end.bytes, c.bytes);
        EXPECT_TRUE(end.reset);
    } else {
        // An orderly close delivers what was sent before it, so here the count must match exactly.
        EXPECT_EQ(end.bytes, c.bytes);
        EXPECT_FALSE(end.reset);
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ByteCutTest,
                         ::testing::Values(ByteCut{"ResetBeforeAnyByte", 0, CutKind::Reset},
                                           ByteCut{"ResetAfterOneByte", 1, CutKind::Reset},
                                           ByteCut{"ResetMidStream", 4321, CutKind::Reset},
                                           ByteCut{"CloseAfterOneByte", 1, CutKind::Close},
                                           ByteCut{"CloseMidStream", 4321, CutKind::Close}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that says nothing until the client does, which it never does.
class SilentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler blocks in recv and sends nothing, so no byte count can end the connection.
        ASSERT_TRUE(server.start([](int fd) {
            char c;
            recv(fd, &c, 1, 0);
        }));
        ASSERT_TRUE(proxy.Start("127.0.0.1", server.port()));
    }
    TcpListener server;
    CuttingProxy proxy;
};

TEST_F(SilentTest, CutsAfterTheChosenTime) {
    proxy.QueuePlans({CutPlan{std::nullopt, 50ms, CutKind::Close}});
    int fd = ConnectTo(proxy.port());
    ASSERT_GE(fd, 0);
    Ending end = ReadToEnd(fd);
    close(fd);
    EXPECT_EQ(end.bytes, 0u);
    ASSERT_TRUE(proxy.WaitFor([&] { return proxy.cutCount() == 1; }, 20s));
    // Only the lower bound is checked, since a busy machine may cut later than 50 ms.
    EXPECT_GE(proxy.cuts()[0].after, 50ms);
}

TEST_F(SilentTest, CutAllEndsOpenConnections) {
    int fd = ConnectTo(proxy.port());
    ASSERT_GE(fd, 0);
    // connect can succeed before the proxy has taken up the connection; without this wait CutAll
    // might find nothing to cut.
    ASSERT_TRUE(proxy.WaitFor([&] { return proxy.openConnections() == 1; }, 20s));
    proxy.CutAll(CutKind::Reset);
    Ending end = ReadToEnd(fd);
    close(fd);
    EXPECT_TRUE(end.reset);
    EXPECT_EQ(proxy.cutCount(), 1u);
}

// The byte counts at which five connections in a row were cut.
std::vector<uint64_t> CutPoints(CuttingProxy& proxy, int port, uint64_t seed) {
    RandomCuts random;
    random.seed = seed;
    random.byBytesShare = 1.0;
    random.minBytes = 1;
    // With cuts from 1 to 9999 bytes, a chosen point always comes before the greeting's end.
    // Connections 0 to 2 use up the three cuts, and 3 and 4 must then arrive whole.
    random.maxBytes = kGreeting - 1;
    random.maxCuts = 3;
    proxy.SetRandomCuts(random);
    std::vector<uint64_t> points;
    for (int i = 0; i < 5; ++i) {
        int fd = ConnectTo(port);
        Ending end = ReadToEnd(fd);
        close(fd);
        // Past the limit connections are left whole.
        if (i >= 3) {
            EXPECT_EQ(end.bytes, kGreeting) << "connection " << i;
        }
    }
    EXPECT_TRUE(proxy.WaitFor([&] { return proxy.cutCount() == 3; }, 20s));
    for (const auto& cut : proxy.cuts()) points.push_back(cut.bytes);
    return points;
}

// Each run gets its own proxy, because CutPoints expects exactly three cuts in total and reads the
// whole record. Seed 24 must give the same three byte counts twice, and seed 25 different ones.
TEST_F(ProxyTest, TheSeedRepeatsTheCuts) {
    std::vector<uint64_t> first = CutPoints(proxy, proxy.port(), 24);
    CuttingProxy again;
    ASSERT_TRUE(again.Start("127.0.0.1", server.port()));
    CuttingProxy other;
    ASSERT_TRUE(other.Start("127.0.0.1", server.port()));
    EXPECT_EQ(CutPoints(again, again.port(), 24), first);
    EXPECT_NE(CutPoints(other, other.port(), 25), first);
}

}  // namespace
}  // namespace sandbox::proxy
