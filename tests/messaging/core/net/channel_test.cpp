// End to end over loopback: a real channel against the sandbox messaging cloud.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <fstream>
#include <sstream>

#include "messaging/core/net/qvtp_codec.h"
#include "net_fixture.h"

using namespace nettest;
using sandbox::msgcloud::Answer;
using sandbox::msgcloud::ClientPacket;
using sandbox::msgcloud::MsgCloud;
using sandbox::msgcloud::NaviReplyScript;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const Status kOk{0, "0"};

// A ping or a request that waits for its answer in vain.
struct TimeOutCase {
    const char* name;
    bool ping;  // a pending ping, else a withheld request
    int quiet;  // seconds after the test's last step that are still within its time
};

}  // namespace

// ---- navigation

TEST_F(ChannelTest, FreshNavigationThenConnectWithTheIdentity) {
    SetDeviceInfo("Apple", "iPhone-7", "9.1", "WIFI", "China-Mobile");
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    EXPECT_EQ(connect.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(connect.data(), std::vector<std::string>{"user-tok"});

    auto requests = cloud.naviRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].appId, kAppKey);
    EXPECT_EQ(requests[0].rawBody, "token=tok&v=2.3.1");
    EXPECT_EQ(naviBodies(), std::vector<std::string>{cloud.NaviBody()});

    std::string cache = ReadFile(cacheDir + "/navcache");
    std::string prefix = std::string(kAppKey) + "\ntok\n" + std::to_string(UtcStamp()) + "\n";
    EXPECT_EQ(cache, prefix + cloud.NaviBody());
    EXPECT_FALSE(std::filesystem::exists(cacheDir + "/127.0.0.1"));  // dotted host: no DNS file

    auto connects = Received(Vessiq::QVTP_CONNECT);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].connectFlags, 0xE4);
    EXPECT_EQ(connects[0].clientId, kDevice);
    EXPECT_EQ(connects[0].willTopic, kBundle);
    EXPECT_EQ(connects[0].willText, "iOS-Apple|iPhone_7|9.1|WIFI|China_Mobile-2.3.1");
    EXPECT_EQ(connects[0].userName, kAppKey);
    EXPECT_EQ(connects[0].password, "tok");
    EXPECT_EQ(channel->serverPort, cloud.qvtpPort());
    EXPECT_TRUE(cloud.violations().empty()) << cloud.violations()[0];
}

TEST_F(ChannelTest, CachedNavigationIsUsedUntilItExpires) {
    Recorder& first = NewRecorder();
    Finish(Connect(first));
    ASSERT_EQ(cloud.naviRequests().size(), 1u);
    std::string cache = ReadFile(cacheDir + "/navcache");
    int64_t stamp = std::stoll(cache.substr(cache.find("tok\n") + 4));

    // 7200 seconds after the stamp the entry still answers.
    Advance(std::chrono::seconds(7200 - (UtcStamp() - stamp)));
    Recorder& second = NewRecorder();
    Finish(Connect(second));
    EXPECT_EQ(second.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(cloud.naviRequests().size(), 1u);
    EXPECT_EQ(naviBodies().size(), 1u);

    // At 7201 seconds a request goes out; when it fails the stale server is
    // used without a word.
    Advance(std::chrono::seconds(7201 - (UtcStamp() - stamp)));
    SetNaviAddress("http://127.0.0.1:1/navi.xml");  // nothing listens there
    Recorder& third = NewRecorder();
    Finish(Connect(third));
    EXPECT_EQ(third.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(ReadFile(cacheDir + "/navcache"), cache);  // a failed request writes nothing
    EXPECT_EQ(statusLog(), std::vector<Status>{});

    // An answer that names no server is no failed exchange: no fallback.
    SetNaviAddress(cloud.naviUrl());
    cloud.SetNaviReply(NaviReplyScript{500, "oops"});
    Recorder& fourth = NewRecorder();
    Finish(Connect(fourth));
    EXPECT_EQ(fourth.statuses(), (std::vector<Status>{{30007, "navi:get server info error."}}));
    EXPECT_EQ(cloud.naviRequests().size(), 2u);
}

TEST_F(ChannelTest, ACacheEntryOfAnotherTokenGivesNoFallback) {
    Recorder& first = NewRecorder();
    Finish(Connect(first, "tok1"));
    cloud.SetNaviReply(NaviReplyScript{500, ""});
    Recorder& second = NewRecorder();
    Finish(Connect(second, "tok2"));
    EXPECT_EQ(second.statuses(), (std::vector<Status>{{30007, "navi:get server info error."}}));
    EXPECT_EQ(cloud.naviRequests().size(), 2u);
}

TEST_F(ChannelTest, NavigationRefusalsReachTheConnectCallback) {
    struct Case {
        NaviReplyScript reply;
        int code;
    };
    const Case cases[] = {
        {{403, "<navi><code>401</code></navi>"}, 31004},
        {{401, "<navi><code>403</code></navi>"}, 31004},
        {{403, "<navi><code>403</code></navi>"}, 30007},
        {{500, "<navi><server>127.0.0.1:1</server></navi>"}, 30007},
        {{200, "<navi><code>200</code></navi>"}, 30008},
        {{200, "<navi><server>127.0.0.1:99999</server></navi>"}, 30008},
        {{200, "<navi><server>" + std::string(40, '1') + ":80</server></navi>"}, 30008},
        // A reply without end beyond the bound is a failed exchange.
        {{200, "<navi>" + std::string(100000, 'x')}, 30006},
    };
    for (const auto& c : cases) {
        cloud.SetNaviReply(c.reply);
        Recorder& connect = NewRecorder();
        Finish(Connect(connect));
        EXPECT_EQ(connect.statuses(),
                  (std::vector<Status>{{c.code, "navi:get server info error."}}))
            << c.reply.status << " " << c.reply.body;
        EXPECT_FALSE(std::filesystem::exists(cacheDir + "/navcache"));
    }
    EXPECT_EQ(cloud.connectionCount(), 0);

    // Without a token nothing is asked at all.
    cloud.SetNaviReply(std::nullopt);
    size_t asked = cloud.naviRequests().size();
    Recorder& noToken = NewRecorder();
    Finish(Connect(noToken, ""));
    EXPECT_EQ(noToken.statuses(), (std::vector<Status>{{31004, "navi:get server info error."}}));
    EXPECT_EQ(cloud.naviRequests().size(), asked);
}

TEST_F(ChannelTest, ChunkedNavigationReplyIsJoinedAndUploadServerTaken) {
    cloud.SetNaviChunked(true);
    cloud.SetUploadServerText("127.0.0.1");  // no port: only the host changes
    SetUploadServer("10.9.9.9", 8080);
    Recorder& connect = NewRecorder();
    Connect(connect, "a+b/c=");
    EXPECT_EQ(connect.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(cloud.naviRequests().at(0).rawBody, "token=a%2Bb%2Fc%3D&v=2.3.1");
    EXPECT_EQ(UploadHost(), "127.0.0.1");
    EXPECT_EQ(UploadPort(), 8080);
}

TEST_F(ChannelTest, NamedNavigationHostIsKeptInTheDnsCache) {
    SetNaviAddress("http://localhost:" + std::to_string(cloud.naviPort()) + "/navi.xml");
    Recorder& connect = NewRecorder();
    Finish(Connect(connect));
    EXPECT_EQ(connect.statuses(), std::vector<Status>{kOk});
    std::string dns = ReadFile(cacheDir + "/localhost");
    ASSERT_NE(dns.find('\n'), std::string::npos);
    EXPECT_LE(UtcStamp() - std::stoll(dns), 5);
    EXPECT_EQ(dns.substr(dns.find('\n')), "\n127.0.0.1");

    // A cached address that no longer answers is resolved once more.
    std::ofstream(cacheDir + "/localhost") << UtcStamp() << "\n127.0.0.2";
    std::filesystem::remove(cacheDir + "/navcache");
    Recorder& again = NewRecorder();
    Finish(Connect(again));
    EXPECT_EQ(again.statuses(), std::vector<Status>{kOk});
    dns = ReadFile(cacheDir + "/localhost");
    EXPECT_EQ(dns.substr(dns.find('\n')), "\n127.0.0.1");
}

// ---- CONNECT and CONNACK

TEST_F(ChannelTest, EveryRefusingConnAckCodeIsReported) {
    const std::pair<int, const char*> cases[] = {
        {1, "version is incorrect"},
        {2, "id reject"},
        {3, "server unavaliable"},
        {4, "token incorrect."},
        {5, "not authorized"},
        {7, "package name is invalid"},
        {8, "APP is blocked or deleted"},
        {9, "current user is blocked"},
    };
    for (const auto& [code, text] : cases) {
        cloud.QueueConnAckCodes({code});
        Recorder& connect = NewRecorder();
        Finish(Connect(connect));
        EXPECT_EQ(connect.statuses(), (std::vector<Status>{{31000 + code, text}}));
        EXPECT_TRUE(connect.data().empty());
    }
}

TEST_F(ChannelTest, ConnAck6NavigatesAfreshAndRetries) {
    cloud.QueueConnAckCodes({6, 0});
    Recorder& connect = NewRecorder();
    Open(&connect);
    ASSERT_TRUE(AdvanceBetweenConnects([&] { return connect.count() >= 1; }));
    EXPECT_EQ(connect.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(cloud.naviRequests().size(), 2u);
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_CONNECT), 2u);
    EXPECT_TRUE(statusLog().empty());
}

TEST_F(ChannelTest, FiveRetriesAfterConnAck6ThenServerUnavailable) {
    cloud.QueueConnAckCodes({6, 6, 6, 6, 6, 6});
    Recorder& connect = NewRecorder();
    auto channel = Open(&connect);
    pf::TimePoint start = pf::Clock::now();
    ASSERT_TRUE(AdvanceBetweenConnects([&] { return connect.count() >= 1; }));
    EXPECT_EQ(connect.statuses(), (std::vector<Status>{{31003, "server unavaliable"}}));
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_CONNECT), 6u);
    EXPECT_EQ(cloud.naviRequests().size(), 6u);
    EXPECT_GE(pf::Clock::now() - start, std::chrono::seconds(5 * 5));
    EXPECT_FALSE(std::filesystem::exists(cacheDir + "/navcache"));
}

