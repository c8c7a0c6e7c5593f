// The messaging cloud stand-in seen from bare QVTP sessions on loopback:
// several sessions in one process, which the engine's one channel per
// process cannot show.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/core/commands/payload.h"
#include "messaging/core/net/qvtp_codec.h"
#include "sandbox/common/stand_in.h"
#include "sandbox/common/tokens.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"

namespace sandbox::msgcloud {
namespace {

using Clock = std::chrono::steady_clock;

// One received frame, body descrambled.
struct Frame {
    uint8_t type = 0;
    uint8_t qos = 0;
    std::vector<uint8_t> body;

    Vessiq::ByteReader Reader() const { return Vessiq::ByteReader(body.data(), body.size()); }
};

// A client session that speaks the wire format by hand.
class RawSession {
  public:
    ~RawSession() { Close(); }

    bool Open(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void Send(const Vessiq::CQvtpPackage& package) {
        ASSERT_EQ(send(fd_, package.Data(), package.Size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(package.Size()));
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void SendConnect(const std::string& token) {
        Send(Vessiq::CQvtpConnect("com.pemo.test", "client", "appkey", token.c_str(), 2, true));
    }
    // The CONNACK code, and the user it names.
    std::optional<std::pair<int, std::string>> ReadConnAck() {
        auto frame = Next();
        if (!frame || frame->type != Vessiq::QVTP_CONNACK) return std::nullopt;
        auto reader = frame->Reader();
        int code = reader.ReadU16();
        return std::make_pair(code, reader.ReadString().value_or(""));
    }
    std::optional<std::pair<int, std::string>> SignIn(const std::string& token) {
        SendConnect(token);
        return ReadConnAck();
    }
    void Publish(uint16_t id, const std::string& topic, const std::string& target,
                 const std::string& payload, int qos = 1) {
        Send(Vessiq::CQvtpPublish(id, payload.data(), payload.size(), topic.c_str(), target.c_str(),
                                  qos, nullptr));
    }
    void Query(uint16_t id, const std::string& topic, const std::string& payload) {
        Send(Vessiq::CQvtpQuery(id, payload.data(), payload.size(), topic.c_str(), "", 1, nullptr));
    }
    // A ping answered means every frame the cloud wrote before it has come.
    std::vector<Frame> FramesBeforePong() {
        static const uint8_t ping[3] = {0xC0, 0xC0, 0x00};
        EXPECT_EQ(send(fd_, ping, 3, MSG_NOSIGNAL), 3);
        std::vector<Frame> frames;
        for (auto frame = Next(); frame; frame = Next()) {
            if (frame->type == Vessiq::QVTP_PINGRESP) return frames;
            frames.push_back(std::move(*frame));
        }
        ADD_FAILURE() << "no PINGRESP";
        return frames;
    }
    // The next frame within a generous bound; nothing when none came.
    std::optional<Frame> Next(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        auto deadline = Clock::now() + bound;
        for (;;) {
            std::unique_ptr<Vessiq::QvtpFrame> frame;
            uint16_t ackId = 0;
            auto result = Vessiq::DecodeFrame(ring_, frame, ackId);
            if (result == Vessiq::DecodeResult::Frame) {
                Frame out{frame->type, frame->qos, {}};
                out.body.assign(frame->body.get(), frame->body.get() + frame->bodyLength);
                Vessiq::ScrambleBody(out.body.data(), out.body.size());
                return out;
            }
            if (result == Vessiq::DecodeResult::PartialAck) continue;
            if (result != Vessiq::DecodeResult::NeedMore) return std::nullopt;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            uint8_t buffer[4096];
            ssize_t n = recv(fd_, buffer, std::min(sizeof buffer, ring_.Free()), 0);
            if (n <= 0) return std::nullopt;
            ring_.Write(buffer, static_cast<size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    Vessiq::ByteRing ring_;
};

// PUBLISH from the cloud: (message id, topic, payload).
struct Push {
    uint16_t id = 0;
    std::string topic;
    std::string payload;
};
Push ReadPush(const Frame& frame) {
    auto reader = frame.Reader();
    reader.Skip(8);
    reader.ReadU32();
    Push push;
    push.topic = reader.ReadString().value_or("");
    reader.ReadString();
    push.id = reader.ReadU16();
    push.payload.assign(reinterpret_cast<const char*>(reader.Current()), reader.Remaining());
    return push;
}

// PUBACK / QUERYACK from the cloud.
struct Ack {
    uint16_t id = 0;
    uint32_t seconds = 0;
    uint16_t status = 0;
    uint16_t millis = 0;  // PUBACK only
    int64_t Time() const { return int64_t{seconds} * 1000 + millis; }
};
Ack ReadAck(const Frame& frame) {
    auto reader = frame.Reader();
    Ack ack;
    ack.id = reader.ReadU16();
    ack.seconds = reader.ReadU32();
    ack.status = reader.ReadU16();
    if (frame.type == Vessiq::QVTP_PUBACK) ack.millis = reader.ReadU16();
    return ack;
}

int64_t WallMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// (HTTP status, body) of a navigation request with this form body.
std::pair<int, std::string> Navigate(int port, const std::string& form) {
    httplib::Client client("127.0.0.1", port);
    auto res =
        client.Post("/navi.xml", {{"appId", "appkey"}}, form, "application/x-www-form-urlencoded");
    if (!res) return {0, ""};
    return {res->status, res->body};
}

class MsgCloudTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(cloud.Start()); }

    // Serial of the session that signed in last.
    int SignIn(RawSession& session, const std::string& token, const std::string& user) {
        EXPECT_TRUE(session.Open(cloud.qvtpPort()));
        auto ack = session.SignIn(token);
        EXPECT_EQ(ack, std::make_optional(std::make_pair(0, user)));
        return cloud.connectionCount();
    }
    std::vector<ClientPacket> Received(uint8_t type) const {
        std::vector<ClientPacket> out;
        for (auto& p : cloud.received()) {
            if (p.type == type) out.push_back(p);
        }
        return out;
    }

    MsgCloud cloud;
};

TEST_F(MsgCloudTest, EverySessionKeepsTheUserItSignedIn) {
    cloud.AddUser("tok-a", "alice");
    cloud.AddUser("tok-b", "bob");
    RawSession a1, b, a2, stranger;
    int a1Serial = SignIn(a1, "tok-a", "alice");
    int bSerial = SignIn(b, "tok-b", "bob");
    int a2Serial = SignIn(a2, "tok-a", "alice");
    ASSERT_TRUE(stranger.Open(cloud.qvtpPort()));
    EXPECT_EQ(stranger.SignIn("tok-x"), std::make_optional(std::make_pair(4, std::string())));
    int strangerSerial = cloud.connectionCount();

    EXPECT_EQ(cloud.ConnectionsOf("alice"), (std::vector<int>{a1Serial, a2Serial}));
    EXPECT_EQ(cloud.ConnectionsOf("bob"), std::vector<int>{bSerial});
    EXPECT_TRUE(cloud.ConnectionsOf("").empty());
    EXPECT_EQ(cloud.UserOf(a2Serial), "alice");
    EXPECT_EQ(cloud.UserOf(strangerSerial), "");

    // Every packet names the user of its connection; CONNECT the one it signs in.
    b.Publish(7, "anything", "alice", "x");
    stranger.Publish(8, "anything", "alice", "y");
    ASSERT_TRUE(cloud.WaitFor([&] { return cloud.received().size() >= 6; }));
    struct Expect {
        int serial;
        uint8_t type;
        const char* user;
    } expected[] = {
        {a1Serial, Vessiq::QVTP_CONNECT, "alice"},  {bSerial, Vessiq::QVTP_CONNECT, "bob"},
        {strangerSerial, Vessiq::QVTP_CONNECT, ""}, {bSerial, Vessiq::QVTP_PUBLISH, "bob"},
        {strangerSerial, Vessiq::QVTP_PUBLISH, ""},
    };
    auto received = cloud.received();
    for (const auto& e : expected) {
        bool found = false;
        for (const auto& p : received) {
            if (p.connection == e.serial && p.type == e.type) {
                found = true;
                EXPECT_EQ(p.userId, e.user) << "connection " << e.serial << " type " << +e.type;
            }
        }
        EXPECT_TRUE(found) << "connection " << e.serial << " type " << +e.type;
    }

    // A closed session is no longer the user's, and nothing is kept of it.
    a1.Close();
    ASSERT_TRUE(cloud.WaitFor([&] { return cloud.openConnections() == 3; }));
    EXPECT_EQ(cloud.ConnectionsOf("alice"), std::vector<int>{a2Serial});
    EXPECT_EQ(cloud.UserOf(a1Serial), "");
    EXPECT_TRUE(cloud.violations().empty());
}

TEST_F(MsgCloudTest, PublishesReachEverySessionOfTheUserAndNoOther) {
    cloud.AddUser("tok-a", "alice");
    cloud.AddUser("tok-b", "bob");
    RawSession a1, b, a2;
    int a1Serial = SignIn(a1, "tok-a", "alice");
    int bSerial = SignIn(b, "tok-b", "bob");  // neither first nor last
    SignIn(a2, "tok-a", "alice");

    EXPECT_EQ(cloud.PublishToUser("alice", "s_msg", "", "one"), 2);
    EXPECT_EQ(cloud.PublishToUser("alice", "s_ntf", "", "two", 0), 2);
    EXPECT_EQ(cloud.PublishToUser("bob", "s_msg", "", "for bob"), 1);
    EXPECT_EQ(cloud.PublishToUser("carol", "s_msg", "", "nobody"), 0);
    EXPECT_EQ(cloud.PublishToUser("", "s_msg", "", "nobody"), 0);
    for (RawSession* session : {&a1, &a2}) {
        auto frames = session->FramesBeforePong();
        ASSERT_EQ(frames.size(), 2u);
        Push first = ReadPush(frames[0]), second = ReadPush(frames[1]);
        EXPECT_EQ(frames[0].qos, 1);
        EXPECT_EQ(frames[1].qos, 0);
        EXPECT_EQ(first.topic, "s_msg");
        EXPECT_EQ(first.payload, "one");
        EXPECT_EQ(second.topic, "s_ntf");
        EXPECT_EQ(second.payload, "two");
        // Ids of the session's own, never 0.
        EXPECT_EQ(first.id, 1);
        EXPECT_EQ(second.id, 2);
    }
    auto bobs = b.FramesBeforePong();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(ReadPush(bobs[0]).payload, "for bob");
    EXPECT_EQ(ReadPush(bobs[0]).id, 1);

    // One given session, by its serial.
    EXPECT_TRUE(cloud.SendPublishTo(bSerial, "s_msg", "t", 99, "only bob"));
    bobs = b.FramesBeforePong();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(ReadPush(bobs[0]).id, 99);
    EXPECT_EQ(ReadPush(bobs[0]).payload, "only bob");
    EXPECT_TRUE(a1.FramesBeforePong().empty());
    EXPECT_TRUE(a2.FramesBeforePong().empty());

    a1.Close();
    ASSERT_TRUE(cloud.WaitFor([&] { return cloud.openConnections() == 2; }));
    EXPECT_FALSE(cloud.SendPublishTo(a1Serial, "s_msg", "", 1, "gone"));
    EXPECT_FALSE(cloud.SendPublishTo(12345, "s_msg", "", 1, "never was"));
    EXPECT_EQ(cloud.PublishToUser("alice", "s_msg", "", "three"), 1);
    EXPECT_EQ(ReadPush(a2.FramesBeforePong().at(0)).payload, "three");
}

// A request whose tag does not match its body is a violation while tags are
// checked, and answered like any other either way.
TEST_F(MsgCloudTest, AWrongRequestTagIsAViolationWhileTagsAreChecked) {
    struct Case {
        const char* name;
        bool check;
        std::vector<std::string> violations;
    } cases[] = {
        {"checked", true, {"type 3: body tag"}},
        {"not checked", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgCloud fresh;
        ASSERT_TRUE(fresh.Start());
        fresh.SetCheckTags(c.check);
        RawSession s;
        ASSERT_TRUE(s.Open(fresh.qvtpPort()));
        ASSERT_TRUE(s.SignIn("t"));
        const std::string payload = "a payload of some length";
        Vessiq::CQvtpPublish good(1, payload.data(), payload.size(), "ppMsg", "u2", 1, nullptr);
        Vessiq::CQvtpPublish bad(2, payload.data(), payload.size(), "ppMsg", "u2", 1, nullptr);
        std::string bytes(reinterpret_cast<const char*>(bad.Data()), bad.Size());
        bytes[3] ^= 0x01;  // the first tag byte, after header, check and length
        s.Send(good);
        s.Send(bytes);
        auto frames = s.FramesBeforePong();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(ReadAck(frames[0]).id, 1);
        EXPECT_EQ(ReadAck(frames[1]).id, 2);
        EXPECT_EQ(fresh.violations(), c.violations);
    }
}

TEST_F(MsgCloudTest, NothingIsPushedToASessionBeforeItsConnAck) {
    cloud.AddUser("tok-a", "alice");
    cloud.SetHoldAnswers(true);
    RawSession a;
    ASSERT_TRUE(a.Open(cloud.qvtpPort()));
    a.SendConnect("tok-a");
    ASSERT_TRUE(cloud.WaitFor([&] { return cloud.CountReceived(Vessiq::QVTP_CONNECT) == 1; }));
    EXPECT_TRUE(cloud.ConnectionsOf("alice").empty());
    EXPECT_EQ(cloud.PublishToUser("alice", "s_msg", "", "too early"), 0);

    cloud.ReleaseAnswers();
    EXPECT_EQ(a.ReadConnAck(), std::make_optional(std::make_pair(0, std::string("alice"))));
    ASSERT_TRUE(cloud.WaitFor([&] { return cloud.ConnectionsOf("alice").size() == 1; }));
    EXPECT_EQ(cloud.PublishToUser("alice", "s_msg", "", "now"), 1);
    auto frame = a.Next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(ReadPush(*frame).payload, "now");
}

// Held for one topic, only the answers to that topic's requests wait.
TEST_F(MsgCloudTest, AnswersHeldForOneTopicLetTheOthersGo) {
    cloud.AddUser("tok-a", "alice");
    RawSession a;
    ASSERT_TRUE(a.Open(cloud.qvtpPort()));
    ASSERT_TRUE(a.SignIn("tok-a"));
    cloud.SetHoldAnswers(true, "fsUrl");
    a.Publish(1, "fsUrl", "", "held");
    a.Publish(2, "ppMsg", "u2", "answered");
    auto frames = a.FramesBeforePong();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ReadAck(frames[0]).id, 2);
    cloud.ReleaseAnswers();
    auto frame = a.Next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(ReadAck(*frame).id, 1);
    cloud.SetHoldAnswers(false);
}

TEST_F(MsgCloudTest, AcknowledgementsCarryTheServerTimeOfTheAnswer) {
    struct Case {
        const char* name;
        std::optional<int64_t> serverTime;
        int qos = 1;  // 0: a status message, answered as any other publish
    } cases[] = {
        {"milliseconds", 1700000000123}, {"last millisecond", 1700000000999, 0},
        {"whole second", 1700000000000}, {"before 1970 reads as 0", -5},
        {"none: now", std::nullopt, 0},
    };
    RawSession s;
    SignIn(s, "t", "user-t");
    uint16_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloud.SetTopicHandler("timed", [&](const ClientPacket&) {
            return Answer{3, "data", false, c.serverTime};
        });
        int64_t before = WallMillis();
        s.Publish(++id, "timed", "", "p", c.qos);
        auto pubAck = s.Next();
        s.Query(++id, "timed", "q");
        auto queryAck = s.Next();
        int64_t after = WallMillis();
        ASSERT_TRUE(pubAck && queryAck);
        ASSERT_EQ(pubAck->type, Vessiq::QVTP_PUBACK);
        ASSERT_EQ(queryAck->type, Vessiq::QVTP_QUERYACK);
        Ack p = ReadAck(*pubAck), q = ReadAck(*queryAck);
        EXPECT_EQ(p.status, 3);
        EXPECT_EQ(q.status, 3);
        if (c.serverTime) {
            int64_t expected = std::max<int64_t>(*c.serverTime, 0);
            EXPECT_EQ(p.Time(), expected);
            EXPECT_EQ(q.seconds, expected / 1000);
        } else {
            EXPECT_GE(p.Time(), before);
            EXPECT_LE(p.Time(), after);
            EXPECT_LT(p.millis, 1000);
            EXPECT_GE(q.seconds, before / 1000);
            EXPECT_LE(q.seconds, after / 1000);
        }
    }
}

// Many requests sent at once are answered in their order, each once, and a
// long run leaves a bounded record with exact counts.
TEST_F(MsgCloudTest, PipelinedRequestsAreAnsweredInOrderAndRecordedBounded) {
    RawSession session;
    SignIn(session, "tok", "user-tok");
    const int total = static_cast<int>(MsgCloud::kKeptPackets) + 500;
    std::string burst;
    for (int i = 1; i <= total; ++i) {
        const std::string payload = "m" + std::to_string(i);
        Vessiq::CQvtpPublish publish(static_cast<uint16_t>(i), payload.data(), payload.size(),
                                     "ppMsg", "u2", 1, nullptr);
        burst.append(reinterpret_cast<const char*>(publish.Data()), publish.Size());
        if (burst.size() > 16000 || i == total) {
            session.Send(burst);
            burst.clear();
        }
    }
    std::vector<Frame> frames = session.FramesBeforePong();
    ASSERT_EQ(frames.size(), static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        ASSERT_EQ(frames[static_cast<size_t>(i)].type, Vessiq::QVTP_PUBACK);
        ASSERT_EQ(ReadAck(frames[static_cast<size_t>(i)]).id, i + 1);
    }
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_PUBLISH), static_cast<size_t>(total));
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_CONNECT), 1u);
    std::vector<ClientPacket> kept = cloud.received();
    ASSERT_EQ(kept.size(), MsgCloud::kKeptPackets);
    // The newest are kept, each with its own fields and nothing of an older
    // one: the last publishes, then the ping that followed them.
    EXPECT_EQ(kept.back().type, Vessiq::QVTP_PINGREQ);
    EXPECT_TRUE(kept.back().payload.empty());
    EXPECT_TRUE(kept.back().topic.empty());
    EXPECT_EQ(kept.back().messageId, 0);
    const int first = total - static_cast<int>(kept.size()) + 2;
    for (size_t k = 0; k + 1 < kept.size(); ++k) {
        const int i = first + static_cast<int>(k);
        ASSERT_EQ(kept[k].type, Vessiq::QVTP_PUBLISH);
        ASSERT_EQ(kept[k].messageId, i);
        ASSERT_EQ(kept[k].topic, "ppMsg");
        ASSERT_EQ(kept[k].payload, "m" + std::to_string(i));
    }
    EXPECT_TRUE(cloud.violations().empty());
}

// Requests larger than the stand-in's read buffer arrive whole, whatever
// pieces the sender writes them in, and the record keeps the newest of them
// only as far as their payloads come to kKeptPayloadBytes.
TEST_F(MsgCloudTest, LargeRequestsArriveWholeAndTheRecordIsBoundedByTheirBytes) {
    RawSession session;
    SignIn(session, "tok", "user-tok");
    const size_t size = (size_t{1} << 20) + 1;
    const size_t keptPublishes = MsgCloud::kKeptPayloadBytes / size;  // 31
    ASSERT_EQ(keptPublishes, 31u);
    const size_t total = keptPublishes + 4;
    auto payloadOf = [&](size_t i) {
        std::string payload(size, static_cast<char>('a' + i % 26));
        payload[i * 1000] = '#';
        return payload;
    };
    for (size_t i = 1; i <= total; ++i) {
        const std::string payload = payloadOf(i);
        Vessiq::CQvtpPublish publish(static_cast<uint16_t>(i), payload.data(), payload.size(),
                                     "ppMsg", "u2", 1, nullptr);
        const std::string bytes(reinterpret_cast<const char*>(publish.Data()), publish.Size());
        const size_t piece = 1 + i * 37777;
        for (size_t at = 0; at < bytes.size(); at += piece) session.Send(bytes.substr(at, piece));
    }
    std::vector<Frame> frames = session.FramesBeforePong();
    ASSERT_EQ(frames.size(), total);
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(frames[i].type, Vessiq::QVTP_PUBACK);
        ASSERT_EQ(ReadAck(frames[i]).id, static_cast<int>(i + 1));
        ASSERT_EQ(ReadAck(frames[i]).status, 0);
    }
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_PUBLISH), total);
    std::vector<ClientPacket> kept = cloud.received();
    ASSERT_EQ(kept.size(), keptPublishes + 1);
    EXPECT_EQ(kept.back().type, Vessiq::QVTP_PINGREQ);
    for (size_t k = 0; k < keptPublishes; ++k) {
        const size_t i = total - keptPublishes + 1 + k;
        ASSERT_EQ(kept[k].type, Vessiq::QVTP_PUBLISH);
        ASSERT_EQ(kept[k].messageId, i);
        ASSERT_TRUE(kept[k].payload == payloadOf(i)) << "publish " << i << " differs";
    }
    EXPECT_TRUE(cloud.violations().empty());
}

