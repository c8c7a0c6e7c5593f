// The client facade of this process and the real engine against the
// messaging-cloud stand-in, at the connection's bounds: a send too large for
// any receiver, a frame that stalls, an upload whose answer drips, and one
// the object store refuses.
#include <unistd.h>

#include <atomic>
#include <string>

#include "messaging/core/net/http_transfer.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/qvtp_codec.h"
#include "messaging/core/net/session.h"
#include "platform/media/image.h"
#include "tests/messaging/core/net/answer_server.h"
#include "tests/messaging/lib/client/cloud_environment.h"

namespace {

// A name of its own for every run, so that nothing an earlier test or run
// left in the shared stand-in or store (a sync time, a message) is met again.
std::string Unique(const std::string& text) {
    static std::atomic<int> serial{0};
    return text + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
}

class BoundsEndToEndTest : public cloudtest::CloudTest {
  protected:
    // Connects this process as a user of its own; `other` is one more.
    void SetUp() override {
        cloudtest::CloudTest::SetUp();
        me = cloudtest::environment().user("bounds");
        other = cloudtest::environment().user("bounds-other");
        ASSERT_TRUE(connectAs(me));
    }

    std::string me, other;
};

TEST_F(BoundsEndToEndTest, ATenMegabyteTextIsRefusedAtOnceAndNothingGoesOnTheWire) {
    Heard<int32_t> errors;
    Heard<int64_t> sent;
    auto message = client.sendMessage(
        1, other, QVTextMessage::messageWithContent(std::string(10 * 1024 * 1024, 'a')),
        std::nullopt, [&](int64_t id) { sent.add(id); },
        [&](int32_t code, int64_t) { errors.add(code); });
    ASSERT_NE(message, nullptr);
    // Storing and encoding ten megabytes takes a while under the sanitizers;
    // the answer is the refusal, not the 30003 of a request left unanswered.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(errors.all()[0], 33003);
    EXPECT_EQ(sent.size(), 0u);
    for (const auto& packet : cloudtest::environment().cloud.received()) {
        EXPECT_LT(packet.payload.size(), Vessiq::kMaxBodyLength);
    }
    // The stored message is failed; the connection was never touched.
    auto latest = client.getLatestMessages(1, other, 1);
    ASSERT_TRUE(latest && latest->size() == 1);
    EXPECT_EQ((*latest)[0]->messageId, message->messageId);
    EXPECT_EQ((*latest)[0]->sentStatus, 20u);
    EXPECT_EQ(client.getConnectionStatus(), 0);
    EXPECT_EQ(status->heard.all().back(), 0);
}

// A server that announces a frame of exactly 4 MiB and sends 10 bytes of it
// would take in everything after it; the frame's deadline (2 seconds here,
// where the keep-alive would take 55 or more) drops the connection, the
// client connects again and the message sent meanwhile arrives.
TEST_F(BoundsEndToEndTest, AStalledFrameIsDroppedAndTheNextMessageArrives) {
    struct Deadline {
        Deadline() { Vessiq::SetFrameDeadline(std::chrono::seconds(2)); }
        ~Deadline() { Vessiq::SetFrameDeadline(std::chrono::seconds(15)); }
    } deadline;
    startPeer(other);
    auto& cloud = cloudtest::environment().cloud;
    const std::vector<int> before = cloud.ConnectionsOf(me);
    ASSERT_FALSE(before.empty());

    // PUBLISH, check byte, the length 4194304, then 10 bytes of the body.
    const std::vector<uint8_t> stall = {0x30, 0xB2, 0x80, 0x80, 0x80, 0x02, 1, 2,
                                        3,    4,    5,    6,    7,    8,    9, 10};
    ASSERT_TRUE(cloud.SendRawTo(before.back(), stall));
    const std::string text = Unique("after the stall");
    peer.Send("send " + me + " " + text);
    std::string line;
    ASSERT_TRUE(peer.Take("sent", line));

    // Arrived: in the store, where the receiver finds it.
    auto arrived = [&] {
        auto latest = client.getLatestMessages(1, other, 5);
        if (!latest) return false;
        for (const auto& message : *latest) {
            auto content = std::dynamic_pointer_cast<QVTextMessage>(message->content);
            if (content && content->content == text) return true;
        }
        return false;
    };
    ASSERT_TRUE(pf::test::pumpUntil(arrived, std::chrono::seconds(20)))
        << "statuses " << ::testing::PrintToString(status->heard.all()) << ", connections "
        << ::testing::PrintToString(cloud.ConnectionsOf(me));
    EXPECT_NE(cloud.ConnectionsOf(me), before) << "it came on a new connection";
    EXPECT_EQ(client.getConnectionStatus(), 0);
}

// The stored send state of message `id` to `target`, as a later opening of
// the chat reads it; 0 when it is not stored.
uint32_t StoredStatus(QVIMClient& client, const std::string& target, int64_t id) {
    auto latest = client.getLatestMessages(1, target, 20);
    if (!latest) return 0;
    for (const auto& m : *latest) {
        if (m->messageId == id) return m->sentStatus;
    }
    return 0;
}

// How many image messages the cloud was sent.
size_t ImagesSent() {
    size_t n = 0;
    for (const auto& packet : cloudtest::environment().cloud.received()) {
        n += packet.payload.find("QV:ImgMsg") != std::string::npos;
    }
    return n;
}

std::shared_ptr<QVImageMessage> Picture() {
    return QVImageMessage::messageWithImage(pf::Image::filled({64, 48}, pf::Color::red()));
}

// An upload whose server answers one byte every 20 seconds is given up the
// idle time into its answer (2 seconds here, a minute as built): 30002, the
// message is not sent with a picture that was never stored, and it is
// stored as failed.
TEST_F(BoundsEndToEndTest, AnUploadAnsweredOneByteEveryTwentySecondsFails) {
    using nettest::AnswerServer;
    const size_t imagesBefore = ImagesSent();
    AnswerServer drip(std::string(kMultipartBoundary) + "--", "H", AnswerServer::Then::Drip,
                      "TTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    struct Upload {
        std::string host = UploadHost();
        int port = UploadPort();
        explicit Upload(int to) {
            SetUploadServer("127.0.0.1", to);
            SetTransferPace(std::chrono::seconds(2), 2048);
        }
        ~Upload() {
            SetUploadServer(host, port);
            SetTransferPace(std::chrono::seconds(60), 2048);
        }
    } upload(drip.port());

    Heard<int32_t> errors;
    Heard<int64_t> sent;
    auto message = client.sendImageMessage(
        1, other, Picture(), std::nullopt, nullptr, [&](int64_t id) { sent.add(id); },
        [&](int32_t code, int64_t) { errors.add(code); });
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors.all()[0], 30002);
    EXPECT_EQ(sent.size(), 0u);
    EXPECT_EQ(ImagesSent(), imagesBefore);
    EXPECT_EQ(StoredStatus(client, other, message->messageId), 20u);
}