// The ten seconds count from when the CONNECT could have reached the server
// at 2 KiB a second (its own hundred-odd bytes: a fraction of a second).
TEST_F(ChannelTest, NoOrAnUnknownConnAckTimesOutAfterTenSeconds) {
    const int codes[] = {-1, 10};
    for (size_t i = 0; i < 2; ++i) {
        cloud.QueueConnAckCodes({codes[i]});
        Recorder& connect = NewRecorder();
        auto channel = Open(&connect);
        ASSERT_TRUE(waitReal([&] { return cloud.CountReceived(Vessiq::QVTP_CONNECT) > i; }));
        Advance(std::chrono::seconds(10));
        EXPECT_FALSE(connect.WaitStatuses(1, std::chrono::milliseconds(50)));
        Advance(std::chrono::seconds(1));
        ASSERT_TRUE(connect.WaitStatuses(1)) << codes[i];
        EXPECT_EQ(connect.statuses(), (std::vector<Status>{{31000, "connect ack timeout"}}));
        Finish(channel);
    }
}

// A server named by a cache entry may have moved since: a connect to it that
// fails asks navigation where it is now, and only that attempt answers.
TEST_F(ChannelTest, AConnectToACachedServerThatMovedAsksNavigationAgain) {
    cloud.SetServerText("127.0.0.1:1");  // nothing listens there
    const std::string moved = cloud.NaviBody();
    cloud.SetServerText(std::nullopt);
    std::ofstream(cacheDir + "/navcache") << kAppKey << "\ntok\n" << UtcStamp() << "\n" << moved;
    Recorder& connect = NewRecorder();
    auto channel = Open(&connect);
    ASSERT_TRUE(AdvanceBetweenConnects([&] { return connect.count() >= 1; }));
    EXPECT_EQ(connect.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(connect.data(), std::vector<std::string>{"user-tok"});
    EXPECT_EQ(cloud.naviRequests().size(), 1u);
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_CONNECT), 1u);
    // The fresh answer is cached in place of the moved server's.
    EXPECT_NE(ReadFile(cacheDir + "/navcache").find(cloud.NaviBody()), std::string::npos);
    EXPECT_EQ(channel->serverPort, cloud.qvtpPort());
    EXPECT_TRUE(statusLog().empty());
}

TEST_F(ChannelTest, ConnectToAClosedPortFailsAndDropsTheCache) {
    cloud.SetServerText("127.0.0.1:1");
    Recorder& connect = NewRecorder();
    Finish(Connect(connect));
    EXPECT_EQ(connect.statuses(), (std::vector<Status>{{30002, "connect failed."}}));
    EXPECT_FALSE(std::filesystem::exists(cacheDir + "/navcache"));
}

// ---- keep-alive