TEST_F(MsgCloudTest, TokensOfARegistryAreAcceptedAndNoOthers) {
    // Without users or registry any token signs in.
    EXPECT_EQ(Navigate(cloud.naviPort(), "token=any").first, 200);
    RawSession open;
    SignIn(open, "any", "user-any");

    TokenRegistry registry;
    registry.Register("tok-r", "doctor-1");
    registry.Register("a+b/c", "doctor-2");
    registry.Register("", "doctor-3");   // never
    registry.Register("tok-empty", "");  // never
    cloud.SetTokenRegistry(&registry);
    cloud.AddUser("tok-own", "own");
    registry.Register("tok-own", "shadowed");

    struct Case {
        const char* form;
        const char* token;
        const char* user;  // null: refused
    } cases[] = {
        {"token=tok-r&v=2.3.1", "tok-r", "doctor-1"},
        {"token=a%2Bb%2fc", "a+b/c", "doctor-2"},
        {"token=tok-own", "tok-own", "own"},
        {"token=any", "any", nullptr},
        {"token=", "", nullptr},
        {"token=tok-empty", "tok-empty", nullptr},
        {"token=%zz%", "%zz%", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        auto [status, body] = Navigate(cloud.naviPort(), c.form);
        RawSession session;
        ASSERT_TRUE(session.Open(cloud.qvtpPort()));
        auto ack = session.SignIn(c.token);
        ASSERT_TRUE(ack);
        if (c.user) {
            EXPECT_EQ(status, 200);
            EXPECT_NE(body.find("<server>127.0.0.1:"), std::string::npos);
            EXPECT_EQ(*ack, std::make_pair(0, std::string(c.user)));
        } else {
            EXPECT_EQ(status, 401);
            EXPECT_EQ(body, "<navi><code>403</code></navi>");
            EXPECT_EQ(ack->first, 4);
        }
    }
    // Handed out again, a token signs in its new user.
    registry.Register("tok-r", "doctor-9");
    RawSession again;
    SignIn(again, "tok-r", "doctor-9");
}

// ---- the launcher's stand-in

std::string Full(const char* name) {
    return std::string(kPayloadPackage) + "." + name;
}

TEST(MsgCloudStandIn, ServesMessagesBetweenUsersOfTheProcessTokens) {
    TokenRegistry::Shared().Register("launch-a", "doc-1");
    TokenRegistry::Shared().Register("launch-b", "doc-2");
    std::unique_ptr<StandIn> standIn = startMsgCloud();
    ASSERT_NE(standIn, nullptr);
    nlohmann::json address = standIn->address();
    std::string navi = address.at("navi");
    std::string qvtp = address.at("qvtp");
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(navi.rfind(prefix, 0), 0u);
    ASSERT_EQ(navi.substr(navi.size() - 9), "/navi.xml");
    ASSERT_EQ(qvtp.rfind("127.0.0.1:", 0), 0u);
    int naviPort = std::stoi(navi.substr(prefix.size()));
    int qvtpPort = std::stoi(qvtp.substr(10));

    auto [status, body] = Navigate(naviPort, "token=launch-a&v=2.3.1");
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("<server>" + qvtp + "</server>"), std::string::npos);
    EXPECT_EQ(Navigate(naviPort, "token=unknown").first, 401);

    RawSession one, two;
    ASSERT_TRUE(one.Open(qvtpPort));
    ASSERT_TRUE(two.Open(qvtpPort));
    EXPECT_EQ(two.SignIn("launch-b"), std::make_optional(std::make_pair(0, std::string("doc-2"))));
    EXPECT_EQ(one.SignIn("launch-a"), std::make_optional(std::make_pair(0, std::string("doc-1"))));

    auto env = CPayloadEnvironment::Shared();
    CPayload up = CPayload::Create(*env, Full("UpStreamMessage"));
    up.SetString("classname", "QV:TxtMsg");
    up.SetString("content", "{\"content\":\"hello\"}");
    up.SetInt("sessionId", 3);
    one.Publish(1, "ppMsgP", "doc-2", up.Serialize());

    // The receiver, not the newest session, has it pushed.
    auto pushed = two.Next();
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->type, Vessiq::QVTP_PUBLISH);
    Push push = ReadPush(*pushed);
    EXPECT_EQ(push.topic, "s_msg");
    CPayload down =
        CPayload::Parse(*env, Full("DownStreamMessage"), push.payload.data(), push.payload.size());
    ASSERT_TRUE(down);
    EXPECT_EQ(down.GetString("fromUserId"), "doc-1");
    EXPECT_EQ(down.GetString("content"), "{\"content\":\"hello\"}");

    // The sender's acknowledgement carries the message's own time.
    auto acked = one.Next();
    ASSERT_TRUE(acked);
    ASSERT_EQ(acked->type, Vessiq::QVTP_PUBACK);
    Ack ack = ReadAck(*acked);
    EXPECT_EQ(ack.id, 1);
    EXPECT_EQ(ack.status, 0);
    EXPECT_EQ(ack.Time(), down.GetInt("dataTime"));
}

