// The application's delegate of the communications-cloud client, with the
// client signed in to the service's stand-in.
#include <gmock/gmock.h>

#include <mutex>

#include "app/comm/ld_device_delegate_helper.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/remote/comm_cloud.h"
#include "tests/support/comm_cloud_service.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::ElementsAre;

// The application's delegate of the client.
class DeviceDelegateHelperTest : public pf::test::CommCloudServiceTest {
  protected:
    // Installs the shared helper as the client's delegate and records the code of each connection
    // notification, so tests can compare what was posted and in which order.
    void SetUp() override {
        CommCloudServiceTest::SetUp();
        client().setDelegate(LDDeviceDelegateHelper::sharedInstance());
        observer_ = pf::NotificationCenter::defaultCenter().addObserver(
            kLDConnectedNotification, nullptr, [this](const pf::Notification& n) {
                // A notification with no error object, or with an empty pointer in it, is recorded
                // as -1. It then spoils the expected list instead of going unnoticed.
                auto* e = n.objectAs<std::shared_ptr<pf::CommCloudError>>();
                std::lock_guard g(mu_);
                codes_.push_back(e && *e ? (*e)->code : -1);
            });
    }
    void TearDown() override {
        // The observer's lambda captures this, so it has to be removed before the fixture is
        // destroyed.
        pf::NotificationCenter::defaultCenter().removeObserver(observer_);
        CommCloudServiceTest::TearDown();
    }
    // Returns a copy made under the lock, so a matcher can walk it while new codes arrive.
    std::vector<int> codes() {
        std::lock_guard g(mu_);
        return codes_;
    }
    std::mutex mu_;
    std::vector<int> codes_;
    pf::ObserverToken observer_;
};

TEST_F(DeviceDelegateHelperTest, EachConnectionStatePostsOneNotification) {
    auto helper = LDDeviceDelegateHelper::sharedInstance();
    EXPECT_EQ(helper, LDDeviceDelegateHelper::sharedInstance());
    helper->onConnectionStateChanged(0, {});
    helper->onConnectionStateChanged(1, {});
    helper->onConnectionStateChanged(2, {171503, "lost"});
    helper->onConnectionStateChanged(3, {});
    // State 0 gives 200, state 1 gives 100, and state 2 passes on the error's own code, 171503.
    // State 3 adds no entry.
    EXPECT_THAT(codes(), ElementsAre(200, 100, 171503));
}

TEST_F(DeviceDelegateHelperTest, AnEndedCallIsReleasedAndOthersAreNot) {
    client().login(info(), nullptr);
    ASSERT_TRUE(cloud_.waitForSignedIn(1));
    // The service seeing the sign-in does not mean both notifications have been delivered, so the
    // test pumps until two codes are in.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return codes().size() == 2; }));
    EXPECT_THAT(codes(), ElementsAre(100, 200));

    // One call for each status, with the status in its id, so the released id tells which status
    // caused the release: only "call-2" is expected.
    for (int status : {0, 1, 2}) {
        cloud_.pushEvent({{"event", "callEvent"},
                          {"callId", "call-" + std::to_string(status)},
                          {"status", status}});
    }
    ASSERT_TRUE(cloud_.waitForReleases(1));
    // A later marker release shows nothing else was released before it.
    client().releaseCall("marker");
    ASSERT_TRUE(cloud_.waitForReleases(2));
    EXPECT_THAT(cloud_.releasedCalls(), ElementsAre("call-2", "marker"));
}

TEST_F(DeviceDelegateHelperTest, IncomingCallsAreOnlyLoggedByType) {
    std::vector<std::string> lines;
    std::mutex mu;
    pf::setLogSink([&](const std::string& l) {
        std::lock_guard g(mu);
        lines.push_back(l);
    });
    auto helper = LDDeviceDelegateHelper::sharedInstance();
    helper->onIncomingCall("c", "a", "p", "n", 1);
    helper->onIncomingCall("c", "a", "p", "n", 0);
    helper->onIncomingCall("c", "a", "p", "n", 5);
    // The sink refers to the local lines and mu, so it is taken out before they go out of scope.
    // After that, lines is read without the lock.
    pf::setLogSink(nullptr);
    // Type 1 logs the video line and type 0 the audio line. Type 5 logs nothing, so two lines come
    // from three calls.
    EXPECT_THAT(lines,
                ElementsAre("网络音频呼叫,调起视频呼叫的界面", "网络音频呼叫,调起音频呼叫的界面"));
    EXPECT_TRUE(codes().empty());
}

}  // namespace