TEST_F(ChannelTest, PingEvery180SecondsAndAWithheldAnswerEndsTheLoop) {
    // The loop sees every move of the clock, so it pings at the pass that
    // reaches 180 seconds; the stand-in counts the ping in its own time.
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    Advance(std::chrono::seconds(179));
    EXPECT_FALSE(WaitReceived(Vessiq::QVTP_PINGREQ, 1, std::chrono::milliseconds(30)));
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, 1));
    // The answer to a later request comes after the PINGRESP on the stream.
    Recorder& sync = NewRecorder();
    ChannelQuery(channel, "sync", "", 1, false, "s", 1, &sync);
    ASSERT_TRUE(sync.WaitStatuses(1));
    EXPECT_TRUE(statusLog().empty());

    cloud.SetAnswerPings(false);
    Advance(std::chrono::seconds(179));
    EXPECT_FALSE(WaitReceived(Vessiq::QVTP_PINGREQ, 2, std::chrono::milliseconds(30)));
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, 2));
    const pf::TimePoint sent = pf::Clock::now();
    // 20 seconds after the ping could have reached the stand-in at the
    // slowest rate: at the pass of the 21st second.
    ASSERT_TRUE(AdvanceUntil([&] { return !statusLog().empty(); }, std::chrono::seconds(1), 100));
    EXPECT_EQ(statusLog(), (std::vector<Status>{{30013, "ping no response."}}));
    EXPECT_EQ(pf::Clock::now() - sent, std::chrono::seconds(21));
    EXPECT_TRUE(AdvanceUntil([&] { return channel->finished(); }));
    EXPECT_TRUE(cloud.violations().empty());
}

// ---- requests

TEST_F(ChannelTest, RequestsAreAnsweredWithTheirTimeTexts) {
    cloud.SetTopicHandler("qry", [](const ClientPacket& request) {
        return Answer{0, "answer to " + request.payload, false, 1700000123456};
    });
    cloud.SetTopicHandler("ppMsg", [](const ClientPacket&) {
        return Answer{7, "", false, 1700000000005};
    });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);

    Recorder& query = NewRecorder();
    ChannelQuery(channel, "qry", "u2", 1, false, "ask", 3, &query);
    ASSERT_TRUE(query.WaitStatuses(1));
    EXPECT_EQ(query.data(), std::vector<std::string>{"answer to ask"});
    EXPECT_EQ(query.statuses()[0].first, 0);
    EXPECT_EQ(query.statuses()[0].second, "1700000123");  // seconds alone
    auto queries = Received(Vessiq::QVTP_QUERY);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].targetId, "u2");
    EXPECT_EQ(queries[0].messageId, 1);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERYCON, 1));
    EXPECT_EQ(Received(Vessiq::QVTP_QUERYCON)[0].value, 1);

    Recorder& publish = NewRecorder();
    ChannelPublish(channel, "ppMsg", "u2", 1, false, "hi", 2, &publish);
    ASSERT_TRUE(publish.WaitStatuses(1));
    EXPECT_EQ(publish.statuses()[0].first, 7);
    // Milliseconds in three digits after the seconds.
    EXPECT_EQ(publish.statuses()[0].second, "1700000000005");
    EXPECT_EQ(Received(Vessiq::QVTP_PUBLISH).at(0).messageId, 2);
    EXPECT_TRUE(cloud.violations().empty());
}

TEST_F(ChannelTest, AnUnansweredRequestTimesOutAfter31SecondsAndPings) {
    cloud.SetTopicHandler("slow", [](const ClientPacket&) { return Answer{0, "", true}; });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    Recorder& query = NewRecorder();
    ChannelQuery(channel, "slow", "", 1, false, "x", 1, &query);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERY, 1));
    Advance(std::chrono::seconds(30));
    EXPECT_FALSE(query.WaitStatuses(1, std::chrono::milliseconds(30)));
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(query.WaitStatuses(1));
    EXPECT_EQ(query.statuses(), (std::vector<Status>{{30003, "response timeout"}}));
    EXPECT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, 1));
}

// Whatever the server sends before an answer arrives first: while bytes come
// in, neither a ping nor a request is taken for unanswered; each counts its
// time from the last byte once they stop.
TEST_F(ChannelTest, APingAndARequestWaitWhileBytesArriveAndCountFromTheLast) {
    const TimeOutCase cases[] = {{"ping", true, 19}, {"request", false, 30}};
    for (const TimeOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = ConnectWithHeldAnswers(!c.ping);
        ASSERT_TRUE(channel);
        const size_t statusesBefore = statusLog().size();
        const size_t pingsBefore = cloud.CountReceived(Vessiq::QVTP_PINGREQ);
        Recorder& held = NewRecorder();
        if (c.ping) {
            channel->Session()->Ping();
            ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, pingsBefore + 1));
        } else {
            ChannelQuery(channel, "held", "", 1, false, "h", 1, &held);
            ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERY, 1));
        }
        // A minute of pushes, one every ten seconds.
        for (int i = 0; i < 6; ++i) {
            Advance(std::chrono::seconds(10));
            const size_t seen = publishes().size();
            ASSERT_TRUE(cloud.SendPublish("s_msg", "", static_cast<uint16_t>(100 + i), "p", 0));
            ASSERT_TRUE(waitReal([&] { return publishes().size() == seen + 1; }));
        }
        ExpectTimeOutAfter(c.quiet, c.ping, held, statusesBefore);
        Finish(channel);
        cloud.SetAnswerPings(true);
    }
}

// A peer that took a long request at once may be a hop that passes it on at
// 2 KiB a second: the request's answer, and a ping sent behind it, wait for
// that on top of their own time. One that never answers still ends in the
// usual way once it has passed.
TEST_F(ChannelTest, AnswersWaitForWhatThePeerTookToReachItAtTheSlowestRate) {
    const TimeOutCase cases[] = {
        // 200,025 bytes at 2048 a second: 97.7 s, then 20 s or 30 s.
        {"ping", true, 117},
        {"request", false, 127},
    };
    const std::string payload(200000, 'w');
    for (const TimeOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = ConnectWithHeldAnswers(!c.ping);
        ASSERT_TRUE(channel);
        const size_t statusesBefore = statusLog().size();
        const size_t publishesBefore = cloud.CountReceived(Vessiq::QVTP_PUBLISH);
        Recorder& held = NewRecorder();
        ChannelPublish(channel, "held", "", 1, false, payload.data(), payload.size(), &held);
        ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PUBLISH, publishesBefore + 1));
        auto session = channel->Session();
        // Every byte acknowledged: as far as the client can tell, delivered.
        ASSERT_TRUE(waitReal([&] {
            int unacknowledged = -1;
            return ioctl(session->descriptor(), SIOCOUTQ, &unacknowledged) == 0 &&
                   unacknowledged == 0;
        }));
        const size_t pingsBefore = cloud.CountReceived(Vessiq::QVTP_PINGREQ);
        if (c.ping) {
            session->Ping();
            ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, pingsBefore + 1));
        }
        ExpectTimeOutAfter(c.quiet, c.ping, held, statusesBefore);
        // A request that timed out pings.
        EXPECT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, pingsBefore + 1));
        Finish(channel);
        cloud.SetAnswerPings(true);
    }
}