// A push moves a session's sync time on (status bit 1) only when that session
// has everything kept for its user before the message: in one push a session
// that has pulled gets the moving form, one that has not the plain one, and a
// repeated push gives each the same bytes again.
TEST_F(MsgCloudTest, EachSessionIsPushedTheFormItsSyncStateCalls) {
    MessageTopics topics(cloud);
    topics.AddUser("token-bob", "bob");
    topics.SetDuplicatePushes(true);
    auto env = CPayloadEnvironment::Shared();
    // Kept while bob is away.
    topics.Inject("alice", "bob", 1, "QV:TxtMsg", "away");
    RawSession pulled, behind;
    SignIn(pulled, "token-bob", "bob");
    SignIn(behind, "token-bob", "bob");
    CPayload pull = CPayload::Create(*env, Full("SyncRequestMsg"));
    pull.SetInt("syncTime", 0);
    pull.SetInt("ispolling", 0);
    pulled.Query(1, "pullMsg", pull.Serialize());
    auto answer = pulled.Next();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->type, Vessiq::QVTP_QUERYACK);

    topics.Inject("alice", "bob", 1, "QV:TxtMsg", "now");
    struct Case {
        const char* session;
        RawSession& raw;
        int64_t status;
    };
    for (const Case& c : {Case{"pulled", pulled, 0x31}, Case{"behind", behind, 0x30}}) {
        SCOPED_TRACE(c.session);
        std::vector<std::string> payloads;
        for (const Frame& frame : c.raw.FramesBeforePong()) {
            if (frame.type == Vessiq::QVTP_PUBLISH) payloads.push_back(ReadPush(frame).payload);
        }
        ASSERT_EQ(payloads.size(), 2u);
        EXPECT_EQ(payloads[0], payloads[1]);
        CPayload down = CPayload::Parse(*env, Full("DownStreamMessage"), payloads[0].data(),
                                        payloads[0].size());
        EXPECT_EQ(down.GetString("content"), "now");
        EXPECT_EQ(down.GetInt("status"), c.status);
    }
}

