// The communications-cloud client against its stand-in: sign-ins answered
// and refused, a service away or silent, events both ways.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/remote/comm_cloud.h"
#include "tests/support/comm_cloud_events.h"
#include "tests/support/comm_cloud_service.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::ElementsAre;

using Events = pf::test::CommCloudEvents;
using CommCloudTest = pf::test::CommCloudServiceTest;

TEST_F(CommCloudTest, SignInIsAnswered200AndReportsConnectingThenConnected) {
    signIn();
    EXPECT_EQ(client().connectionState(), pf::kCommCloudStateConnected);
    ASSERT_EQ(cloud_.logins().size(), 1u);
    // The whole object is compared, so a field missing, added or of another type fails the test;
    // the order of the keys does not matter.
    EXPECT_EQ(cloud_.logins()[0], (nlohmann::json{{"op", "login"},
                                                  {"userName", "13800138000"},
                                                  {"appKey", std::string(32, 'a')},
                                                  {"appToken", std::string(32, 'b')},
                                                  {"authType", 1},
                                                  {"mode", 1}}));
}

TEST_F(CommCloudTest, RefusedSignInsReportTheCodeAndFailedState) {
    struct Case {
        pf::CommCloudLoginInfo info;
        int code;
    };
    auto badKey = info();
    badKey.appKey = "not-a-key";
    auto badMode = info();
    badMode.mode = 2;
    // Each case must give one code in three places. With badKey that is "answer 401", then "state
    // 2 401", while the sign-in still begins with "state 1 0".
    for (const Case& c : {Case{info(""), 400}, Case{badKey, 401}, Case{badMode, 400}}) {
        auto events = std::make_shared<Events>();
        // A fresh recorder serves as both delegate and answer, so states and the answer land in
        // one list in the order they came. Reusing one recorder would leave the lines of the case
        // before in front.
        client().setDelegate(events);
        client().login(c.info, events->answer());
        std::string code = std::to_string(c.code);
        EXPECT_THAT(events->waitFor(3),
                    ElementsAre("state 1 0", "answer " + code, "state 2 " + code));
        EXPECT_EQ(client().connectionState(), pf::kCommCloudStateFailed);
    }
}

TEST_F(CommCloudTest, AnUnreachableServiceFailsTheSignIn) {
    // A port bound and never listened on refuses every connection for as long
    // as it stays bound (a port merely closed again could be taken by another
    // test program meanwhile).
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays zero from the initialiser, so bind lets the system choose a free one, and
    // getsockname then reads back which it was. The socket is closed only after the events were
    // heard, which keeps the port refusing until then.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    client().setServiceAddress(address);
    client().login(info(), events_->answer());
    std::string code = std::to_string(pf::kCommCloudErrorUnreachable);
    EXPECT_THAT(events_->waitFor(3), ElementsAre("state 1 0", "answer " + code, "state 2 " + code));
    ::close(fd);
}

TEST_F(CommCloudTest, AServiceThatNeverAnswersTimesOut) {
    // Made before the sign-in, so that the wait for an answer runs on this clock and the test need
    // not sit through real seconds.
    pf::VirtualClock clock;
    cloud_.scriptLoginAnswer(200, 1, /*silent=*/true);
    client().login(info(), events_->answer());
    // The clock may move only once the service holds the request; time advanced earlier could pass
    // before the wait for an answer had begun.
    ASSERT_TRUE(cloud_.waitForLogins(1));
    clock.advance(std::chrono::seconds(11));
    std::string code = std::to_string(pf::kCommCloudErrorNoAnswer);
    EXPECT_THAT(events_->waitFor(3), ElementsAre("state 1 0", "answer " + code, "state 2 " + code));
}

TEST_F(CommCloudTest, ServiceEventsReachTheDelegateAndReleasesReachTheService) {
    signIn();
    cloud_.pushEvent({{"event", "incomingCall"},
                      {"callId", "c1"},
                      {"callerAccount", "acc"},
                      {"callerPhone", "139"},
                      {"callerName", "张伟"},
                      {"callType", 1}});
    cloud_.pushEvent({{"event", "callEvent"}, {"callId", "c1"}, {"status", 2}});
    cloud_.pushEvent({{"event", "dtmf"}, {"callId", "c1"}, {"digits", "12#"}});
    cloud_.pushEvent({{"event", "personalInfoVersion"}, {"version", 7}});
    // An event of an unknown kind must add no line: five are pushed and four are heard after the
    // four of the sign-in. Should it add one after all, the check for exactly nine lines further
    // down fails.
    cloud_.pushEvent({{"event", "somethingNew"}});
    EXPECT_THAT(events_->waitFor(8),
                ElementsAre("state 1 0", "answer 200", "state 0 200", "connected 200",
                            "incoming c1 acc 139 张伟 1", "call c1 2", "dtmf c1 12#", "version 7"));

    client().releaseCall("c1");
    // The release travels over the connection, so the list is read only after the service has it.
    ASSERT_TRUE(cloud_.waitForReleases(1));
    EXPECT_THAT(cloud_.releasedCalls(), ElementsAre("c1"));

    // The service going away fails the connection.
    cloud_.dropConnections();
    auto all = events_->waitFor(9);
    // Stops the test before back() is called on a list that may be short or empty.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.back(), "state 2 " + std::to_string(pf::kCommCloudErrorConnectionLost));
}

TEST_F(CommCloudTest, ALaterSignInReplacesAnUnansweredOne) {
    cloud_.scriptLoginAnswer(200, 1, /*silent=*/true);
    // This recorder is handed over only as the answer and not as the delegate, so one line is all
    // it should hear; the states go elsewhere.
    auto first = std::make_shared<Events>();
    client().login(info(), first->answer());
    // Makes sure the first sign-in is under way at the service, so that the second replaces a
    // request that is really waiting.
    ASSERT_TRUE(cloud_.waitForLogins(1));
    client().login(info(), events_->answer());
    EXPECT_THAT(first->waitFor(1),
                ElementsAre("answer " + std::to_string(pf::kCommCloudErrorReplaced)));
    // Four lines are awaited: "state 1 0" from each of the two sign-ins, "answer 200" and "state 0
    // 200". A "connected 200" may follow, so the checks look for single lines and not for the
    // whole list.
    auto events = events_->waitFor(4);
    EXPECT_THAT(events, ::testing::Contains("answer 200"));
    EXPECT_THAT(events, ::testing::Contains("state 0 200"));
    // The replaced connection reports no state of its own: one connecting
    // from each sign-in, then connected.
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         "state 2 " + std::to_string(pf::kCommCloudErrorNoAnswer)),
              0);
}

TEST_F(CommCloudTest, TheLoudspeakerSwitchesAndReleasingWithoutAConnectionDoesNothing) {
    // Expects the loudspeaker on at the start, although the test itself leaves it off; it relies
    // on the setting being put back between tests.
    EXPECT_TRUE(client().isLoudspeakerEnabled());
    client().setLoudspeakerEnabled(false);
    EXPECT_FALSE(client().isLoudspeakerEnabled());
    client().releaseCall("nobody");
    EXPECT_TRUE(cloud_.releasedCalls().empty());
}

}  // namespace