TEST_F(ChannelTest, IdenticalQueriesShareOnePacketAndTheJoinerHearsFirst) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    cloud.SetHoldAnswers(true);
    cloud.SetTopicHandler("same", [](const ClientPacket&) { return Answer{0, "data", false}; });
    Recorder& first = NewRecorder("first");
    Recorder& second = NewRecorder("second");
    Recorder& other = NewRecorder("other");
    ChannelQuery(channel, "same", "t", 1, false, "p", 1, &first);
    ChannelQuery(channel, "same", "t", 1, false, "p", 1, &second);
    ChannelQuery(channel, "same", "t", 1, false, "q", 1, &other);  // another payload
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERY, 2));
    cloud.ReleaseAnswers();
    ASSERT_TRUE(first.WaitStatuses(1) && second.WaitStatuses(1) && other.WaitStatuses(1));
    EXPECT_EQ(cloud.CountReceived(Vessiq::QVTP_QUERY), 2u);
    std::lock_guard lock(callOrderMu);
    ASSERT_GE(callOrder.size(), 4u);
    std::vector<std::string> joined(callOrder.begin(), callOrder.begin() + 4);
    EXPECT_EQ(joined, (std::vector<std::string>{"second:data", "first:data", "second:status",
                                                "first:status"}));
}

TEST_F(ChannelTest, QueryAcksWithoutPayloadOrForUnknownIds) {
    cloud.SetTopicHandler("empty", [](const ClientPacket&) { return Answer{0, "", false}; });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    Recorder& empty = NewRecorder();
    ChannelQuery(channel, "empty", "", 1, false, "", 0, &empty);
    ASSERT_TRUE(empty.WaitStatuses(1));
    EXPECT_EQ(empty.statuses(), (std::vector<Status>{{32001, "no payload"}}));

    // An answer nobody waits for is dropped and not confirmed.
    cloud.SendRaw(MsgCloud::QueryAckBytes(999, 1, 0, "stray"));
    Recorder& next = NewRecorder();
    ChannelQuery(channel, "qry", "", 1, false, "n", 1, &next);
    ASSERT_TRUE(next.WaitStatuses(1));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERYCON, 2));
    for (const auto& confirm : Received(Vessiq::QVTP_QUERYCON)) EXPECT_NE(confirm.value, 999);
}

// The time text of a PUBACK: the seconds, then the milliseconds padded to
// three digits; a server's value above 999 is written whole.
TEST_F(ChannelTest, ThePublishTimeTextPadsTheMillisecondsToThreeDigits) {
    cloud.SetTopicHandler("t", [](const ClientPacket&) { return Answer{0, "", true}; });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    struct Case {
        uint32_t seconds;
        uint16_t millis;
        const char* text;
    } cases[] = {
        {1700000000, 0, "1700000000000"},
        {1700000000, 5, "1700000000005"},
        {1700000000, 42, "1700000000042"},
        {1700000000, 999, "1700000000999"},
        {0, 7, "0007"},
        {4294967295, 1500, "42949672951500"},
        {12, 65535, "1265535"},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder& publish = NewRecorder();
        ChannelPublish(channel, "t", "", 1, false, "p", 1, &publish);
        ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PUBLISH, ++sent));
        uint16_t id = Received(Vessiq::QVTP_PUBLISH).back().messageId;
        cloud.SendRaw(MsgCloud::PubAckBytes(id, c.seconds, 0, c.millis));
        ASSERT_TRUE(publish.WaitStatuses(1));
        EXPECT_EQ(publish.statuses(), (std::vector<Status>{{0, c.text}}));
    }
}

TEST_F(ChannelTest, ALongAnswerHoldsOffTimeOutsWhileItArrives) {
    cloud.SetTopicHandler("big", [](const ClientPacket&) { return Answer{0, "", true}; });
    cloud.SetTopicHandler("other", [](const ClientPacket&) { return Answer{0, "", true}; });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    Recorder& other = NewRecorder();
    Recorder& big = NewRecorder();
    ChannelQuery(channel, "other", "", 1, false, "o", 1, &other);
    ChannelQuery(channel, "big", "", 1, false, "b", 1, &big);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERY, 2));
    uint16_t id = Received(Vessiq::QVTP_QUERY)[1].messageId;

    // The answer keeps arriving for 40 seconds, never 15 without a byte.
    std::string payload(600000, 'z');
    std::vector<uint8_t> ack = MsgCloud::QueryAckBytes(id, 1234, 0, payload);
    auto session = channel->Session();
    size_t sent = 0;
    for (size_t upTo : {450000, 451000, 452000, 453000}) {
        cloud.SendRaw({ack.begin() + sent, ack.begin() + upTo});
        sent = upTo;
        ASSERT_TRUE(waitReal([&] { return session->frameReceived() == sent - 5; }));  // no head
        EXPECT_EQ(channel->selectPeriod, 10);
        Advance(std::chrono::seconds(10));
        EXPECT_FALSE(other.WaitStatuses(1, std::chrono::milliseconds(30)));
    }
    EXPECT_TRUE(statusLog().empty());
    cloud.SendRaw({ack.begin() + sent, ack.end()});
    ASSERT_TRUE(big.WaitStatuses(1));
    EXPECT_EQ(big.statuses(), (std::vector<Status>{{0, "1234"}}));
    EXPECT_EQ(big.data(), std::vector<std::string>{payload});
    EXPECT_EQ(channel->selectPeriod, 1000);
    // What the completion sends has left before the clock moves on.
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERYCON, 1));

    // The other request counts its 30 seconds afresh from the completion.
    Advance(std::chrono::seconds(30));
    EXPECT_FALSE(other.WaitStatuses(1, std::chrono::milliseconds(30)));
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(other.WaitStatuses(1));
    EXPECT_EQ(other.statuses()[0].first, 30003);
}