// Messages that arrive in one read are pushed to their receiver in the order
// they came, and each sender's send is acknowledged.
TEST_F(MsgCloudTest, MessagesOfOneReadArePushedInTheirOrder) {
    MessageTopics topics(cloud);
    topics.AddUser("token-alice", "alice");
    topics.AddUser("token-bob", "bob");
    RawSession alice, bob;
    SignIn(bob, "token-bob", "bob");
    SignIn(alice, "token-alice", "alice");
    auto env = CPayloadEnvironment::Shared();
    std::string oneRead;
    for (uint16_t id = 1; id <= 3; ++id) {
        CPayload up = CPayload::Create(*env, Full("UpStreamMessage"));
        up.SetString("classname", "QV:TxtMsg");
        up.SetString("content", "m" + std::to_string(id));
        up.SetInt("sessionId", 3);
        const std::string payload = up.Serialize();
        Vessiq::CQvtpPublish publish(id, payload.data(), payload.size(), "ppMsgP", "bob", 1,
                                     nullptr);
        publish.Prepare();
        oneRead.append(reinterpret_cast<const char*>(publish.Data()), publish.Size());
    }
    alice.Send(oneRead);
    std::vector<std::string> contents;
    while (contents.size() < 3) {
        auto frame = bob.Next();
        ASSERT_TRUE(frame);
        if (frame->type != Vessiq::QVTP_PUBLISH) continue;
        const std::string payload = ReadPush(*frame).payload;
        contents.push_back(
            CPayload::Parse(*env, Full("DownStreamMessage"), payload.data(), payload.size())
                .GetString("content"));
    }
    EXPECT_EQ(contents, (std::vector<std::string>{"m1", "m2", "m3"}));
    std::vector<uint16_t> acked;
    for (const Frame& frame : alice.FramesBeforePong()) {
        if (frame.type == Vessiq::QVTP_PUBACK) acked.push_back(ReadAck(frame).id);
    }
    EXPECT_EQ(acked, (std::vector<uint16_t>{1, 2, 3}));
}

