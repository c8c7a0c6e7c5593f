// The communications-cloud client against a raw server on loopback that
// sends what the stand-in never would: a line without end, a deep one.
#include "platform/remote/comm_cloud.h"

#include <gmock/gmock.h>

#include "tests/support/comm_cloud_events.h"
#include "tests/support/raw_server.h"

namespace pf {
namespace {

using ::testing::ElementsAre;

using Heard = test::CommCloudEvents;

class CommCloudLinesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(server_.port(), 0);
        client().reset();
        client().setServiceAddress(server_.hostPort());
        client().setDelegate(heard_);
    }
    void TearDown() override {
        client().reset();
        client().setServiceAddress(std::nullopt);
    }
    static CommCloudClient& client() { return CommCloudClient::sharedDevice(); }

    // Signs in and answers; the connection as the server sees it.
    int signIn(std::string_view answer) {
        client().login({"13800138000", std::string(32, 'a'), std::string(32, 'b'), 1, 1},
                       heard_->answer());
        int fd = server_.accept();
        EXPECT_GE(fd, 0);
        if (fd < 0) return fd;
        EXPECT_TRUE(test::RawServer::readUntil(fd, "\n"));
        EXPECT_TRUE(test::RawServer::sendAll(fd, answer));
        return fd;
    }

    // Sends a line that never ends until the client drops the connection, or
    // 8 MiB went out; true when the client dropped it.
    static bool sendEndlessLine(int fd) {
        const std::string piece(16 * 1024, 'x');
        for (size_t sent = 0; sent < 8 * 1024 * 1024; sent += piece.size()) {
            if (!test::RawServer::sendAll(fd, piece)) return true;
        }
        return test::RawServer::waitClosed(fd);
    }

    test::RawServer server_;
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(CommCloudLinesTest, ALineThatNeverEndsDropsTheConnection) {
    int fd = signIn("{\"op\":\"login\",\"errorCode\":200}\n");
    ASSERT_GE(fd, 0);
    ASSERT_THAT(heard_->waitFor(4),
                ElementsAre("state 1 0", "answer 200", "state 0 200", "connected 200"));

    // A deep line is no event; the next one still is.
    std::string deep =
        "{\"event\":\"dtmf\",\"callId\":\"c0\",\"digits\":" + std::string(20000, '[') +
        std::string(20000, ']') + "}\n";
    ASSERT_TRUE(test::RawServer::sendAll(fd, deep));
    ASSERT_TRUE(
        test::RawServer::sendAll(fd, "{\"event\":\"dtmf\",\"callId\":\"c1\",\"digits\":\"5\"}\n"));
    ASSERT_THAT(heard_->waitFor(5), ::testing::Contains("dtmf c1 5"));

    EXPECT_TRUE(sendEndlessLine(fd));
    EXPECT_THAT(heard_->waitFor(6), ElementsAre("state 1 0", "answer 200", "state 0 200",
                                                "connected 200", "dtmf c1 5", "state 2 171504"));
    EXPECT_EQ(client().connectionState(), kCommCloudStateFailed);
}

TEST_F(CommCloudLinesTest, ASignInAnswerThatNeverEndsFailsTheSignIn) {
    int fd = signIn("{\"op\":\"login\",\"errorCode\":");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sendEndlessLine(fd));
    EXPECT_THAT(heard_->waitFor(3), ElementsAre("state 1 0", "answer 171504", "state 2 171504"));
}

}  // namespace
}  // namespace pf
