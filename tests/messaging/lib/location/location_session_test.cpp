/*
 * Drives two location-sharing sessions, Alice's and Bob's, through a fake cloud under virtual time
 * and checks what each side sends, stores, reports and believes. A test changes something through
 * a session, a device or an injected message. It then calls settle() to let the queues finish, or
 * wait() to move the clock as well. State and member changes show after settle(), while status
 * reports and position ticks need the clock to move. Observer lines are often compared as whole
 * lists, so tests clear them between phases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "tests/messaging/lib/location/location_sharing_harness.h"

namespace {

using loctest::Participant;
using Lines = std::vector<std::string>;

// Must equal the 5.0 passed to configure() in SetUp. With that, one wait(kTick) makes one tick
// fall due on each sharing side.
constexpr auto kTick = std::chrono::seconds(5);
// ANewSessionReportsIdleHalfASecondLater pins this delay from both sides: nothing is reported at
// 400 ms, the line is there at 500 ms.
constexpr auto kStatusDelay = std::chrono::milliseconds(500);

// Alice and Bob share group conversation g7; every refresh interval is 5
// seconds, silence counts after 15.
class LocationSessionTest : public pf::test::VirtualTimeTest {
  protected:
    // The service is configured before session() first asks it for the g7 session. The clock does
    // not move here, so the first "status:0" report of both sessions is still pending when a test
    // body begins.
    void SetUp() override {
        for (Participant* p : {&alice, &bob}) {
            p->service->configure(true, {1, 2, 3}, 5, 5.0, 50);
            p->session()->addRealTimeLocationObserver(p->observer);
        }
        settle();
    }

    // Runs every queue of the two sides until the work they pass each other
    // has gone through.
    void settle() {
        // A sync only waits for work already queued, and one exchange hops between queues several
        // times. Bob's join goes from his machine to the cloud, to Alice's machine, back through
        // the cloud as her position, and then to Bob's observer. One pass would leave the later
        // hops undone; eight rounds leave room to spare.
        for (int round = 0; round < 8; ++round) {
            alice.net->queue()->sync([] {});
            for (Participant* p : {&alice, &bob}) {
                // Each session's state machine has a work queue of its own, so they are visited
                // one by one. The service queue on which observers are called is shared by the
                // sessions and needs one sync per person.
                for (const auto& [key, session] : p->service->locationShareDictionary()) {
                    session->stateMachine()->workQueue()->sync([] {});
                }
                p->service->workQueue()->sync([] {});
            }
            pf::drainMainQueue();
        }
    }
    void wait(pf::Duration d) {
        // The clock moves first, so that timers falling due put their work on the queues, and
        // settle() then runs that work and its consequences.
        advance(d);
        settle();
    }
    // One refresh interval at a time, so that each side's ticks and the
    // positions they carry interleave as they would in real time.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) wait(kTick);
    }
    // Status reports arrive half a second after the change.
    void settleReports() { wait(kStatusDelay); }

    // Alice shares, Bob sees it.
    void aliceStarts() {
        alice.session()->startRealTimeLocation();
        settle();
        // A fatal assertion inside a helper returns from the helper only; the calling test goes on
        // with its next line.
        ASSERT_EQ(bob.session()->getStatus(), QVRealTimeLocationStatusIncoming);
    }
    // Both share, each with a fix.
    void bothShare() {
        // Both devices have a fix before anyone shares, so Alice can answer Bob's join with a
        // position at once and neither side's first tick is empty.
        alice.device->setLocation(QVLocationCoordinate{30.5, 120.25});
        bob.device->setLocation(QVLocationCoordinate{31.25, 121.5});
        aliceStarts();
        bob.session()->joinRealTimeLocation();
        settle();
        ASSERT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusConnected);
        ASSERT_EQ(bob.session()->getStatus(), QVRealTimeLocationStatusConnected);
    }

    // Declared before the participants because their initialisers take it. Members are destroyed
    // in reverse order, so the fixture's hold on the cloud outlasts both participants.
    std::shared_ptr<loctest::Net> net = std::make_shared<loctest::Net>();
    Participant alice{"alice", net};
    Participant bob{"bob", net};
};

// Follows one sharing through its whole life: idle, Alice alone, both connected, Alice alone
// again, ended, and started anew by Bob. In the observer lines status 0 is idle, 1 incoming, 2
// outgoing and 3 connected.
TEST_F(LocationSessionTest, AWholeSharingBetweenTwoMembers) {
    auto a = alice.session();
    auto b = bob.session();
    // Lets the idle reports pending since SetUp come out now, so that clear() removes them and the
    // exact lists below hold only what the sharing causes.
    settleReports();
    EXPECT_EQ(alice.observer->lines(), Lines{"status:0"}) << "a new session reports idle";
    alice.observer->clear();
    bob.observer->clear();

    // Alice starts: her own start message shows at once as sent.
    a->startRealTimeLocation();
    settle();
    auto sent = alice.client->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].objectName, "QV:RLStart");
    // The fake client records 3 for sendMessage and 1 for sendStatusMessage, so this checks which
    // of the two calls the session used.
    EXPECT_EQ(sent[0].transferKind, 3);
    EXPECT_EQ(sent[0].pushContent, "你收到一条位置共享消息");
    EXPECT_EQ(sent[0].conversationType, 3u);
    EXPECT_EQ(sent[0].targetId, "g7");
    // Local delivery is awaited by its own condition here instead of being taken as done once
    // settle() returns.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return alice.listener->local().size() == 1; }));
    // Without save the fake listener keeps the pointer it was given, so the application sees the
    // very message that was sent, not a copy.
    EXPECT_EQ(alice.listener->local()[0].message, sent[0].message);
    // The fake client creates the message with status 10. Seeing 30 on the same object shows that
    // it was marked afterwards, before or during local delivery.
    EXPECT_EQ(alice.listener->local()[0].message->sentStatus, 30u);
    EXPECT_FALSE(alice.listener->local()[0].save);
    EXPECT_EQ(a->getStatus(), QVRealTimeLocationStatusOutgoing);
    EXPECT_EQ(a->getParticipants(), Lines{"alice"});

    // Bob's application is shown the start; his session follows it.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return bob.listener->local().size() == 1; }));
    // An empty app() means the hook took the received start, so the listener did not pass it on.
    // The application saw it through local delivery instead.
    EXPECT_TRUE(bob.listener->app().empty());
    EXPECT_EQ(bob.listener->local()[0].message->senderUserId, "alice");
    EXPECT_EQ(b->getStatus(), QVRealTimeLocationStatusIncoming);
    EXPECT_EQ(b->getParticipants(), Lines{"alice"});
    settleReports();
    // The join is reported at once and the status half a second later, which fixes the order of
    // the two lines.
    EXPECT_EQ(alice.observer->lines(), (Lines{"join:alice", "status:2"}));
    EXPECT_EQ(bob.observer->lines(), (Lines{"join:alice", "status:1"}));

    // Alice's first fix is hers to see; it goes out at the next tick, and
    // Bob, who only watches, keeps it without being told.
    alice.device->setLocation(QVLocationCoordinate{30.5, 120.25});
    // The clock stands still here, so no tick can fall due. Alice's own observer hears the fix
    // while the count of sent positions stays 0.
    settle();
    EXPECT_TRUE(alice.observer->has("location:alice"));
    // sentCount() compares whole object names, so "QV:RL" counts positions only and leaves out
    // "QV:RLStart" and "QV:RLJoin".
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 0);
    wait(kTick);
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 1);
    auto seen = b->getLocation("alice");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->coordinate, (QVLocationCoordinate{30.5, 120.25}));
    EXPECT_FALSE(bob.observer->has("location:alice"));

    // Bob joins: both are connected, and Alice answers with her position at once.
    alice.observer->clear();
    bob.observer->clear();
    b->joinRealTimeLocation();
    settle();
    EXPECT_EQ(bob.client->sentCount("QV:RLJoin"), 1);
    // A join goes out as a status message, unlike the start, which was an ordinary one with push
    // text.
    EXPECT_EQ(bob.client->sent().back().transferKind, 1);
    EXPECT_EQ(a->getStatus(), QVRealTimeLocationStatusConnected);
    EXPECT_EQ(b->getStatus(), QVRealTimeLocationStatusConnected);
    EXPECT_EQ(a->getParticipants(), (Lines{"alice", "bob"}));
    EXPECT_EQ(b->getParticipants(), (Lines{"alice", "bob"}));
    // One position from the tick above plus one in answer to the join makes 2. No time has passed
    // since that tick, so the second cannot come from the timer.
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 2);
    EXPECT_TRUE(bob.observer->has("location:alice"));

    // Bob's fixes reach Alice at his ticks.
    bob.device->setLocation(QVLocationCoordinate{31.25, 121.5});
    wait(kTick);
    EXPECT_TRUE(bob.observer->has("location:bob"));
    EXPECT_GE(bob.client->sentCount("QV:RL"), 1);
    ASSERT_TRUE(alice.observer->lastLocation("bob"));
    EXPECT_EQ(alice.observer->lastLocation("bob")->coordinate,
              (QVLocationCoordinate{31.25, 121.5}));
    settleReports();
    EXPECT_TRUE(alice.observer->has("join:bob"));
    EXPECT_TRUE(alice.observer->has("status:3"));
    // An exact count, since has() would also accept a repeated report.
    EXPECT_EQ(bob.observer->count("status:3"), 1);

    // Bob quits: he watches again, Alice shares alone.
    alice.observer->clear();
    bob.observer->clear();
    b->quitRealTimeLocation();
    settle();
    settleReports();
    EXPECT_EQ(bob.client->sentCount("QV:RLQuit"), 1);
    EXPECT_EQ(bob.client->sent().back().pushContent, std::nullopt);
    EXPECT_EQ(b->getStatus(), QVRealTimeLocationStatusIncoming);
    EXPECT_EQ(a->getStatus(), QVRealTimeLocationStatusOutgoing);
    EXPECT_EQ(a->getParticipants(), Lines{"alice"});
    EXPECT_EQ(b->getParticipants(), Lines{"alice"});
    EXPECT_EQ(bob.observer->lines(), (Lines{"quit:bob", "status:1"}));
    EXPECT_EQ(alice.observer->lines(), (Lines{"quit:bob", "status:2"}));
    // Bob is still in the conversation and sees Alice, but with his own sharing over no location
    // manager may be left updating.
    EXPECT_EQ(bob.device->updatingManagers(), 0) << "a watcher does not track the device";

    // Alice quits: both end, each with an end message of their own.
    alice.observer->clear();
    bob.observer->clear();
    a->quitRealTimeLocation();
    settle();
    settleReports();
    EXPECT_EQ(a->getStatus(), QVRealTimeLocationStatusIdle);
    EXPECT_EQ(b->getStatus(), QVRealTimeLocationStatusIdle);
    // The end state also reports idle, so getStatus() cannot tell the two apart and the state
    // object itself is compared.
    EXPECT_EQ(a->stateMachine()->currentState(), a->endState());
    EXPECT_EQ(alice.observer->lines(), (Lines{"quit:alice", "status:0"}));
    EXPECT_EQ(bob.observer->lines(), (Lines{"quit:alice", "status:0"}));
    for (Participant* p : {&alice, &bob}) {
        // Each side makes its own end message when its sharing ends, so exactly one is expected
        // per listener, including Bob's, who quit earlier and only watched.
        ASSERT_TRUE(pf::test::pumpUntil(
            [&] { return p->listener->localOf<QVRealTimeLocationEndMessage>().size() == 1; }));
        auto end = p->listener->localOf<QVRealTimeLocationEndMessage>()[0];
        EXPECT_TRUE(end.save);
        // With save the fake listener stores a copy and numbers it from 1001 upwards, so a
        // positive id shows that the message took the storing way.
        EXPECT_GT(end.message->messageId, 0) << "stored";
        EXPECT_EQ(end.message->messageDirection, QVMessageDirection_SEND);
        EXPECT_EQ(end.message->targetId, "g7");
        EXPECT_EQ(p->device->updatingManagers(), 0);
    }
    EXPECT_EQ(alice.client->sentCount("QV:RLEnd"), 0) << "the end is never sent";

    // Nothing ticks any more.
    int positions = alice.client->sentCount("QV:RL") + bob.client->sentCount("QV:RL");
    // Three ticks are 15 seconds. If either side had left its timer running, the sum of sent
    // positions would have grown.
    ticks(3);
    EXPECT_EQ(alice.client->sentCount("QV:RL") + bob.client->sentCount("QV:RL"), positions);

    // From the end everything starts again as from idle.
    b->startRealTimeLocation();
    settle();
    EXPECT_EQ(b->getStatus(), QVRealTimeLocationStatusOutgoing);
    EXPECT_EQ(a->getStatus(), QVRealTimeLocationStatusIncoming);
    EXPECT_EQ(a->getParticipants(), Lines{"bob"});
}

// Uses g8 because the g7 session was already created in SetUp. This one is new, so its half second
// can be measured from the start.
TEST_F(LocationSessionTest, ANewSessionReportsIdleHalfASecondLater) {
    auto fresh = alice.session(3, "g8");
    auto observer = std::make_shared<loctest::RecordingObserver>();
    fresh->addRealTimeLocationObserver(observer);
    // Were the observer held twice, the list checked below would have two "status:0" lines instead
    // of one.
    fresh->addRealTimeLocationObserver(observer);  // held once
    settle();
    wait(std::chrono::milliseconds(400));
    EXPECT_TRUE(observer->lines().empty());
    // 400 and 100 milliseconds add up to the 500 of the delay, so the report has to appear in this
    // step.
    wait(std::chrono::milliseconds(100));
    EXPECT_EQ(observer->lines(), Lines{"status:0"});

    fresh->removeRealTimeLocationObserver(observer);
    fresh->startRealTimeLocation();
    // One second is twice the report delay, so a status report for the start would have arrived by
    // now if the removed observer were still held.
    wait(std::chrono::seconds(1));
    EXPECT_EQ(observer->lines(), Lines{"status:0"});
}

TEST_F(LocationSessionTest, NoPositionGoesOutBeforeTheFirstTickAfterAFix) {
    aliceStarts();
    // The tick falls due while Alice is sharing but has no fix, and a tick without a position
    // sends nothing.
    wait(kTick);
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 0) << "no fix yet";
    alice.device->setLocation(QVLocationCoordinate{30.5, 120.25});
    settle();
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 0);
    wait(kTick);
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 1);
    // The content is held through its base class, hence the cast. The assertion below covers both
    // a message of another class and an update without a location.
    auto* update = dynamic_cast<QVRealTimeLocationStatusMessage*>(
        alice.client->sent().back().message->content.get());
    ASSERT_TRUE(update && update->location);
    EXPECT_EQ(update->location->coordinate, (QVLocationCoordinate{30.5, 120.25}));
}

TEST_F(LocationSessionTest, MessagesThatDoNotFitTheStateChangeNothing) {
    // Sharing alone, a quit from someone else is no news.
    aliceStarts();
    // receive() hands the message to Alice's listener directly, past the cloud, so Bob's session
    // knows nothing of Carol.
    alice.receive(loctest::quitContent(), "carol");
    settle();
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusOutgoing);
    EXPECT_EQ(alice.session()->getParticipants(), Lines{"alice"});

    // Only watching, the user's own quit is no news either.
    size_t sent = bob.client->sent().size();
    bob.session()->quitRealTimeLocation();
    settle();
    EXPECT_EQ(bob.session()->getStatus(), QVRealTimeLocationStatusIncoming);
    EXPECT_EQ(bob.client->sent().size(), sent);
    EXPECT_EQ(bob.session()->getParticipants(), Lines{"alice"});
}

// The message ids 77, 78 and 79 show which start was deleted. Each start is injected into one side
// only, so the views part: Alice is connected with Carol while Bob still only watches.
TEST_F(LocationSessionTest, AStartArrivingWhileSharingIsDeletedAndItsSenderJoins) {
    // Outgoing: the starter joins and both are connected.
    aliceStarts();
    // Carol's start counts as a join: Alice goes from outgoing to connected, and the start message
    // itself is deleted by its id.
    alice.receive(loctest::startContent(), "carol", 77);
    settle();
    EXPECT_EQ(alice.client->deleted(), std::vector<int64_t>{77});
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusConnected);
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "carol"}));

    // Incoming: the starter joins the watched sharing.
    bob.receive(loctest::startContent(), "carol", 78);
    settle();
    EXPECT_EQ(bob.client->deleted(), std::vector<int64_t>{78});
    EXPECT_EQ(bob.session()->getStatus(), QVRealTimeLocationStatusIncoming);
    EXPECT_EQ(bob.session()->getParticipants(), (Lines{"alice", "carol"}));

    // Connected: the starter joins and hears the user's position at once.
    alice.device->setLocation(QVLocationCoordinate{1, 2});
    settle();
    // Counted after the fix has settled. The clock does not move again in this test, so the one
    // extra position must be the answer to Dave.
    int positions = alice.client->sentCount("QV:RL");
    alice.receive(loctest::startContent(), "dave", 79);
    settle();
    EXPECT_EQ(alice.client->deleted(), (std::vector<int64_t>{77, 79}));
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "carol", "dave"}));
    EXPECT_EQ(alice.client->sentCount("QV:RL"), positions + 1);

    // Nobody's application was shown these starts.
    EXPECT_TRUE(alice.listener->localOf<QVRealTimeLocationStartMessage>().size() == 1);
    EXPECT_TRUE(alice.listener->app().empty());
}

// A position from an unknown sender makes that sender a member first. That is why the observer
// hears both a join and a location, and why Alice answers as she does to a join.
TEST_F(LocationSessionTest, ANewMemberSeenByPositionHearsTheUsersPositionOnce) {
    bothShare();
    int positions = alice.client->sentCount("QV:RL");
    alice.receive(loctest::positionAt(10, 20), "erin");
    settle();
    EXPECT_EQ(alice.client->sentCount("QV:RL"), positions + 1);
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "bob", "erin"}));
    EXPECT_TRUE(alice.observer->has("join:erin"));
    EXPECT_TRUE(alice.observer->has("location:erin"));
    auto erin = alice.session()->getLocation("erin");
    ASSERT_TRUE(erin);
    EXPECT_EQ(erin->coordinate, (QVLocationCoordinate{10, 20}));

    // Erin is a member by now, so this position only replaces her earlier one and is reported. It
    // draws no second answer, and the count stays at positions + 1.
    alice.receive(loctest::positionAt(10.5, 20), "erin");
    settle();
    EXPECT_EQ(alice.client->sentCount("QV:RL"), positions + 1);
    EXPECT_EQ(alice.observer->count("location:erin"), 2);
    EXPECT_EQ(alice.session()->getLocation("erin")->coordinate, (QVLocationCoordinate{10.5, 20}));
}

// Counting from bothShare(), ticks fall at 5, 10, 15, 20 and 25 seconds and Erin's only position
// arrives at 5.5. At 20 seconds it is 14.5 old and she stays; at 25 it is 19.5 old, past the 15
// allowed, and she is dropped.
TEST_F(LocationSessionTest, SilentMembersAreDroppedAfterFifteenSeconds) {
    bothShare();
    // Just after a tick, so the ages at the following ticks are 4.5, 9.5,
    // 14.5 and 19.5 seconds.
    wait(kTick);
    wait(std::chrono::milliseconds(500));
    alice.receive(loctest::positionAt(10, 20), "erin");
    alice.receive(loctest::joinContent(), "frank");  // joins, never says where
    settle();
    ASSERT_EQ(alice.session()->getParticipants(), (Lines{"alice", "bob", "erin", "frank"}));
    // Brings the clock from 5.5 to 10 seconds, back in step with the ticks, so that the next waits
    // each end on one.
    wait(std::chrono::milliseconds(4500));
    wait(kTick);
    wait(kTick);
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "bob", "erin", "frank"}))
        << "14.5 seconds of silence is not yet too long";
    EXPECT_FALSE(alice.observer->has("quit:erin"));
    wait(kTick);
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "bob", "frank"}));
    EXPECT_TRUE(alice.observer->has("quit:erin"));
    EXPECT_FALSE(alice.session()->getLocation("erin"));

    // Bob keeps sending, Frank never had a position: both stay for good.
    ticks(6);
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "bob", "frank"}));
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusConnected);
}

TEST_F(LocationSessionTest, TheLastOtherMemberFallingSilentLeavesTheUserAlone) {
    bothShare();
    // Makes sure Alice holds a position of Bob's. Frank's case above shows that a member without
    // one is not dropped for silence.
    ticks(1);
    ASSERT_TRUE(alice.session()->getLocation("bob"));
    // Bob's positions stop arriving without a word from him.
    bob.client->failSends("QV:RL", 30011);
    // After three ticks Bob's last position is about 15 seconds old, right at the limit. The
    // fourth makes it 20, so the result does not hang on how the limit itself is treated.
    ticks(4);
    EXPECT_EQ(alice.session()->getParticipants(), Lines{"alice"});
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusOutgoing);
    settleReports();
    EXPECT_TRUE(alice.observer->has("quit:bob"));
}

TEST_F(LocationSessionTest, QuitsOfUnknownMembersAreStillReported) {
    bothShare();
    alice.observer->clear();
    // Ghost was never listed. The observer is still told of the quit, but members and status stay
    // as they were, so no status line follows.
    alice.receive(loctest::quitContent(), "ghost");
    settle();
    EXPECT_EQ(alice.observer->lines(), Lines{"quit:ghost"});
    EXPECT_EQ(alice.session()->getParticipants(), (Lines{"alice", "bob"}));
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusConnected);
}

TEST_F(LocationSessionTest, AWatcherKeepsPositionsQuietlyButHearsJoins) {
    aliceStarts();
    bob.observer->clear();
    // Injected into Bob only. The position is stored for getLocation() but gives no observer line,
    // so the exact list below holds just Carol's join.
    bob.receive(loctest::positionAt(5, 6), "alice");
    bob.receive(loctest::joinContent(), "carol");
    settle();
    ASSERT_TRUE(bob.session()->getLocation("alice"));
    EXPECT_EQ(bob.session()->getLocation("alice")->coordinate, (QVLocationCoordinate{5, 6}));
    EXPECT_EQ(bob.observer->lines(), Lines{"join:carol"});

    // The last one leaving ends the watched sharing.
    bob.receive(loctest::quitContent(), "alice");
    bob.receive(loctest::quitContent(), "carol");
    settle();
    EXPECT_EQ(bob.session()->stateMachine()->currentState(), bob.session()->endState());
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return bob.listener->localOf<QVRealTimeLocationEndMessage>().size() == 1; }));
}

TEST_F(LocationSessionTest, AFailedStartIsReportedLaterAndEndsTheSharing) {
    // The fake client looks up failures at the moment of sending, so this has to be set before the
    // start.
    alice.client->failSends("QV:RLStart", 30002);
    alice.session()->startRealTimeLocation();
    settle();
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusIdle);
    EXPECT_EQ(alice.session()->stateMachine()->currentState(), alice.session()->endState());
    // The session has already ended at this point, but the failure report needs the clock to move.
    // Checking before and after the 200 milliseconds shows that it comes late.
    EXPECT_FALSE(alice.observer->has("startFailed:30002"));
    wait(std::chrono::milliseconds(200));
    EXPECT_TRUE(alice.observer->has("startFailed:30002"));
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return alice.listener->localOf<QVRealTimeLocationEndMessage>().size() == 1; }));
    EXPECT_EQ(alice.session()->getParticipants(), Lines{"alice"})
        << "a failed start leaves the user listed, as before";
}

TEST_F(LocationSessionTest, AStartThatFailsAfterSomeoneJoinedLeavesTheUserWatching) {
    // Without holding, the failure would arrive in the first settle(), before anyone could join.
    // The held outcome keeps the start undecided while Bob's join makes the session connected.
    alice.client->holdOutcomes(true);
    alice.client->failSends("QV:RLStart", 30011);
    alice.session()->startRealTimeLocation();
    settle();
    // Has to be injected, because the held start never reached Bob and his own session cannot
    // join.
    alice.receive(loctest::joinContent(), "bob");
    settle();
    ASSERT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusConnected);
    alice.client->releaseHeld();
    settle();
    wait(std::chrono::milliseconds(200));
    EXPECT_TRUE(alice.observer->has("startFailed:30011"));
    EXPECT_TRUE(alice.observer->has("quit:alice"));
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusIncoming);
    // Alice is removed as if she had quit, and Bob remains. Since someone is still listed, the
    // session falls back to watching instead of ending.
    EXPECT_EQ(alice.session()->getParticipants(), Lines{"bob"});
}

TEST_F(LocationSessionTest, AFailedJoinLeavesTheUserWatching) {
    aliceStarts();
    bob.client->failSends("QV:RLJoin", 30014);
    bob.session()->joinRealTimeLocation();
    settle();
    settleReports();
    EXPECT_EQ(bob.session()->getStatus(), QVRealTimeLocationStatusIncoming);
    EXPECT_EQ(bob.session()->getParticipants(), Lines{"alice"});
    EXPECT_TRUE(bob.observer->has("join:bob"));
    EXPECT_TRUE(bob.observer->has("quit:bob"));
    // One report for beginning to watch and one for falling back after the failed join. Both
    // changes happen before the clock moves, and still each is reported.
    EXPECT_EQ(bob.observer->count("status:1"), 2);
}

TEST_F(LocationSessionTest, LocationFailuresAreReportedOnlyWhileTheUserShares) {
    aliceStarts();
    alice.device->failWithError("no satellites");
    settle();
    EXPECT_TRUE(alice.observer->has("locationFailed:no satellites"));

    // Watching, a failure is not the user's concern.
    bob.session()->locationManagerDidFailWithError(*bob.device->makeLocationManager(), "late");
    settle();
    EXPECT_FALSE(bob.observer->has("locationFailed:late"));
}

TEST_F(LocationSessionTest, TrackingWaitsForThePersonsPermission) {
    // The fix is already on the device, so a missing "location:alice" below can only be due to the
    // refused permission.
    alice.device->setAuthorizationAnswer(false);
    alice.device->setLocation(QVLocationCoordinate{30.5, 120.25});
    aliceStarts();
    wait(kTick);
    EXPECT_EQ(alice.device->authorizationStatus(), QVLocationAuthorizationStatus::Denied);
    EXPECT_FALSE(alice.observer->has("location:alice"));
    EXPECT_EQ(alice.device->updatingManagers(), 0);
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 0);

    // Allowed later in the settings: tracking begins.
    alice.device->setAuthorizationStatus(QVLocationAuthorizationStatus::AuthorizedWhenInUse);
    settle();
    EXPECT_TRUE(alice.observer->has("location:alice"));
    EXPECT_EQ(alice.device->updatingManagers(), 1);
    wait(kTick);
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 1);
}

TEST_F(LocationSessionTest, ARefreshIntervalBelowOneSecondMeansNoTicks) {
    std::vector<std::string> logged;
    std::mutex logMu;
    // The sink refers to two locals of this test and may be called from queue threads, hence the
    // mutex. It has to be taken off again before those locals go away.
    pf::setLogSink([&](const std::string& line) {
        std::lock_guard g(logMu);
        logged.push_back(line);
    });
    // The g7 session has existed since SetUp with an interval of 5 seconds. The new 0.5 must still
    // hold for the sharing started after this call.
    alice.service->configure(true, {3}, 5, 0.5, 50);
    alice.device->setLocation(QVLocationCoordinate{30.5, 120.25});
    alice.session()->startRealTimeLocation();
    settle();
    ticks(2);
    pf::setLogSink(nullptr);
    EXPECT_EQ(alice.client->sentCount("QV:RL"), 0);
    EXPECT_TRUE(alice.observer->has("location:alice")) << "tracking still runs";
    std::lock_guard g(logMu);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "error, refresh timer is not initialized!"),
              logged.end());
}

TEST_F(LocationSessionTest, EachSessionRunsItsOwnMachineWithEndUnderIdle) {
    auto session = alice.session();
    auto other = alice.session(1, "bob");
    const auto& machine = session->stateMachine();
    EXPECT_EQ(machine->name(), "qv_location_share_name");
    // A separate queue per machine keeps the state changes of one conversation from waiting on
    // another's.
    EXPECT_NE(machine->workQueue(), other->stateMachine()->workQueue());
    EXPECT_EQ(session->workQueue(), alice.service->workQueue()) << "observers share one queue";
    auto states = machine->states();
    ASSERT_EQ(states.size(), 5u);
    EXPECT_EQ(states.at("idleState"), session->idleState());
    EXPECT_EQ(states.at("endState"), session->endState());
    // The keys "incommingState" and "onGoingState" are spelled just so in the machine, the latter
    // for outGoingState(). Lookups by name depend on these exact strings.
    EXPECT_EQ(states.at("incommingState"), session->incommingState());
    EXPECT_EQ(states.at("onGoingState"), session->outGoingState());
    EXPECT_EQ(states.at("connectedState"), session->connectedState());
    // With idle as its parent, the end state can leave to idle what it does not handle itself,
    // which fits a start working from the end just as from idle.
    EXPECT_EQ(session->endState()->superState, session->idleState());
    EXPECT_EQ(session->idleState()->superState, nullptr);
    EXPECT_EQ(machine->currentState(), session->idleState());
}

TEST_F(LocationSessionTest, TheDistanceFilterIsRaisedBelowFiveMetres) {
    auto session = alice.session();
    EXPECT_EQ(session->distanceFilter(), 50);
    // A value below 5 becomes 10, not 5, while 5 itself is kept: 3 gives 10 and 5 gives 5. The
    // second read shows that asking does not change the value again.
    session->setDistanceFilter(3);
    EXPECT_EQ(session->distanceFilter(), 10);
    EXPECT_EQ(session->distanceFilter(), 10);
    session->setDistanceFilter(5);
    EXPECT_EQ(session->distanceFilter(), 5);
}

TEST_F(LocationSessionTest, MessagesWithoutASenderAreIgnored) {
    aliceStarts();
    // Built by hand because Participant::receive always fills in a sender. Type and target match
    // the g7 session, so the missing sender is the only thing that sets this join apart.
    auto anonymous = std::make_shared<QVMessage>();
    anonymous->conversationType = 3;
    anonymous->targetId = "g7";
    anonymous->content = loctest::joinContent();
    // Calls the service directly to see its answer. True means the message is taken, so a listener
    // would not pass it to the application although it changes nothing.
    EXPECT_TRUE(alice.service->onReceived(anonymous)) << "still location sharing's own";
    settle();
    EXPECT_EQ(alice.session()->getStatus(), QVRealTimeLocationStatusOutgoing);
    EXPECT_EQ(alice.session()->getParticipants(), Lines{"alice"});
}

}  // namespace