TEST_F(ChannelTest, ConcurrentSendsAreEachAnsweredOnce) {
    cloud.SetTopicHandler("q", [](const ClientPacket& r) { return Answer{0, "r" + r.payload}; });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    constexpr int kThreads = 4, kEach = 40;
    std::vector<Recorder*> recorders;
    for (int i = 0; i < kThreads * kEach; ++i) recorders.push_back(&NewRecorder());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                int n = t * kEach + i;
                std::string payload = std::to_string(n);
                if (n % 2 == 0) {
                    ChannelQuery(channel, "q", "", 1, false, payload.data(), payload.size(),
                                 recorders[n]);
                } else {
                    ChannelPublish(channel, "p", "", 1, false, payload.data(), payload.size(),
                                   recorders[n]);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int n = 0; n < kThreads * kEach; ++n) {
        ASSERT_TRUE(recorders[n]->WaitStatuses(1)) << n;
        if (n % 2 == 0) {
            EXPECT_EQ(recorders[n]->data(), std::vector<std::string>{"r" + std::to_string(n)});
        }
    }
    Finish(channel);
    for (auto& recorder : recorders) EXPECT_EQ(recorder->count(), 1u);
    EXPECT_TRUE(cloud.violations().empty());
}

TEST_F(ChannelTest, RequestsWithoutAChannelOrOnAStoppedOneAreAnswered) {
    Recorder& none = NewRecorder();
    ChannelQuery(nullptr, "q", "", 1, false, "x", 1, &none);
    EXPECT_EQ(none.statuses(), (std::vector<Status>{{30001, ""}}));
    EXPECT_EQ(statusLog(), (std::vector<Status>{{30001, ""}}));

    Recorder& notice = NewRecorder();
    ChannelNotifyEnvironment(nullptr, 102, nullptr, &notice);
    EXPECT_EQ(notice.statuses(), (std::vector<Status>{{30001, "channel was freed!"}}));

    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    channel->Stop(2);
    Recorder& stopped = NewRecorder();
    ChannelPublish(channel, "p", "", 1, false, "x", 1, &stopped);
    EXPECT_EQ(stopped.statuses(), (std::vector<Status>{{30001, ""}}));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_DISCONNECT, 1));
    EXPECT_EQ(Received(Vessiq::QVTP_DISCONNECT)[0].value, 2);
}

TEST_F(ChannelTest, StoppingWhileConnectedEndsTheThreadPromptly) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    cloud.SetCloseOnDisconnect(false);
    StopChannel(4);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_DISCONNECT, 1));
    EXPECT_EQ(Received(Vessiq::QVTP_DISCONNECT)[0].value, 4);
    EXPECT_TRUE(
        AdvanceUntil([&] { return channel->finished(); }, std::chrono::milliseconds(250), 40));
    EXPECT_EQ(CurrentChannel(), nullptr);
    EXPECT_TRUE(connect.statuses().size() == 1);  // a stopped channel ends quietly
}

// ---- environment

TEST_F(ChannelTest, EnvironmentNotices) {
    cloud.SetCloseOnDisconnect(false);
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);

    Recorder& notice = NewRecorder();
    ChannelNotifyEnvironment(channel, 105, nullptr, &notice);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PINGREQ, 1));

    ChannelNotifyEnvironment(channel, 107, nullptr, &notice);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_DISCONNECT, 1));
    EXPECT_EQ(Received(Vessiq::QVTP_DISCONNECT)[0].value, 2);
    // Packets after our DISCONNECT are dropped.
    cloud.SendPublish("s_msg", "u9", 5, "late");
    ChannelNotifyEnvironment(channel, 101, nullptr, &notice);
    Recorder& refused = NewRecorder();
    ChannelPublish(channel, "p", "", 1, false, "x", 1, &refused);
    EXPECT_EQ(refused.statuses(), (std::vector<Status>{{30002, "net unavailable."}}));
    EXPECT_TRUE(waitReal([&] {
        auto log = statusLog();
        return !log.empty() && log.back() == Status{30002, "net unavailable"};
    }));
    EXPECT_TRUE(publishes().empty());
    EXPECT_EQ(notice.count(), 0u);  // notices to a running channel are not answered
    EXPECT_EQ(channel->environment, 101);
}

TEST_F(ChannelTest, LostInTheBackgroundTellsTheConnectCallbackAfterASecond) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    ChannelNotifyEnvironment(channel, 102, nullptr, nullptr);
    cloud.DropConnection();
    ASSERT_TRUE(WaitStatusLog(1));
    EXPECT_EQ(statusLog(), (std::vector<Status>{{30011, "socket disconnect."}}));
    ASSERT_TRUE(AdvanceUntil([&] { return connect.count() >= 2; }));
    EXPECT_EQ(connect.statuses()[1], (Status{30002, "network unavaliable"}));
}

// ---- server-side events

TEST_F(ChannelTest, ServerDisconnectReasonsAreReported) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    cloud.SendDisconnect(1);
    ASSERT_TRUE(WaitStatusLog(1));
    cloud.SendDisconnect(2);
    cloud.SendDisconnect(9);  // ignored
    ASSERT_TRUE(WaitStatusLog(2));
    EXPECT_EQ(statusLog(), (std::vector<Status>{{31010, "server disconnect kick"},
                                                {31011, "server disconnect exception"}}));
}

TEST_F(ChannelTest, AServerPublishIsAcknowledgedAndDelivered) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    cloud.SendPublish("s_msg", "u2", 9, "payload-1", 1);
    cloud.SendPublish("s_ntf", "", 10, "payload-2", 0);
    cloud.SendPublish("s_msg", "u3", 11, "", 1);  // acknowledged, not delivered
    ASSERT_TRUE(waitReal([&] { return publishes().size() >= 2; }));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PUBACK, 2));
    auto seen = publishes();
    EXPECT_EQ(seen[0].topic, "s_msg");
    EXPECT_EQ(seen[0].targetId, "u2");
    EXPECT_EQ(seen[0].payload, "payload-1");
    EXPECT_EQ(seen[0].qos, 1);
    EXPECT_EQ(seen[1].qos, 0);
    auto acks = Received(Vessiq::QVTP_PUBACK);
    EXPECT_EQ(acks[0].value, 9);
    EXPECT_EQ(acks[1].value, 11);
    EXPECT_EQ(publishes().size(), 2u);
}

