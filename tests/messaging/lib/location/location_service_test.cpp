/*
 * Tests how the location service admits session requests, takes its configuration from navigation
 * data and picks location messages out of the receive path. The fixture gives each test a fresh
 * participant with its own service, so sessions and settings do not carry over. A typical test
 * feeds navigation data in first, then calls `request`, which turns the callback interface into a
 * returned value by waiting for the answer. Work runs on queues, so tests drain a queue or pump
 * until a condition holds before they look at results. The last test uses the shared service and
 * manager instead of the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tests/messaging/lib/location/location_sharing_harness.h"

namespace {

using loctest::Participant;

// What one session request answered.
struct Answer {
    // A request should set either the session or the error; `calls` reveals a request that answers
    // twice.
    std::shared_ptr<QVRealTimeLocationProxy> session;
    std::optional<int> error;
    int calls = 0;
};

class LocationServiceTest : public pf::test::VirtualTimeTest {
  protected:
    // Asks for a session and waits for the answer.
    Answer request(uint64_t type, const std::string& target) {
        // The callbacks hold shared copies of this state, so it outlives this function if an
        // answer arrives after the wait has given up.
        auto answer = std::make_shared<Answer>();
        auto mu = std::make_shared<std::mutex>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        alice.service->getRealTimeLocation(
            type, target,
            [answer, mu, done](std::shared_ptr<QVRealTimeLocationProxy> session) {
                std::lock_guard g(*mu);
                answer->session = std::move(session);
                ++answer->calls;
                *done = true;
            },
            [answer, mu, done](int code) {
                std::lock_guard g(*mu);
                answer->error = code;
                ++answer->calls;
                *done = true;
            });
        pf::test::pumpUntil([&] { return done->load(); }, std::chrono::seconds(10),
                            "an answer to the session request");
        // Waits for an empty task on the net queue, so that a second answer already queued there
        // is counted before the result is copied.
        alice.net->queue()->sync([] {});
        std::lock_guard g(*mu);
        return *answer;
    }

    static QVNaviDataInfoPtr navi(bool open, nlohmann::json types, int64_t max, int64_t refresh) {
        auto info = std::make_shared<QVNaviDataInfo>();
        info->isOpenLocation = open;
        info->locationSupportConversationTypes = std::move(types);
        info->locationMaxParticipant = max;
        info->locationRefreshInterval = refresh;
        // Differs from the 50 that sessions report, so a test can tell that this value was not
        // taken over.
        info->locationDistanceFilter = 99;
        return info;
    }

    Participant alice{"alice", std::make_shared<loctest::Net>()};
};

TEST_F(LocationServiceTest, AdmissionFollowsTheNavigationData) {
    EXPECT_FALSE(alice.service->configured());
    EXPECT_EQ(request(1, "bob").error, QVRealTimeLocationErrorNotConfigured);

    alice.service->OnNaviDataRefresh(navi(true, {1, 3}, 4, 5));
    EXPECT_TRUE(alice.service->configured());
    // Only types 1 and 3 were listed, so types 4 and 2 are refused for their type, before any
    // session is made.
    EXPECT_EQ(request(4, "room").error, QVRealTimeLocationErrorConversationType);
    EXPECT_EQ(request(2, "d1").error, QVRealTimeLocationErrorConversationType);

    Answer group = request(3, "g7");
    ASSERT_TRUE(group.session);
    EXPECT_EQ(group.calls, 1);
    EXPECT_EQ(request(3, "g7").session, group.session) << "one session per conversation";
    Answer same = request(1, "g7");
    ASSERT_TRUE(same.session);
    EXPECT_NE(same.session, group.session) << "another type is another conversation";
    auto sessions = alice.service->locationShareDictionary();
    EXPECT_EQ(sessions.size(), 2u);
    // The key is the type number followed directly by the target: type 3 and "g7" give "3g7".
    EXPECT_EQ(sessions.at("3g7"), group.session);
    EXPECT_EQ(sessions.at("1g7"), same.session);

    // Switched off again by a later answer.
    alice.service->OnNaviDataRefresh(navi(false, nullptr, 0, 0));
    // The session made for this conversation earlier does not help: the configuration is checked
    // before an existing session is handed out.
    EXPECT_EQ(request(3, "g7").error, QVRealTimeLocationErrorNotConfigured);
    // An absent answer changes nothing.
    alice.service->OnNaviDataRefresh(nullptr);
    EXPECT_FALSE(alice.service->configured());
}

TEST_F(LocationServiceTest, DiscussionsAreAdmittedUpToTheMaximum) {
    // The braces make a JSON array with one element, [2], not the number 2.
    alice.service->OnNaviDataRefresh(navi(true, {2}, 3, 5));

    alice.client->setDiscussionMembers(std::vector<std::string>{"alice", "bob", "carol"});
    // Three members meet the maximum of 3 exactly and are still admitted; the fourth one below
    // tips it over.
    Answer full = request(2, "d1");
    ASSERT_TRUE(full.session);
    EXPECT_EQ(alice.service->getRealTimeLocation(2, "d1"), full.session);

    alice.client->setDiscussionMembers(std::vector<std::string>{"alice", "bob", "carol", "dave"});
    // The member count is checked on each request, so a discussion that has grown is refused
    // although its session exists.
    EXPECT_EQ(request(2, "d1").error, QVRealTimeLocationErrorTooManyMembers);

    // No member list stands for a fetch that fails, which must give one error and not a second
    // answer.
    alice.client->setDiscussionMembers(std::nullopt);
    Answer failed = request(2, "d1");
    EXPECT_EQ(failed.error, QVRealTimeLocationErrorDiscussionFetch);
    EXPECT_EQ(failed.calls, 1);
}

TEST_F(LocationServiceTest, RequestsThatCannotSucceedStillAnswer) {
    // Navigation data that switches sharing on without a maximum.
    alice.service->OnNaviDataRefresh(navi(true, {1, 2, 3}, 0, 5));
    // A maximum of 0 counts as not configured, even though sharing is switched on and the type is
    // listed.
    EXPECT_EQ(request(1, "bob").error, QVRealTimeLocationErrorNotConfigured);
    EXPECT_EQ(request(2, "d1").error, QVRealTimeLocationErrorNotConfigured);

    // Without a client no discussion can be fetched.
    alice.service->OnNaviDataRefresh(navi(true, {2}, 3, 5));
    alice.service->setClient(nullptr);
    EXPECT_EQ(request(2, "d1").error, QVRealTimeLocationErrorDiscussionFetch);

    // An empty target id is refused at once, as bad arguments are.
    int calls = 0;
    // Neither callback runs for an empty target, so `request` cannot be used here: it would wait
    // for an answer that does not come.
    alice.service->getRealTimeLocation(
        3, "", [&](std::shared_ptr<QVRealTimeLocationProxy>) { ++calls; }, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(alice.service->locationShareDictionary().empty());
}

TEST_F(LocationServiceTest, ConfigurationReachesSessionsAndRegistersTheContents) {
    // Made before any navigation data arrived, so it starts with a refresh interval of 0 and shows
    // below whether a later configuration reaches it.
    auto existing = alice.session(3, "g7");
    EXPECT_EQ(existing->refreshTimeInterval(), 0);
    EXPECT_EQ(existing->participantTimeroutSec(), 15);
    EXPECT_EQ(existing->locationShareService(), alice.service);

    alice.service->OnNaviDataRefresh(navi(true, {3}, 4, 7));
    EXPECT_EQ(existing->refreshTimeInterval(), 7) << "sessions that exist follow the refresh";
    EXPECT_EQ(existing->distanceFilter(), 50) << "the answer's own distance is not used";
    EXPECT_EQ(alice.service->timeInterval(), 7);
    EXPECT_EQ(alice.service->maxParticipantsCount(), 4);
    EXPECT_EQ(alice.service->allowedConversationTypes(), std::vector<uint64_t>{3});
    auto later = alice.session(1, "bob");
    // A session made after the refresh starts with the service's current interval, not with 0.
    EXPECT_EQ(later->refreshTimeInterval(), 7);

    // Every configuration registers the five, also one that switches off.
    alice.service->OnNaviDataRefresh(navi(false, nullptr, 0, 0));
    std::vector<std::string> once = {"QV:RLStart", "QV:RLQuit", "QV:RL", "QV:RLJoin", "QV:RLEnd"};
    std::vector<std::string> twice = once;
    // Two refreshes ran in this test, so ten names are expected, in the same order both times.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(alice.client->registered(), twice);
}

TEST_F(LocationServiceTest, NavigationAnswersConfigureTheServiceThroughTheObserver) {
    // Goes in through the navigation observer instead of calling the service, so it covers the
    // XML, the JSON inside it and the hand-over to the service.
    alice.navi->OnNaviData(
        "<navi><server>127.0.0.1:9000</server><location>{\"configure\":1,"
        "\"conversationTypes\":[1,3],\"maxParticipant\":5,\"refreshInterval\":4,"
        "\"distanceFilter\":20}</location></navi>");
    EXPECT_TRUE(alice.service->configured());
    EXPECT_EQ(alice.service->allowedConversationTypes(), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(alice.service->timeInterval(), 4);
    // The answer says 20, but the service stays at 50.
    EXPECT_EQ(alice.service->distanceFilter(), 50);
    ASSERT_TRUE(request(1, "bob").session);
}

// A content class of its own that derives from the start content.
class DerivedStart : public QVRealTimeLocationStartMessage {
  public:
    // Its own descriptor sets this class apart from the start content it derives from, which lets
    // the test show that the hook matches the exact class.
    static const QVMessageContentClass& contentClass() {
        return QVMessageContentClass::of<DerivedStart>("DerivedStart");
    }
    const QVMessageContentClass& getClass() const override { return contentClass(); }
};

TEST_F(LocationServiceTest, TheReceiveHookTakesOnlyLocationSharingMessages) {
    // A position for a conversation without a session makes one.
    EXPECT_TRUE(alice.service->locationShareDictionary().empty());
    alice.receive(loctest::positionAt(30.5, 120.25), "bob", 0, 3, "g9");
    // `at` throws if the position did not create a session under this key.
    auto session = alice.service->locationShareDictionary().at("3g9");
    // The position is handled on the session's work queue; without this wait the location could be
    // read before it is stored.
    session->stateMachine()->workQueue()->sync([] {});
    auto where = session->getLocation("bob");
    ASSERT_TRUE(where);
    EXPECT_EQ(where->coordinate, (QVLocationCoordinate{30.5, 120.25}));
    // A position alone makes its sender a participant, without a join first.
    EXPECT_EQ(session->getParticipants(), std::vector<std::string>{"bob"});

    alice.receive(loctest::joinContent(), "carol", 0, 3, "g9");
    alice.receive(loctest::quitContent(), "carol", 0, 3, "g9");
    EXPECT_TRUE(alice.listener->app().empty()) << "the receive delegate never sees them";

    // The end content, other contents and derived classes travel on.
    alice.receive(QVRealTimeLocationEndMessage::messageWithExtra(std::nullopt), "bob", 5, 3, "g9");
    alice.receive(std::make_shared<DerivedStart>(), "bob", 6, 3, "g9");
    alice.receive(nullptr, "bob", 7, 3, "g9");
    auto app = alice.listener->app();
    // The three are the end content, the derived start and the message without content. The join,
    // the quit and the position before them were taken by the hook.
    ASSERT_EQ(app.size(), 3u);
    EXPECT_EQ(app[0]->messageId, 5);
    EXPECT_EQ(app[1]->messageId, 6);
    // Messages that travel on to the app make no further session.
    EXPECT_EQ(alice.service->locationShareDictionary().size(), 1u);
}

TEST_F(LocationServiceTest, LocalDeliveryNeedsAHookedListener) {
    auto loose = std::make_shared<QVRealTimeLocationService>();
    auto message =
        QVMessage::initWithType(3, "g7", QVMessageDirection_SEND, 0, loctest::startContent());
    // This service was never hooked to a listener, so the call has to return quietly.
    loose->postReceivedMessage(message, false);  // nowhere to go: nothing happens
    EXPECT_EQ(loose->receiveMessageListener(), nullptr);

    alice.service->postReceivedMessage(message, true);
    // Delivery is not immediate, so the test pumps until the message has arrived. The `true`
    // passed above comes out as `save`.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return alice.listener->local().size() == 1; }));
    auto delivered = alice.listener->local().front();
    EXPECT_TRUE(delivered.save);
    // Compares pointers: the listener gets the same content object, not a copy.
    EXPECT_EQ(delivered.message->content, message->content);
}

TEST(LocationManagerTest, TheSharedManagerAsksTheSharedService) {
    auto service = QVRealTimeLocationService::sharedService();
    EXPECT_EQ(service, QVRealTimeLocationService::sharedService());
    EXPECT_EQ(&QVRealTimeLocationManager::sharedManager(),
              &QVRealTimeLocationManager::sharedManager());
    EXPECT_EQ(service->workQueue()->label(), "qv_location_share_statemachine_queue");
    EXPECT_EQ(service->participantTimeroutSec(), 15);

    // Whatever the shared service answers (other code in this process may
    // have configured it), the manager answers the same.
    struct Outcome {
        std::shared_ptr<QVRealTimeLocationProxy> session;
        std::optional<int> error;
    };
    auto ask = [](auto&& request) {
        Outcome outcome;
        // The callbacks write to a local through a reference and the outcome is returned straight
        // away, so the answer has to come before the request returns.
        request([&](std::shared_ptr<QVRealTimeLocationProxy> s) { outcome.session = s; },
                [&](int code) { outcome.error = code; });
        return outcome;
    };
    Outcome direct = ask(
        [&](auto success, auto error) { service->getRealTimeLocation(1, "bob", success, error); });
    Outcome managed = ask([](auto success, auto error) {
        QVRealTimeLocationManager::sharedManager().getRealTimeLocationProxy(1, "bob", success,
                                                                            error);
    });
    // Without this check, two requests that gave no answer at all would compare as equal and pass.
    EXPECT_TRUE(direct.session || direct.error);
    EXPECT_EQ(managed.session, direct.session);
    EXPECT_EQ(managed.error, direct.error);
}

}  // namespace
