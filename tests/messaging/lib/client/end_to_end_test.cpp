// The client facade of this process against the messaging-cloud stand-in on
// loopback, with a second user in a peer process: connecting, a refused
// token, a text each way, the local store afterwards, signing out.
//
// The engine exists once per process, so the cloud, the home folder and the
// started client are shared by every test here.
#include <cstdio>
#include <filesystem>

#include "messaging/core/net/navigation.h"
#include "messaging/lib/location/qv_real_time_location_service.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/messaging/lib/client/client_support.h"
#include "tests/support/peer_process.h"

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

constexpr char kAppKey[] = "pemo-lib";

struct Environment {
    sandbox::msgcloud::MsgCloud cloud;
    std::unique_ptr<sandbox::msgcloud::MessageTopics> topics;
    std::filesystem::path home;
    bool started = false;
};

Environment& environment() {
    static Environment* env = [] {
        auto* e = new Environment;
        e->topics = std::make_unique<sandbox::msgcloud::MessageTopics>(e->cloud);
        e->topics->AddUser("token-alice", "alice");
        e->topics->AddUser("token-bob", "bob");
        e->topics->AddUser("token-carol", "carol");
        e->home = pf::test::makeProgramFolder("pemo-lib");
        e->started = !e->home.empty() && e->cloud.Start();
        return e;
    }();
    return *env;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Environment& env = environment();
        ASSERT_TRUE(env.started);
        // The engine keeps the folders it started with: one home for the program.
        pf::test::useHome(env.home);
        ASSERT_TRUE(SetNaviAddress(env.cloud.naviUrl()));
        client.init(std::string(kAppKey));
        client.setQVConnectionStatusChangeDelegate(status);
        client.setReceiveMessageDelegate(receive, std::string("kit"));
    }

    void TearDown() override {
        peer.Stop();
        client.logout();
        client.setReceiveMessageDelegate(nullptr, {});
    }

    // Connects this process as `user`; false when it did not succeed.
    bool connectAs(const std::string& token, const std::string& user) {
        Heard<std::string> users;
        client.connectWithToken(
            token, [&](const std::string& id) { users.add(id); }, nullptr, nullptr);
        return pf::test::pumpUntil(
                   [&] { return users.size() == 1 && client.getConnectionStatus() == 0; }) &&
               users.all()[0] == user;
    }

    void startPeer(const std::string& token, const std::string& user) {
        StartLibraryPeer(peer, PEMO_LIB_PEER, environment().home, environment().cloud.naviUrl(),
                         kAppKey, token, user);
    }

    QVIMClient& client = QVIMClient::sharedQVIMClient();
    std::shared_ptr<StatusRecorder> status = std::make_shared<StatusRecorder>();
    std::shared_ptr<ReceiveRecorder> receive = std::make_shared<ReceiveRecorder>();
    PeerProcess peer;
};

TEST_F(EndToEndTest, StartingHooksUpLocationSharing) {
    auto service = QVRealTimeLocationService::sharedService();
    EXPECT_EQ(service->receiveMessageListener(), client.qvListener());
    ASSERT_NE(service->client(), nullptr);
    EXPECT_EQ(service->client()->currentUserId(), std::nullopt);
    ASSERT_TRUE(connectAs("token-alice", "alice"));
    EXPECT_EQ(service->client()->currentUserId(), "alice");
}

TEST_F(EndToEndTest, ConnectsWithATokenAndSignsOut) {
    ASSERT_TRUE(connectAs("token-alice", "alice"));
    EXPECT_THAT(status->heard.all(), ElementsAre(10, 10, 0));
    ASSERT_NE(client.currentUserInfo(), nullptr);
    EXPECT_EQ(client.currentUserInfo()->userId, "alice");
    EXPECT_EQ(client.currentToken(), "token-alice");

    client.disconnect();
    EXPECT_EQ(client.getConnectionStatus(), 12);
    EXPECT_EQ(client.currentUserInfo(), nullptr);

    // A new connect leaves the signed-out state; so does a log-out's.
    ASSERT_TRUE(connectAs("token-alice", "alice"));
    client.logout();
    EXPECT_EQ(client.getConnectionStatus(), 12);
    EXPECT_EQ(client.currentToken(), std::nullopt);
}

TEST_F(EndToEndTest, ARefusedTokenIsReported) {
    std::atomic<int> incorrect{0};
    Heard<int32_t> errors;
    client.connectWithToken(
        std::string("token-nobody"), nullptr, [&](int32_t code) { errors.add(code); },
        [&] { ++incorrect; });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return incorrect == 1; }));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return client.getConnectionStatus() == 11; }));
    EXPECT_EQ(errors.size(), 0u);
    EXPECT_EQ(client.currentToken(), std::nullopt);

    // Without a token-incorrect callback the delegate hears of it.
    status->heard.clear();
    client.connectWithToken(std::string("token-nobody-2"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return status->heard.size() == 3 && client.getConnectionStatus() == 11; }));
    EXPECT_THAT(status->heard.all(), ElementsAre(10, 10, 31004));
}

