#pragma once
// The shared communications-cloud client signed in to a stand-in of the
// service started for each test on loopback; what the client told its
// delegate is in events_.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/remote/comm_cloud.h"
#include "sandbox/commcloud/commcloud.h"
#include "tests/support/comm_cloud_events.h"

namespace pf::test {

class CommCloudServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client().reset();
        ASSERT_TRUE(cloud_.start());
        client().setServiceAddress(cloud_.hostPort());
        client().setDelegate(events_);
    }
    void TearDown() override {
        client().reset();
        client().setServiceAddress(std::nullopt);
        cloud_.stop();
    }
    static pf::CommCloudClient& client() { return pf::CommCloudClient::sharedDevice(); }
    static pf::CommCloudLoginInfo info(std::string user = "13800138000") {
        return {std::move(user), std::string(32, 'a'), std::string(32, 'b'), 1, 1};
    }
    void signIn() {
        client().login(info(), events_->answer());
        ASSERT_THAT(events_->waitFor(4), ::testing::ElementsAre("state 1 0", "answer 200",
                                                                "state 0 200", "connected 200"));
        ASSERT_TRUE(cloud_.waitForSignedIn(1));
    }

    sandbox::commcloud::CommCloud cloud_;
    std::shared_ptr<CommCloudEvents> events_ = std::make_shared<CommCloudEvents>();
};

}  // namespace pf::test
