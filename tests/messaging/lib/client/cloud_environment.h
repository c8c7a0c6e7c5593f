#pragma once
// The one messaging-cloud stand-in (with all its topics) that the library's
// end-to-end tests of this program share, and their fixture: the engine
// exists once per process, so the cloud, the home folder and the started
// client are shared by every such test.
#include <cstdlib>
#include <memory>
#include <string>

#include "sandbox/msgcloud/account_topics.h"
#include "sandbox/msgcloud/file_topics.h"
#include "sandbox/msgcloud/group_topics.h"
#include "sandbox/msgcloud/message_topics.h"
#include "tests/messaging/cloud_stand_in.h"
#include "tests/messaging/lib/client/client_support.h"
#include "tests/support/peer_process.h"

namespace cloudtest {

inline constexpr char kAppKey[] = "pemo-lib";

// How many times the slow-link cases shorten the library's deadlines and
// their links' waits (PEMO_SLOW_LINK_SCALE; 1 runs them at full length).
inline int Scale() {
    const char* text = std::getenv("PEMO_SLOW_LINK_SCALE");
    const int scale = text != nullptr ? std::atoi(text) : 16;
    return scale > 0 ? scale : 16;
}

struct Environment : CloudStandIn {
    std::unique_ptr<sandbox::msgcloud::MessageTopics> topics;
    std::unique_ptr<sandbox::msgcloud::GroupTopics> groups;
    std::unique_ptr<sandbox::msgcloud::AccountTopics> accounts;
    std::unique_ptr<sandbox::msgcloud::FileTopics> files;
};

inline Environment& environment() {
    static Environment* env = [] {
        auto* e = new Environment;
        e->topics = std::make_unique<sandbox::msgcloud::MessageTopics>(e->cloud);
        e->groups = std::make_unique<sandbox::msgcloud::GroupTopics>(e->cloud);
        e->accounts = std::make_unique<sandbox::msgcloud::AccountTopics>(e->cloud);
        e->files = std::make_unique<sandbox::msgcloud::FileTopics>(e->cloud, e->objects);
        auto* groups = e->groups.get();
        e->topics->SetRoomMembers(
            [groups](const std::string& room) { return groups->MembersOfRoom(room); });
        // Location sharing refreshes every second, so a peer's position
        // comes soon.
        e->cloud.SetLocationJson(R"({"configure":1,"conversationTypes":[1,2,3],"maxParticipant":5,)"
                                 R"("refreshInterval":1,"distanceFilter":50})");
        e->start("pemo-lib");
        return e;
    }();
    return *env;
}

class CloudTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(environment().use());
        client.init(std::string(kAppKey));
        client.setQVConnectionStatusChangeDelegate(status);
        client.setReceiveMessageDelegate(receive, std::string("kit"));
    }

    void TearDown() override {
        peer.Stop();
        client.logout();
        client.setReceiveMessageDelegate(nullptr, {});
    }

    static std::string token(const std::string& user) { return CloudStandIn::token(user); }

    // Connects this process as `user`; false when it did not succeed.
    bool connectAs(const std::string& user) {
        Heard<std::string> users;
        client.connectWithToken(
            token(user), [&](const std::string& id) { users.add(id); }, nullptr, nullptr);
        // A loaded machine may take many seconds; the bound only ends a failure.
        return pf::test::pumpUntil(
                   [&] { return users.size() == 1 && client.getConnectionStatus() == 0; },
                   std::chrono::seconds(60), "the connect's answer") &&
               users.all()[0] == user;
    }

    void startPeer(const std::string& user) {
        StartLibraryPeer(peer, PEMO_LIB_PEER, environment().home, environment().cloud.naviUrl(),
                         kAppKey, token(user), user);
    }

    QVIMClient& client = QVIMClient::sharedQVIMClient();
    std::shared_ptr<StatusRecorder> status = std::make_shared<StatusRecorder>();
    std::shared_ptr<ReceiveRecorder> receive = std::make_shared<ReceiveRecorder>();
    PeerProcess peer;
    // This test's own users.
    const std::string alice = environment().user("alice"), bob = environment().user("bob"),
                      carol = environment().user("carol"), dave = environment().user("dave");
};

}  // namespace cloudtest