// Pushes larger than the receive ring, in pieces of every size the stand-in
// writes and back to back with smaller ones: each arrives whole and in
// order, and the bytes behind a large one are not taken for its own.
TEST_F(ChannelTest, LargePushesArriveWholeWithTheSmallOnesBehindThem) {
    auto pattern = [](size_t size, int seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
        return bytes;
    };
    const std::vector<std::string> payloads = {pattern(1 << 20, 1), "small-1", pattern(300000, 2),
                                               pattern(20481, 3), "small-2"};
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    uint16_t id = 1;
    size_t expected = 0;
    for (size_t chunk : {size_t{0}, size_t{7777}}) {
        SCOPED_TRACE(chunk);
        cloud.SetWriteChunk(chunk);
        for (const auto& payload : payloads) cloud.SendPublish("s_msg", "u2", id++, payload, 1);
        expected += payloads.size();
        ASSERT_TRUE(
            waitReal([&] { return publishes().size() >= expected; }, std::chrono::seconds(60)));
        auto seen = publishes();
        ASSERT_EQ(seen.size(), expected);
        for (size_t i = 0; i < payloads.size(); ++i) {
            EXPECT_TRUE(seen[expected - payloads.size() + i].payload == payloads[i])
                << "push " << i << " differs";
        }
        ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PUBACK, expected));
    }
    EXPECT_TRUE(statusLog().empty());
    EXPECT_EQ(cloud.connectionCount(), 1);
}

// Acknowledgements wait for the end of the received bytes, but whatever is
// sent meanwhile queues behind them: the wire order stays that of the calls.
TEST_F(ChannelTest, ARequestMadeInAnAnswerLeavesAfterThatAnswersConfirmation) {
    cloud.SetTopicHandler("qry", [](const ClientPacket& request) {
        return Answer{0, "answer to " + request.payload, false};
    });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    struct Chained : Vessiq::ICallback {
        std::shared_ptr<CChannel> channel;
        Recorder* next = nullptr;
        int OnData(const char*, int32_t) override { return 1; }
        void OnStatus(int32_t, const char*) override {
            ChannelPublish(channel, "ppMsg", "u2", 1, false, "after", 5, next);
        }
    } chained;
    Recorder& published = NewRecorder();
    const auto closed = CloseChannelsFirst();
    chained.channel = channel;
    chained.next = &published;
    ChannelQuery(channel, "qry", "", 1, false, "ask", 3, &chained);
    ASSERT_TRUE(published.WaitStatuses(1));
    std::vector<uint8_t> order;
    for (const auto& packet : cloud.received()) {
        if (packet.type == Vessiq::QVTP_QUERY || packet.type == Vessiq::QVTP_QUERYCON ||
            packet.type == Vessiq::QVTP_PUBLISH) {
            order.push_back(packet.type);
        }
    }
    EXPECT_EQ(order, (std::vector<uint8_t>{Vessiq::QVTP_QUERY, Vessiq::QVTP_QUERYCON,
                                           Vessiq::QVTP_PUBLISH}));
}

// Pushes that arrive together form one run around which the receiver is told,
// before their acknowledgements leave; any other packet ends a run.
TEST_F(ChannelTest, PushesArrivingTogetherAreAnnouncedAsOneRun) {
    std::mutex mu;
    std::vector<std::string> events;
    SetPublishHandler([&](CChannel*, const char* topic, const char*, int, const char*, int32_t) {
        std::lock_guard lock(mu);
        events.push_back(topic);
    });
    SetPublishRunHandler([&](CChannel*, bool begins) {
        std::lock_guard lock(mu);
        events.push_back(begins ? "begin" : "end");
    });
    const auto closed = CloseChannelsFirst();
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    std::vector<uint8_t> bytes;
    auto add = [&](std::vector<uint8_t> frame) {
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    };
    Vessiq::ByteBuffer body;
    body.AppendBytes("\0\0\0\0\0\0\0\0", 8);
    body.AppendU32(1);
    body.AppendString("s_msg");
    body.AppendString("u2");
    body.AppendU16(1);
    body.AppendBytes("m", 1);
    std::vector<uint8_t> publish(body.Data(), body.Data() + body.Size());
    add(MsgCloud::Frame(Vessiq::QVTP_PUBLISH, 1, publish));
    add(MsgCloud::Frame(Vessiq::QVTP_PUBLISH, 1, publish));
    add({0xD0, 0xD0, 0x00});  // a PINGRESP ends the run
    add(MsgCloud::Frame(Vessiq::QVTP_PUBLISH, 1, publish));
    ASSERT_TRUE(cloud.SendRaw(bytes));
    ASSERT_TRUE(waitReal([&] {
        std::lock_guard lock(mu);
        return events.size() >= 7;
    }));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_PUBACK, 3));
    std::lock_guard lock(mu);
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "s_msg", "s_msg", "end", "begin", "s_msg",
                                                "end"}));
}

TEST_F(ChannelTest, MalformedFramesLoseThemselvesButNotTheStream) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    // A bad check byte drops whatever was buffered with it, the good PINGRESP too.
    std::vector<uint8_t> chunk = MsgCloud::Frame(Vessiq::QVTP_PUBLISH, 0, {1, 2, 3});
    chunk[1] ^= 0x10;
    std::vector<uint8_t> good = MsgCloud::Frame(Vessiq::QVTP_PINGRESP, 0, {});
    chunk.insert(chunk.end(), good.begin(), good.end());
    cloud.SendRaw(chunk);
    // Later bytes start afresh; one sent while the bad bytes were still
    // buffered may go down with them, so try a few.
    // (A busy machine may pass more than one of them.)
    for (uint16_t id = 1; id <= 20 && publishes().empty(); ++id) {
        cloud.SendPublish("s_msg", "u2", id, "after");
        waitReal([&] { return !publishes().empty(); }, std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(publishes().empty());

    // A PUBLISH whose topic length runs past its body is dropped unacknowledged.
    cloud.SendRaw(MsgCloud::Frame(Vessiq::QVTP_PUBLISH, 1,
                                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x7F, 'x'}));
    cloud.SendPublish("s_msg", "u2", 500, "final");
    ASSERT_TRUE(waitReal([&] { return publishes().back().payload == "final"; }));
    ASSERT_TRUE(waitReal([&] {
        auto acks = Received(Vessiq::QVTP_PUBACK);
        return !acks.empty() && acks.back().value == 500;
    }));
    for (const auto& ack : Received(Vessiq::QVTP_PUBACK)) EXPECT_NE(ack.value, 0x7878);
    for (const auto& seen : publishes()) {
        EXPECT_TRUE(seen.payload == "after" || seen.payload == "final") << seen.payload;
    }
    EXPECT_TRUE(statusLog().empty());
}