// A message is known by the id its sender gave it, never by its content: a
// send of a kept id (on the same connection, after a cut, much later) is
// answered with the kept message's time and neither kept nor delivered
// again; the same text with a new id, or with none, is a new message. The
// ids kept per sender are bounded by count: past kKeptIdsPerSender newer
// ones, the oldest is a new message again.
TEST_F(MsgCloudTest, MessagesAreKnownByTheirIdsNotTheirContent) {
    MessageTopics topics(cloud);
    topics.AddUser("token-alice", "alice");
    topics.AddUser("token-bob", "bob");
    auto env = CPayloadEnvironment::Shared();
    const auto up = [&](const std::string& content, int64_t id) {
        CPayload message = CPayload::Create(*env, Full("UpStreamMessage"));
        message.SetString("classname", "QV:TxtMsg");
        message.SetString("content", content);
        message.SetInt("sessionId", 3);
        if (id != 0) message.SetInt("clientMsgId", id);
        return message.Serialize();
    };
    // Sends one message and returns the acknowledged time (-1: none).
    const auto sendOne = [&](RawSession& session, uint16_t packet, const std::string& content,
                             int64_t id) -> int64_t {
        session.Publish(packet, "ppMsgP", "bob", up(content, id));
        for (const Frame& frame : session.FramesBeforePong()) {
            if (frame.type == Vessiq::QVTP_PUBACK && ReadAck(frame).id == packet) {
                return ReadAck(frame).status == 0 ? ReadAck(frame).Time() : -1;
            }
        }
        return -1;
    };
    const auto keptFromAlice = [&] {
        size_t n = 0;
        for (const auto& m : topics.Messages()) n += m.fromUserId == "alice";
        return n;
    };
    RawSession bob;
    SignIn(bob, "token-bob", "bob");
    auto first = std::make_unique<RawSession>();
    SignIn(*first, "token-alice", "alice");
    const int64_t kept = sendOne(*first, 1, "{\"content\":\"好的\"}", -7);
    ASSERT_GT(kept, 0);
    EXPECT_EQ(sendOne(*first, 2, "{\"content\":\"好的\"}", -7), kept) << "on the same connection";
    first.reset();  // the cut
    RawSession second;
    SignIn(second, "token-alice", "alice");
    EXPECT_EQ(sendOne(second, 1, "{\"content\":\"好的\"}", -7), kept) << "after the cut";
    EXPECT_EQ(keptFromAlice(), 1u);
    const int64_t again = sendOne(second, 2, "{\"content\":\"好的\"}", 8);
    EXPECT_GT(again, kept) << "the same text with a new id is a new message";
    EXPECT_GT(sendOne(second, 3, "{\"content\":\"好的\"}", 0), again);
    EXPECT_GT(sendOne(second, 4, "{\"content\":\"好的\"}", 0), again) << "and so is one without";
    EXPECT_EQ(keptFromAlice(), 4u);
    size_t pushed = 0;
    for (const Frame& frame : bob.FramesBeforePong()) pushed += frame.type == Vessiq::QVTP_PUBLISH;
    EXPECT_EQ(pushed, 4u) << "a repeat is not delivered";
    bob.Close();

    // So many newer ids, in one read, that only the first is forgotten; the
    // second and the newest are still known.
    std::string oneRead;
    const int64_t newest = 1000 + static_cast<int64_t>(MessageTopics::kKeptIdsPerSender) - 1;
    for (int64_t id = 1001; id <= newest; ++id) {
        const std::string payload = up("{}", id);
        Vessiq::CQvtpPublish publish(static_cast<uint16_t>(id % 60000 + 10), payload.data(),
                                     payload.size(), "ppMsgP", "bob", 1, nullptr);
        publish.Prepare();
        oneRead.append(reinterpret_cast<const char*>(publish.Data()), publish.Size());
    }
    second.Send(oneRead);
    EXPECT_EQ(second.FramesBeforePong().size(), MessageTopics::kKeptIdsPerSender - 1);
    const size_t before = keptFromAlice();
    EXPECT_GT(sendOne(second, 5, "{}", newest), 0);
    EXPECT_EQ(keptFromAlice(), before);
    EXPECT_EQ(sendOne(second, 6, "{\"content\":\"好的\"}", 8), again) << "still known";
    EXPECT_EQ(keptFromAlice(), before);
    EXPECT_GT(sendOne(second, 7, "{\"content\":\"好的\"}", -7), again) << "forgotten";
    EXPECT_EQ(keptFromAlice(), before + 1);
}