// A picture the object store refuses is stored as failed the moment the
// sender hears of it, stays so across a sign-out and in, and goes out when
// sent again.
TEST_F(BoundsEndToEndTest, ARefusedUploadIsStoredFailedAndSendingItAgainSendsIt) {
    auto& objects = cloudtest::environment().objects;
    struct Refusing {
        sandbox::msgcloud::ObjectStore& objects;
        ~Refusing() { objects.SetUploadReply(std::nullopt); }
    } refusing{objects};
    objects.SetUploadReply("HTTP/1.1 503 Service Unavailable");
    const size_t imagesBefore = ImagesSent();

    Heard<std::pair<int32_t, uint32_t>> errors;  // code, stored status by then
    Heard<int64_t> sent;
    auto message = client.sendImageMessage(
        1, other, Picture(), std::nullopt, nullptr, [&](int64_t id) { sent.add(id); },
        [&](int32_t code, int64_t id) {
            errors.add({code, StoredStatus(client, other, id)});
        });
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors.all()[0], std::make_pair(503, 20u));
    EXPECT_EQ(sent.size(), 0u);
    EXPECT_EQ(StoredStatus(client, other, message->messageId), 20u);

    client.logout();
    ASSERT_TRUE(connectAs(me));
    EXPECT_EQ(StoredStatus(client, other, message->messageId), 20u);

    objects.SetUploadReply(std::nullopt);
    auto again = client.sendImageMessage(
        1, other, Picture(), std::nullopt, nullptr, [&](int64_t id) { sent.add(id); },
        [&](int32_t code, int64_t) {
            errors.add({code, 0});
        });
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent.all()[0], again->messageId);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(StoredStatus(client, other, again->messageId), 30u);
    EXPECT_EQ(ImagesSent(), imagesBefore + 1);
}

}  // namespace