TEST_F(ChannelTest, AnOversizedFrameClosesTheConnectionAsLost) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    uint8_t length[4];
    size_t n = Vessiq::EncodeRemainingLength(8 * 1024 * 1024, length);
    std::vector<uint8_t> head{0x30, 0x30};
    for (size_t i = 0; i < n; ++i) head[1] ^= length[i];
    head.insert(head.end(), length, length + n);
    cloud.SendRaw(head);
    ASSERT_TRUE(WaitStatusLog(1));
    EXPECT_EQ(statusLog(), (std::vector<Status>{{30011, "socket disconnect."}}));
    EXPECT_TRUE(AdvanceUntil([&] { return channel->finished(); }));
}

TEST_F(ChannelTest, AnswersSplitIntoSingleBytesStillArrive) {
    cloud.SetWriteChunk(1);
    cloud.SetTopicHandler("q", [](const ClientPacket&) {
        return Answer{0, std::string(300, 'a')};
    });
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    EXPECT_EQ(connect.statuses(), std::vector<Status>{kOk});
    Recorder& query = NewRecorder();
    ChannelQuery(channel, "q", "", 1, false, "x", 1, &query);
    ASSERT_TRUE(query.WaitStatuses(1));
    EXPECT_EQ(query.data(), std::vector<std::string>{std::string(300, 'a')});
}

TEST_F(ChannelTest, ADroppedConnectionIsReportedAndAReconnectUsesTheCache) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    Recorder& waiting = NewRecorder();
    cloud.SetTopicHandler("slow", [](const ClientPacket&) { return Answer{0, "", true}; });
    ChannelQuery(channel, "slow", "", 1, false, "x", 1, &waiting);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_QUERY, 1));
    cloud.DropConnection();
    ASSERT_TRUE(WaitStatusLog(1));
    EXPECT_EQ(statusLog(), (std::vector<Status>{{30011, "socket disconnect."}}));
    ASSERT_TRUE(AdvanceUntil([&] { return channel->finished(); }));
    // The waiting request is answered when its session goes.
    EXPECT_EQ(waiting.statuses(), (std::vector<Status>{{30003, "response timeout"}}));

    Recorder& again = NewRecorder();
    auto second = Connect(again);
    EXPECT_NE(second, channel);
    EXPECT_EQ(again.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(cloud.naviRequests().size(), 1u);
    EXPECT_EQ(cloud.connectionCount(), 2);
}

// ---- opening and replacing channels

TEST_F(ChannelTest, AYoungChannelIsReusedOnlyForTheSameIdentity) {
    Recorder& first = NewRecorder();
    auto channel = Connect(first);
    Advance(std::chrono::seconds(1));
    Recorder& second = NewRecorder();
    auto same = Open(&second);
    EXPECT_EQ(same, channel);
    EXPECT_EQ(second.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(second.data(), std::vector<std::string>{"user-tok"});

    // Another token within the two seconds replaces the channel.
    Recorder& third = NewRecorder();
    auto other = Open(&third, "tok2", true);
    EXPECT_NE(other, channel);
    ASSERT_TRUE(third.WaitStatuses(1));
    EXPECT_EQ(third.data(), std::vector<std::string>{"user-tok2"});
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_DISCONNECT, 1));
    EXPECT_EQ(Received(Vessiq::QVTP_DISCONNECT)[0].value, 3);

    // An older channel is replaced: DISCONNECT 3, a second's wait, a new one.
    Advance(std::chrono::seconds(3));
    pf::TimePoint before = pf::Clock::now();
    Recorder& fourth = NewRecorder();
    auto newer = Open(&fourth, "tok2", true);
    EXPECT_NE(newer, other);
    EXPECT_GE(pf::Clock::now() - before, std::chrono::seconds(1));
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_DISCONNECT, 2));
    EXPECT_EQ(Received(Vessiq::QVTP_DISCONNECT)[1].value, 3);
    ASSERT_TRUE(fourth.WaitStatuses(1));
    EXPECT_TRUE(AdvanceUntil([&] { return channel->finished() && other->finished(); }));
    EXPECT_EQ(CurrentChannel(), newer);
}

// One still connecting may yet fail: a second connect does not take it for
// signed in, but connects afresh and is answered by its own CONNACK.
TEST_F(ChannelTest, AYoungChannelStillConnectingIsNotReused) {
    cloud.QueueConnAckCodes({-1});
    Recorder& first = NewRecorder();
    auto channel = Open(&first);
    ASSERT_TRUE(WaitReceived(Vessiq::QVTP_CONNECT, 1));
    Advance(std::chrono::seconds(1));
    Recorder& second = NewRecorder();
    auto other = Open(&second, "tok", true);
    EXPECT_NE(other, channel);
    ASSERT_TRUE(second.WaitStatuses(1));
    EXPECT_EQ(second.statuses(), std::vector<Status>{kOk});
    EXPECT_EQ(second.data(), std::vector<std::string>{"user-tok"});
    // The one replaced was never signed in; as it ends it may tell of that.
    for (const Status& status : first.statuses()) EXPECT_NE(status.first, 0);
    EXPECT_TRUE(AdvanceUntil([&] { return channel->finished(); }));
}

// ---- bounds

TEST_F(ChannelTest, ARequestOverTheReceiversBoundIsRefusedBeforeTheWire) {
    const std::string tooLarge(4194283, 'x');  // with "t" and "u": a frame of 4 MiB + 1
    Recorder& none = NewRecorder();
    ChannelPublish(nullptr, "t", "u", 1, false, tooLarge.data(), tooLarge.size(), &none);
    EXPECT_EQ(none.statuses(), (std::vector<Status>{{33003, "message too large"}}))
        << "refused for its size even without a channel";

    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    Recorder& publish = NewRecorder();
    Recorder& query = NewRecorder();
    Recorder& small = NewRecorder();
    ChannelPublish(channel, "t", "u", 1, false, tooLarge.data(), tooLarge.size(), &publish);
    ChannelQuery(channel, "t", "u", 1, false, tooLarge.data(), tooLarge.size(), &query);
    EXPECT_EQ(publish.statuses(), (std::vector<Status>{{33003, "message too large"}}));
    EXPECT_EQ(query.statuses(), (std::vector<Status>{{33003, "message too large"}}));
    // The connection goes on: the next request is sent and answered.
    ChannelPublish(channel, "t", "u", 1, false, "ok", 2, &small);
    ASSERT_TRUE(small.WaitStatuses(1));
    EXPECT_EQ(small.statuses()[0].first, 0);
    EXPECT_EQ(Received(Vessiq::QVTP_PUBLISH).size(), 1u);
    EXPECT_EQ(Received(Vessiq::QVTP_QUERY).size(), 0u);
    EXPECT_TRUE(statusLog().empty());
}

