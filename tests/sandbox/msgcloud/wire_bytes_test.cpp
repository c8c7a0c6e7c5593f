// The stand-in reads and writes the wire format byte for byte as written out
// here, not only as the engine's own codec does: packets made by hand (with
// the server's scrambling table, the request tag and the lengths worked out
// beside the engine, not by it) go in, and the answers are compared as bytes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sandbox/msgcloud/msgcloud.h"

namespace sandbox::msgcloud {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

class Wire {
  public:
    explicit Wire(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Wire() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return connected_; }
    bool Send(const std::vector<uint8_t>& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Exactly `count` bytes, or fewer when the bound passed first.
    std::vector<uint8_t> Read(size_t count) {
        std::vector<uint8_t> out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[256];
            ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0) break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST(StandInWire, ReadsHandMadePacketsAndAnswersWithTheExpectedBytes) {
    MsgCloud cloud;
    cloud.AddUser("tok-w", "wire-user");
    ASSERT_TRUE(cloud.Start());
    Wire wire(cloud.qvtpPort());
    ASSERT_TRUE(wire.connected());

    // CONNECT: client id "c1", will topic "com.pemo.test", will text
    // "iOS-x-2.3.1", user "appkey", password "tok-w"; flags 0xE4.
    ASSERT_TRUE(
        wire.Send(FromHex("142e3a5a39f64f8c0ea082be36a719e008e581575fc874cc1bb1ec3512d37c911f"
                          "d48a3373f4349a46e6af69129619e40aa4f13159de19e71fbbea774b")));
    // CONNACK code 0 naming "wire-user".
    EXPECT_EQ(wire.Read(16), FromHex("202d0d5a3ca7109502a6e47749d47c90"));

    // QUERY id 0x0102 on "wireEcho" to "room-9" with the payload {"n":1}.
    ASSERT_TRUE(
        wire.Send(FromHex("5271236e0f927fd152b2e45a34d070900e91e23253a71f9004bbec7705a61b"
                          "9949baa3600dda")));
    // QUERYACK: header, check byte, length 8, then the id and, after the
    // four bytes of the server time, status 0 (no handler answers that topic).
    std::vector<uint8_t> ack = wire.Read(11);
    ASSERT_EQ(ack.size(), 11u);
    EXPECT_EQ((std::vector<uint8_t>{ack[0], ack[1], ack[2]}), FromHex("626a08"));
    EXPECT_EQ((std::vector<uint8_t>{ack[3], ack[4]}), FromHex("5b3e"));
    EXPECT_EQ((std::vector<uint8_t>{ack[9], ack[10]}), FromHex("d481"));

    // PINGREQ, PINGRESP.
    ASSERT_TRUE(wire.Send({0xC0, 0xC0, 0x00}));
    EXPECT_EQ(wire.Read(3), (std::vector<uint8_t>{0xD0, 0xD0, 0x00}));

    EXPECT_TRUE(cloud.violations().empty()) << cloud.violations().front();
    std::vector<ClientPacket> packets = cloud.received();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[0].clientId, "c1");
    EXPECT_EQ(packets[0].willTopic, "com.pemo.test");
    EXPECT_EQ(packets[0].willText, "iOS-x-2.3.1");
    EXPECT_EQ(packets[0].userName, "appkey");
    EXPECT_EQ(packets[0].password, "tok-w");
    EXPECT_EQ(packets[0].connectFlags, 0xE4);
    EXPECT_EQ(packets[1].topic, "wireEcho");
    EXPECT_EQ(packets[1].targetId, "room-9");
    EXPECT_EQ(packets[1].messageId, 0x0102);
    EXPECT_EQ(packets[1].payload, "{\"n\":1}");
    EXPECT_EQ(packets[1].userId, "wire-user");
}

}  // namespace
}  // namespace sandbox::msgcloud