// ---- answers within what the client reads

std::string UpStream(const std::string& content) {
    CPayload up = CPayload::Create(*CPayloadEnvironment::Shared(), Full("UpStreamMessage"));
    up.SetString("classname", "QV:TxtMsg");
    up.SetString("content", content);
    up.SetInt("sessionId", 3);
    return up.Serialize();
}

// A text of `length` bytes that starts with its number.
std::string Numbered(int number, size_t length) {
    std::string text = std::to_string(number) + ":";
    text.resize(length, 'x');
    return text;
}

// One pull: the notices that came before its answer, and the answer.
struct Pulled {
    std::vector<int64_t> noticeTimes;
    std::vector<std::string> contents;
    int64_t syncTime = 0;
    size_t bodyLength = 0;
};

Pulled Pull(RawSession& session, uint16_t id, int64_t since) {
    auto env = CPayloadEnvironment::Shared();
    CPayload request = CPayload::Create(*env, Full("SyncRequestMsg"));
    request.SetInt("syncTime", since);
    request.SetInt("ispolling", 0);
    session.Query(id, "pullMsg", request.Serialize());
    Pulled pulled;
    // Answers of megabytes: a bound that a loaded machine under a sanitizer
    // keeps as well.
    const auto bound = std::chrono::seconds(60);
    for (auto frame = session.Next(bound); frame; frame = session.Next(bound)) {
        if (frame->type == Vessiq::QVTP_PUBLISH) {
            Push push = ReadPush(*frame);
            EXPECT_EQ(push.topic, "s_ntf");
            CPayload notice =
                CPayload::Parse(*env, Full("NotifyMsg"), push.payload.data(), push.payload.size());
            EXPECT_EQ(notice.GetInt("type"), 1);
            pulled.noticeTimes.push_back(notice.GetInt("time"));
            continue;
        }
        EXPECT_EQ(frame->type, Vessiq::QVTP_QUERYACK);
        EXPECT_EQ(ReadAck(*frame).id, id);
        pulled.bodyLength = frame->body.size();
        CPayload batch = CPayload::Parse(*env, Full("DownStreamMessages"), frame->body.data() + 8,
                                         frame->body.size() - 8);
        for (int i = 0; i < batch.Count("list"); ++i) {
            pulled.contents.push_back(batch.Element("list", i).GetString("content"));
        }
        pulled.syncTime = batch.GetInt("syncTime");
        return pulled;
    }
    ADD_FAILURE() << "no answer to pull " << id;
    return pulled;
}