namespace {

// A server PUBLISH of the topic "s_msg" whose whole body is `bodyLength`
// bytes, as the server frames it.
std::vector<uint8_t> ServerPublishOfBody(size_t bodyLength) {
    std::vector<uint8_t> body(8 + 4, 0);
    for (const char* text : {"s_msg", "u2"}) {
        body.push_back(0);
        body.push_back(static_cast<uint8_t>(strlen(text)));
        body.insert(body.end(), text, text + strlen(text));
    }
    body.push_back(0);
    body.push_back(7);  // message id
    body.resize(bodyLength, 'b');
    return MsgCloud::Frame(Vessiq::QVTP_PUBLISH, 0, body);
}

}  // namespace

// A loop that takes long over what came (here the clock moves 20 s while it
// handles a message) does not take the frame behind it for stalled while
// more of that frame waits to be read: the link kept delivering.
TEST_F(ChannelTest, AFrameWhoseBytesWaitWhileTheLoopIsBusyLives) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    ASSERT_EQ(connect.statuses(), std::vector<Status>{kOk});
    auto session = channel->Session();
    const std::vector<uint8_t> first = ServerPublishOfBody(100);
    const std::vector<uint8_t> second = ServerPublishOfBody(60000);
    constexpr size_t kBegun = 105, kMore = 2000;
    std::atomic<int> handled{0};
    SetPublishHandler([&](CChannel*, const char*, const char*, int, const char*, int32_t) {
        if (handled++ == 0) {
            cloud.SendRaw({second.begin() + kBegun, second.begin() + kMore});
            waitReal([&] {
                int unread = 0;
                return ioctl(session->descriptor(), FIONREAD, &unread) == 0 && unread > 0;
            });
            clock.advance(std::chrono::seconds(20));
        }
        notifyAll();
    });
    const auto closed = CloseChannelsFirst();
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.begin() + kBegun);
    ASSERT_TRUE(cloud.SendRaw(both));
    ASSERT_TRUE(waitReal([&] { return session->frameReceived() == kMore - 5; }));
    Advance(std::chrono::seconds(1));
    ASSERT_TRUE(cloud.SendRaw({second.begin() + kMore, second.end()}));
    ASSERT_TRUE(waitReal([&] { return handled == 2; }));
    EXPECT_TRUE(statusLog().empty());
    EXPECT_FALSE(channel->finished());
    EXPECT_EQ(cloud.connectionCount(), 1);
}

// A frame that gets no byte for 15 seconds (from its first byte and from
// each later one) drops the connection as a lost one; one that keeps
// arriving, however slowly, lives.
TEST_F(ChannelTest, AFrameThatStopsArrivingDropsTheConnection) {
    struct Step {
        size_t bodyBytes;  // of the frame, sent now (the first with the frame's head)
        int seconds;       // then the clock moves on this much
    };
    struct Case {
        const char* name;
        size_t bodyLength;
        std::vector<Step> steps;
        bool dropped;  // after the steps; otherwise the rest completes it
    } cases[] = {
        {"stalled after 10 bytes", 60000, {{5, 16}}, true},
        {"stalled, on the bound", 60000, {{5, 15}}, false},
        {"slow but live", 100000, {{32768, 14}, {32768, 14}, {100, 14}, {100, 14}}, false},
        {"stopped after arriving a while", 100000, {{32768, 14}, {32768, 16}}, true},
    };
    constexpr size_t kHead = 5;  // header, check byte and three length bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder& connect = NewRecorder();
        auto channel = Connect(connect);
        ASSERT_EQ(connect.statuses(), std::vector<Status>{kOk});
        const size_t publishesBefore = publishes().size();
        const size_t statusesBefore = statusLog().size();
        const std::vector<uint8_t> frame = ServerPublishOfBody(c.bodyLength);
        size_t sent = 0;
        auto session = channel->Session();
        for (const Step& step : c.steps) {
            const size_t upTo = kHead + (sent > 0 ? sent - kHead : 0) + step.bodyBytes;
            ASSERT_TRUE(cloud.SendRaw({frame.begin() + sent, frame.begin() + upTo}));
            sent = upTo;
            ASSERT_TRUE(waitReal([&] { return session->frameReceived() == sent - kHead; }));
            Advance(std::chrono::seconds(step.seconds));
        }
        if (c.dropped) {
            ASSERT_TRUE(WaitStatusLog(statusesBefore + 1));
            EXPECT_EQ(statusLog().back(), (Status{30011, "socket disconnect."}));
            EXPECT_TRUE(AdvanceUntil([&] { return channel->finished(); }));
        } else {
            EXPECT_FALSE(WaitStatusLog(statusesBefore + 1, std::chrono::milliseconds(50)));
            ASSERT_TRUE(cloud.SendRaw({frame.begin() + sent, frame.end()}));
            ASSERT_TRUE(waitReal([&] { return publishes().size() == publishesBefore + 1; }));
            EXPECT_EQ(publishes().back().payload.size(), c.bodyLength - 25);
            Finish(channel);
        }
        EXPECT_LE(statusLog().size(), statusesBefore + 1);
    }
}

// Pushes whose reads each end inside the next one: the receive buffer is
// never empty, yet every frame arrives within seconds of its first byte, so
// nothing is cut however long the stream goes on.
TEST_F(ChannelTest, AStreamWhoseReadsEndMidFrameLives) {
    Recorder& connect = NewRecorder();
    auto channel = Connect(connect);
    const size_t publishesBefore = publishes().size();
    std::vector<uint8_t> stream;
    for (int i = 0; i < 7; ++i) {
        const std::vector<uint8_t> frame = ServerPublishOfBody(2000);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const size_t frameSize = stream.size() / 7;
    size_t sent = 0;
    for (int i = 0; i < 6; ++i) {
        // The rest of one frame and half of the next.
        const size_t upTo = (i + 1) * frameSize + frameSize / 2;
        ASSERT_TRUE(cloud.SendRaw({stream.begin() + sent, stream.begin() + upTo}));
        sent = upTo;
        ASSERT_TRUE(waitReal([&] { return publishes().size() == publishesBefore + i + 1; }));
        Advance(std::chrono::seconds(10));
    }
    ASSERT_TRUE(cloud.SendRaw({stream.begin() + sent, stream.end()}));
    ASSERT_TRUE(waitReal([&] { return publishes().size() == publishesBefore + 7; }));
    EXPECT_TRUE(statusLog().empty());
    Finish(channel);
}
