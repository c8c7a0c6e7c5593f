// Real-time location sharing between this process's client and a peer
// process's through the real engines and the messaging-cloud stand-in:
// start, join, positions each way, quit, and a member who falls silent.
#include <sstream>

#include "messaging/lib/location/qv_location_manager.h"
#include "messaging/lib/location/qv_real_time_location.h"
#include "messaging/lib/location/qv_real_time_location_service.h"
#include "platform/foundation/clock.h"
#include "tests/messaging/lib/client/cloud_environment.h"
#include "tests/messaging/lib/location/location_sharing_harness.h"

namespace {

using loctest::RecordingObserver;

class LocationEndToEndTest : public cloudtest::CloudTest {
  protected:
    void TearDown() override {
        if (proxy) proxy->quitRealTimeLocation();
        CloudTest::TearDown();
    }

    // Takes peer lines until one equal to `line`; false when none came.
    bool PeerSays(const std::string& line) {
        std::string got;
        while (peer.Take("loc_", got)) {
            heardByPeer.push_back(got);
            if (got == line) return true;
        }
        ADD_FAILURE() << "the peer never said \"" << line << "\"; it said:\n" << Lines(heardByPeer);
        return false;
    }
    bool WeHear(const std::string& line) {
        return pf::test::pumpUntil([&] { return observer->has(line); }, std::chrono::seconds(10),
                                   "\"" + line + "\"");
    }
    // Moves virtual time on in small steps until the observer heard `line`.
    bool HearWhileAdvancing(pf::VirtualClock& clock, const std::string& line) {
        for (int step = 0; step < 100; ++step) {
            pf::test::advanceAndDrain(clock, std::chrono::milliseconds(100));
            if (pf::runMainLoopUntil([&] { return observer->has(line); },
                                     std::chrono::milliseconds(50))) {
                return true;
            }
        }
        ADD_FAILURE() << "never heard \"" << line << "\"";
        return false;
    }
    static std::string Lines(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& l : lines) out += "  " + l + "\n";
        return out;
    }

    std::shared_ptr<QVRealTimeLocationProxy> proxy;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::vector<std::string> heardByPeer;
};

TEST_F(LocationEndToEndTest, StartJoinPositionsQuitAndSilence) {
    startPeer(bob);
    ASSERT_TRUE(connectAs(alice));
    // The cloud's navigation answer switched sharing on.
    auto service = QVRealTimeLocationService::sharedService();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return service->configured(); }));

    Heard<int> errors;
    QVRealTimeLocationManager::sharedManager().getRealTimeLocationProxy(
        1, bob, [&](std::shared_ptr<QVRealTimeLocationProxy> p) { proxy = std::move(p); },
        [&](int code) { errors.add(code); });
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(errors.size(), 0u);
    proxy->addRealTimeLocationObserver(observer);
    // A conversation type the cloud does not allow.
    QVRealTimeLocationManager::sharedManager().getRealTimeLocationProxy(
        4, "room", [&](std::shared_ptr<QVRealTimeLocationProxy>) { errors.add(-1); },
        [&](int code) { errors.add(code); });
    EXPECT_EQ(errors.all(), std::vector<int>{1});

    peer.Send("loc 1 " + alice);
    ASSERT_TRUE(PeerSays("loc_ready"));
    peer.Send("loc_at 31.2 121.5");
    auto device = QVScriptedLocationDevice::shared();
    device->setAuthorizationStatus(QVLocationAuthorizationStatus::AuthorizedWhenInUse);
    device->setLocation(QVLocationCoordinate{30.5, 114.3});

    // Alice starts: she shares alone; Bob's session hears of her.
    proxy->startRealTimeLocation();
    ASSERT_TRUE(WeHear("status:2"));
    ASSERT_TRUE(PeerSays("loc_joined " + alice));
    ASSERT_TRUE(PeerSays("loc_status 1"));
    EXPECT_EQ(proxy->getParticipants(), std::vector<std::string>{alice});

    // Bob joins: both share; Alice's position goes to Bob at once, Bob's
    // comes with his next refresh.
    peer.Send("loc_join");
    ASSERT_TRUE(WeHear("join:" + bob));
    ASSERT_TRUE(WeHear("status:3"));
    ASSERT_TRUE(PeerSays("loc_location " + alice + " 30.5 114.3"));
    ASSERT_TRUE(WeHear("location:" + bob));
    auto bobAt = proxy->getLocation(bob);
    ASSERT_TRUE(bobAt.has_value());
    EXPECT_EQ(bobAt->coordinate, (QVLocationCoordinate{31.2, 121.5}));
    EXPECT_EQ(proxy->getParticipants(), (std::vector<std::string>{alice, bob}));

    // Bob quits: Alice shares alone again.
    peer.Send("loc_quit");
    ASSERT_TRUE(WeHear("quit:" + bob));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return proxy->getStatus() == 2; }));
    ASSERT_TRUE(PeerSays("loc_status 1"));

    // Bob joins again, sends his position and then falls silent (his program
    // ends without a word): after 15 seconds without news Alice's next
    // refresh drops him.
    peer.Send("loc_join");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return observer->count("join:" + bob) == 2; }));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return observer->count("location:" + bob) >= 2; }));
    ASSERT_EQ(proxy->getStatus(), 3);
    peer.Stop();
    observer->clear();
    {
        // A refresh after more than 15 seconds without news from Bob.
        pf::VirtualClock clock;
        for (int second = 0; second < 17; ++second) {
            pf::test::advanceAndDrain(clock, std::chrono::seconds(1));
        }
        EXPECT_TRUE(WeHear("quit:" + bob));
        EXPECT_EQ(proxy->getParticipants(), std::vector<std::string>{alice});
        // Status reports reach observers half a second late.
        EXPECT_TRUE(HearWhileAdvancing(clock, "status:2"));

        // Alice quits: the sharing ends.
        proxy->quitRealTimeLocation();
        ASSERT_TRUE(pf::test::pumpUntil([&] { return proxy->getStatus() == 0; }));
        EXPECT_TRUE(HearWhileAdvancing(clock, "status:0"));
    }
    // Its end is kept in the conversation.
    auto kept = client.getLatestMessages(1, bob, 20);
    ASSERT_TRUE(kept.has_value());
    std::vector<std::string> names;
    for (const auto& m : *kept) names.push_back(m->objectName.value_or("-"));
    EXPECT_THAT(names, ::testing::Contains("QV:RLEnd"));
    proxy.reset();
}

}  // namespace
