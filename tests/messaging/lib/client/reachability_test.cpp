// The scripted network monitor of the platform, as the client facade uses it.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/reachability.h"

namespace {

class ReachabilityTest : public ::testing::Test {
  protected:
    void TearDown() override {
        pf::Reachability::setNetworkStatus(pf::ReachableViaWiFi);
        pf::drainMainQueue();
    }
};

TEST_F(ReachabilityTest, NotifyingMonitorsPostEachChangeOnTheMainQueue) {
    auto started = pf::Reachability::reachabilityForInternetConnection();
    auto silent = pf::Reachability::reachabilityForInternetConnection();
    auto stopped = pf::Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(started->currentReachabilityStatus(), pf::ReachableViaWiFi);
    EXPECT_TRUE(started->startNotifier());
    EXPECT_TRUE(started->startNotifier());  // twice is once
    stopped->startNotifier();
    stopped->stopNotifier();

    // Other monitors of the program may post as well; only these three count.
    const std::vector<const void*> ours = {started.get(), silent.get(), stopped.get()};
    std::vector<std::pair<const void*, int>> posts;
    pf::ScopedObserver observer(
        pf::NotificationCenter::defaultCenter(),
        pf::NotificationCenter::defaultCenter().addObserver(
            pf::kReachabilityChangedNotification, nullptr, [&](const pf::Notification& n) {
                if (std::find(ours.begin(), ours.end(), n.sender) == ours.end()) return;
                auto* monitor = n.objectAs<pf::ReachabilityPtr>();
                posts.emplace_back(n.sender,
                                   monitor ? (*monitor)->currentReachabilityStatus() : -1);
            }));

    pf::Reachability::setNetworkStatus(pf::ReachableViaWWANNeedsConnection);
    EXPECT_TRUE(posts.empty());  // not on the caller's thread
    pf::drainMainQueue();
    pf::Reachability::setNetworkStatus(pf::ReachableViaWWANNeedsConnection);  // no change
    pf::drainMainQueue();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].first, started.get());
    EXPECT_EQ(posts[0].second, pf::ReachableViaWWANNeedsConnection);
    EXPECT_EQ(silent->currentReachabilityStatus(), pf::ReachableViaWWANNeedsConnection);

    // A change already queued still arrives; a monitor that went away posts no more.
    pf::Reachability::setNetworkStatus(pf::NotReachable);
    started.reset();
    pf::drainMainQueue();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].first, ours[0]);
    EXPECT_EQ(posts.size(), 2u);
    pf::Reachability::setNetworkStatus(pf::ReachableViaWiFi);
    pf::drainMainQueue();
    EXPECT_EQ(posts.size(), 2u);
}

}  // namespace