// A backlog comes in answers the client reads, oldest first, each with the
// sync time of its last message; while more waits, a notice with the newest
// message's time comes before the answer. An answer carries what fits 64 KiB,
// and a larger message alone, so that a slow link shows the first messages
// soon.
TEST_F(MsgCloudTest, ABacklogComesInAnswersTheClientReadsWithANoticeWhileMoreWaits) {
    MessageTopics topics(cloud);
    struct Case {
        const char* name;
        int messages;
        size_t length;
        std::vector<size_t> answers;  // messages per answer
    } cases[] = {
        {"a few short texts", 5, 10, {5}},
        // Each takes 3,123 bytes of an answer with its names and fields.
        {"300 KB of 3 KB texts", 100, 3000, {20, 20, 20, 20, 20}},
        {"20 KB each", 9, 20000, {3, 3, 3}},
        {"1 MiB each", 2, 1024 * 1024, {1, 1}},
        {"3 MiB each", 3, 3 * 1024 * 1024, {1, 1, 1}},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "backlog-" + std::to_string(++serial);
        topics.AddUser("token-" + user, user);
        std::vector<std::string> kept;
        std::vector<int64_t> times;
        for (int i = 0; i < c.messages; ++i) {
            kept.push_back(Numbered(i, c.length));
            times.push_back(topics.Inject("sender", user, 1, "QV:TxtMsg", kept.back()).dataTime);
        }
        RawSession session;
        SignIn(session, "token-" + user, user);
        std::vector<std::string> got;
        std::vector<size_t> answers;
        int64_t since = 0;
        for (uint16_t id = 1; got.size() < kept.size() && id <= 10; ++id) {
            Pulled pulled = Pull(session, id, since);
            ASSERT_FALSE(pulled.contents.empty());
            ASSERT_LE(pulled.bodyLength, Vessiq::kMaxBodyLength);
            answers.push_back(pulled.contents.size());
            got.insert(got.end(), pulled.contents.begin(), pulled.contents.end());
            ASSERT_LE(got.size(), kept.size());
            EXPECT_EQ(pulled.syncTime, times[got.size() - 1]);
            const bool more = got.size() < kept.size();
            EXPECT_EQ(pulled.noticeTimes,
                      more ? std::vector<int64_t>{times.back()} : std::vector<int64_t>{});
            since = pulled.syncTime;
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_TRUE(got == kept) << "not each message once and in order";
        // Nothing is left.
        Pulled after = Pull(session, 11, since);
        EXPECT_TRUE(after.contents.empty());
        EXPECT_TRUE(after.noticeTimes.empty());
    }
    EXPECT_TRUE(cloud.violations().empty());
}

// A message that no answer could carry is refused when it is sent, is not
// kept, and what is sent after it arrives; whatever is accepted comes whole.
TEST_F(MsgCloudTest, AMessageNoAnswerCouldCarryIsRefusedWhenSentAndBlocksNothing) {
    MessageTopics topics(cloud);
    topics.SetDelivery(MessageTopics::Delivery::None);
    topics.AddUser("token-large-from", "large-from");
    topics.AddUser("token-large-to", "large-to");
    RawSession from, to;
    SignIn(from, "token-large-from", "large-from");
    SignIn(to, "token-large-to", "large-to");
    struct Case {
        const char* name;
        size_t length;
        uint16_t status;
    } cases[] = {
        {"well within an answer", 4'000'000, 0},
        {"near the end of an answer", 4'128'000, 0},
        {"past what an answer carries", 4'150'000, 20406},
        {"a short one after it", 20, 0},
    };
    std::vector<std::string> accepted;
    uint16_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = Numbered(id, c.length);
        from.Publish(++id, "ppMsgP", "large-to", UpStream(content));
        auto frame = from.Next(std::chrono::seconds(60));
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->type, Vessiq::QVTP_PUBACK);
        EXPECT_EQ(ReadAck(*frame).id, id);
        EXPECT_EQ(ReadAck(*frame).status, c.status);
        if (c.status == 0) accepted.push_back(content);
    }
    EXPECT_EQ(topics.Messages().size(), accepted.size());
    std::vector<std::string> got;
    int64_t since = 0;
    for (uint16_t pull = 1; got.size() < accepted.size() && pull <= 5; ++pull) {
        Pulled pulled = Pull(to, pull, since);
        ASSERT_FALSE(pulled.contents.empty());
        ASSERT_LE(pulled.bodyLength, Vessiq::kMaxBodyLength);
        got.insert(got.end(), pulled.contents.begin(), pulled.contents.end());
        since = pulled.syncTime;
    }
    EXPECT_TRUE(got == accepted) << got.size() << " of " << accepted.size();
    EXPECT_TRUE(cloud.violations().empty());
}