TEST_F(EndToEndTest, TextsTravelBothWaysAndStayInTheLocalStore) {
    startPeer("token-bob", "bob");
    ASSERT_TRUE(connectAs("token-alice", "alice"));

    // Alice to Bob.
    Heard<int64_t> sent;
    auto message = client.sendMessage(
        1, "bob", QVTextMessage::messageWithContent("hello bob"), std::nullopt,
        [&](int64_t id) { sent.add(id); }, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_GT(message->messageId, 0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent.all()[0], message->messageId);
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_EQ(line, "recv 0 alice QV:TxtMsg hello bob");

    // Bob to Alice: the receive delegate hears of it.
    peer.Send("send alice hi alice");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return receive->heard.size() == 1; }));
    auto received = receive->heard.all()[0];
    EXPECT_EQ(std::any_cast<std::string>(received.object), "kit");
    EXPECT_EQ(received.message->senderUserId, "bob");
    EXPECT_EQ(received.message->targetId, "bob");
    EXPECT_EQ(received.message->messageDirection, QVMessageDirection_RECEIVE);
    auto text = std::dynamic_pointer_cast<QVTextMessage>(received.message->content);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->content, "hi alice");

    // The conversation and its history, read through the facade.
    auto conversations = client.getConversationList({1, 2, 3});
    ASSERT_TRUE(conversations.has_value());
    std::vector<std::string> targets;
    for (const auto& c : *conversations) targets.push_back(c->targetId.value_or(""));
    EXPECT_THAT(targets, Contains("bob"));
    EXPECT_EQ(client.getUnreadCount(1, "bob"), 1);

    auto history = client.getLatestMessages(1, "bob", 10);
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->size(), 2u);
    auto newest = std::dynamic_pointer_cast<QVTextMessage>((*history)[0]->content);
    auto oldest = std::dynamic_pointer_cast<QVTextMessage>((*history)[1]->content);
    ASSERT_TRUE(newest && oldest);
    EXPECT_EQ(newest->content, "hi alice");
    EXPECT_EQ(oldest->content, "hello bob");
    EXPECT_EQ((*history)[1]->messageId, message->messageId);
    EXPECT_EQ((*history)[1]->sentStatus, 30u);
    // Reading from the newest marked the conversation read.
    EXPECT_EQ(client.getUnreadCount(1, "bob"), 0);

    EXPECT_TRUE(client.saveTextMessageDraft(1, "bob", std::string("see you")));
    EXPECT_EQ(client.getTextMessageDraft(1, "bob"), "see you");
    EXPECT_TRUE(client.clearMessages(1, "bob"));
    EXPECT_EQ(client.getLatestMessages(1, "bob", 10)->size(), 0u);
}

TEST_F(EndToEndTest, ASendWhileSignedOutFails) {
    ASSERT_TRUE(connectAs("token-carol", "carol"));
    EXPECT_EQ(client.getTotalUnreadCount(), 0);
    client.logout();
    EXPECT_EQ(client.getConnectionStatus(), 12);
    Heard<int32_t> errors;
    Heard<int64_t> sent;
    client.sendMessage(
        1, "bob", QVTextMessage::messageWithContent("offline"), std::nullopt,
        [&](int64_t id) { sent.add(id); }, [&](int32_t code, int64_t) { errors.add(code); });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() + sent.size() == 1; }));
    EXPECT_EQ(sent.size(), 0u);
}

// A text pushed before the first sync after connecting, then cleared by its
// reader, is not brought back by the sync of the next connection. After the
// reconnect the cloud only notifies, so the later text comes by a pull that
// starts where the sync time stood: once it is in, so is anything pulled again.
TEST_F(EndToEndTest, AReceivedTextArrivesOnceAcrossAReconnect) {
    auto& topics = *environment().topics;
    struct PushAgain {
        ~PushAgain() { topics.SetDelivery(sandbox::msgcloud::MessageTopics::Delivery::Push); }
        sandbox::msgcloud::MessageTopics& topics;
    } pushAgain{topics};
    auto heard = [&](const std::string& words) {
        int n = 0;
        for (const auto& r : receive->heard.all()) {
            auto text = std::dynamic_pointer_cast<QVTextMessage>(r.message->content);
            n += text && text->content == words;
        }
        return n;
    };
    ASSERT_TRUE(connectAs("token-alice", "alice"));
    topics.Inject("bob", "alice", 1, "QV:TxtMsg", R"({"content":"only once"})");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard("only once") == 1; }));
    EXPECT_TRUE(client.clearMessages(1, "bob"));
    client.logout();

    topics.SetDelivery(sandbox::msgcloud::MessageTopics::Delivery::Notify);
    ASSERT_TRUE(connectAs("token-alice", "alice"));
    topics.Inject("bob", "alice", 1, "QV:TxtMsg", R"({"content":"after the reconnect"})");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard("after the reconnect") == 1; }));
    EXPECT_EQ(heard("only once"), 1);
    auto history = client.getLatestMessages(1, "bob", 10);
    ASSERT_TRUE(history.has_value());
    std::vector<std::string> texts;
    for (const auto& m : *history) {
        auto text = std::dynamic_pointer_cast<QVTextMessage>(m->content);
        texts.push_back(text ? text->content.value_or("") : "?");
    }
    // Other tests' texts may be there too.
    EXPECT_THAT(texts, Contains("after the reconnect"));
    EXPECT_THAT(texts, ::testing::Not(Contains("only once")));
}

}  // namespace