// ---- connections let go

// A field of /proc/self/status ("Threads", "VmSize" in KiB); -1 when absent.
int64_t ProcessStatus(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// Each connection's thread is joined and its record dropped when it ends:
// after many sessions opened and closed the process has the threads it had,
// and its address space has not kept their stacks (8 MiB each).
TEST_F(MsgCloudTest, EndedConnectionsLeaveNoThreadOrRecordBehind) {
    cloud.AddUser("token-brief", "brief");
    // Once the navigation service has answered, its workers are all there.
    ASSERT_EQ(Navigate(cloud.naviPort(), "token=token-brief").first, 200);
    const int64_t threads = ProcessStatus("Threads");
    auto session = [&] {
        RawSession s;
        ASSERT_TRUE(s.Open(cloud.qvtpPort()));
        ASSERT_EQ(s.SignIn("token-brief"),
                  std::make_optional(std::make_pair(0, std::string("brief"))));
    };
    auto allLetGo = [&] {
        return cloud.WaitFor(
            [&] { return cloud.openConnections() == 0 && ProcessStatus("Threads") == threads; });
    };
    // The allocators' first rounds are not counted.
    for (int i = 0; i < 50; ++i) ASSERT_NO_FATAL_FAILURE(session());
    ASSERT_TRUE(allLetGo()) << ProcessStatus("Threads") << " threads, " << threads << " before";
    const int64_t addressSpace = ProcessStatus("VmSize");
    const int first = cloud.connectionCount() + 1;
    const int sessions = 1000;
    for (int i = 0; i < sessions; ++i) ASSERT_NO_FATAL_FAILURE(session());
    EXPECT_EQ(cloud.connectionCount(), first + sessions - 1);
    EXPECT_TRUE(allLetGo()) << ProcessStatus("Threads") << " threads, " << threads << " before";
    EXPECT_TRUE(cloud.ConnectionsOf("brief").empty());
    EXPECT_EQ(cloud.UserOf(first), "");
    EXPECT_LT(ProcessStatus("VmSize") - addressSpace, 1024 * 1024) << "KiB more address space";
}

}  // namespace
}  // namespace sandbox::msgcloud

// The cloud keeps the newest messages only, oldest first, and finds the
// first one after a time without reading those before it.
TEST(MessageLog, KeepsTheNewestAndFindsTheFirstAfterATime) {
    sandbox::msgcloud::MessageLog log;
    const int64_t total = static_cast<int64_t>(sandbox::msgcloud::MessageLog::kKept) + 10;
    for (int64_t i = 1; i <= total; ++i) {
        sandbox::msgcloud::CloudMessage m;
        m.seq = i;
        m.dataTime = 1000 + 2 * i;  // rising, with gaps between
        log.push_back(m);
    }
    ASSERT_EQ(log.size(), sandbox::msgcloud::MessageLog::kKept);
    EXPECT_EQ(log.begin()->seq, 11) << "the oldest ten went";
    EXPECT_EQ(std::prev(log.end())->seq, total);
    struct Case {
        int64_t after;
        int64_t firstSeq;  // 0: none after
    } cases[] = {
        {0, 11},                  // before everything kept
        {1000 + 2 * 50, 51},      // exactly a message's time: the next one
        {1000 + 2 * 50 + 1, 51},  // between two
        {1000 + 2 * total - 1, total},
        {1000 + 2 * total, 0},  // the newest's own time
    };
    for (const auto& c : cases) {
        auto it = log.After(c.after);
        if (c.firstSeq == 0) {
            EXPECT_EQ(it, log.end()) << c.after;
        } else {
            ASSERT_NE(it, log.end()) << c.after;
            EXPECT_EQ(it->seq, c.firstSeq) << c.after;
        }
    }
}
