// The client facade of this process against the messaging-cloud stand-in on
// loopback, with a second user in a peer process: connecting, a refused
// token, a text each way, the local store afterwards, signing out.
#include <algorithm>

#include "messaging/lib/location/qv_real_time_location_service.h"
#include "tests/messaging/lib/client/cloud_environment.h"

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

using EndToEndTest = cloudtest::CloudTest;

TEST_F(EndToEndTest, StartingHooksUpLocationSharing) {
    auto service = QVRealTimeLocationService::sharedService();
    EXPECT_EQ(service->receiveMessageListener(), client.qvListener());
    ASSERT_NE(service->client(), nullptr);
    EXPECT_EQ(service->client()->currentUserId(), std::nullopt);
    ASSERT_TRUE(connectAs(alice));
    EXPECT_EQ(service->client()->currentUserId(), alice);
}

TEST_F(EndToEndTest, ConnectsWithATokenAndSignsOut) {
    ASSERT_TRUE(connectAs(alice));
    EXPECT_THAT(status->heard.all(), ElementsAre(10, 10, 0));
    ASSERT_NE(client.currentUserInfo(), nullptr);
    EXPECT_EQ(client.currentUserInfo()->userId, alice);
    EXPECT_EQ(client.currentToken(), token(alice));

    client.disconnect();
    EXPECT_EQ(client.getConnectionStatus(), 12);
    EXPECT_EQ(client.currentUserInfo(), nullptr);

    // A new connect leaves the signed-out state; so does a log-out's.
    ASSERT_TRUE(connectAs(alice));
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
    startPeer(bob);
    ASSERT_TRUE(connectAs(alice));

    // Alice to Bob.
    Heard<int64_t> sent;
    auto message = client.sendMessage(
        1, bob, QVTextMessage::messageWithContent("hello bob"), std::nullopt,
        [&](int64_t id) { sent.add(id); }, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_GT(message->messageId, 0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sent.all()[0], message->messageId);
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_EQ(line, "recv 0 " + alice + " QV:TxtMsg hello bob");

    // Bob to Alice: the receive delegate hears of it.
    peer.Send("send " + alice + " hi alice");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return receive->heard.size() == 1; }));
    auto received = receive->heard.all()[0];
    EXPECT_EQ(std::any_cast<std::string>(received.object), "kit");
    EXPECT_EQ(received.message->senderUserId, bob);
    EXPECT_EQ(received.message->targetId, bob);
    EXPECT_EQ(received.message->messageDirection, QVMessageDirection_RECEIVE);
    auto text = std::dynamic_pointer_cast<QVTextMessage>(received.message->content);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->content, "hi alice");

    // The conversation and its history, read through the facade.
    auto conversations = client.getConversationList({1, 2, 3});
    ASSERT_TRUE(conversations.has_value());
    std::vector<std::string> targets;
    for (const auto& c : *conversations) targets.push_back(c->targetId.value_or(""));
    EXPECT_THAT(targets, Contains(bob));
    EXPECT_EQ(client.getUnreadCount(1, bob), 1);

    auto history = client.getLatestMessages(1, bob, 10);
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
    EXPECT_EQ(client.getUnreadCount(1, bob), 0);

    EXPECT_TRUE(client.saveTextMessageDraft(1, bob, std::string("see you")));
    EXPECT_EQ(client.getTextMessageDraft(1, bob), "see you");
    EXPECT_TRUE(client.clearMessages(1, bob));
    EXPECT_EQ(client.getLatestMessages(1, bob, 10)->size(), 0u);
}

TEST_F(EndToEndTest, ATextNestedPastTheBoundArrivesAsUnknownContent) {
    startPeer(bob);
    ASSERT_TRUE(connectAs(alice));
    // 100,000 objects: deep enough to end any process that walks it.
    peer.Send("deep " + alice + " 100000");
    std::string line;
    ASSERT_TRUE(peer.Take("sent", line));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return receive->heard.size() == 1; }));
    auto received = receive->heard.all()[0].message;
    EXPECT_EQ(received->senderUserId, bob);
    EXPECT_EQ(received->objectName, "QV:TxtMsg");
    auto unknown = std::dynamic_pointer_cast<QVUnknownMessage>(received->content);
    ASSERT_NE(unknown, nullptr);
    ASSERT_TRUE(unknown->rawJSONData.has_value());
    EXPECT_EQ(unknown->rawJSONData->size(), 600027u);
    EXPECT_EQ(unknown->senderUserInfo, nullptr);

    // Read back from the store and in the conversation list, the same.
    auto history = client.getLatestMessages(1, bob, 10);
    ASSERT_TRUE(history.has_value());
    EXPECT_TRUE(std::any_of(history->begin(), history->end(), [](const QVMessagePtr& m) {
        return std::dynamic_pointer_cast<QVUnknownMessage>(m->content) != nullptr;
    }));
    auto conversations = client.getConversationList({1});
    ASSERT_TRUE(conversations.has_value());

    // The receiver lives on: an ordinary text still arrives.
    peer.Send("send " + alice + " still here");
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto heard = receive->heard.all();
        auto text = std::dynamic_pointer_cast<QVTextMessage>(heard.back().message->content);
        return text && text->content == "still here";
    }));
    EXPECT_TRUE(client.clearMessages(1, bob));
}

// The cloud keeps and delivers a text and another one twice; their
// acknowledgements are lost in a cut. None is told failed: each goes again by
// itself on the next connection, where the cloud knows it, and is told sent;
// bob has each as often as it was sent.
TEST_F(EndToEndTest, TextsWhoseAcknowledgementsWereLostInACutGoAgainAndArriveOnce) {
    startPeer(bob);
    ASSERT_TRUE(connectAs(alice));
    auto& cloud = cloudtest::environment().cloud;

    cloud.SetHoldAnswers(true);
    Heard<int32_t> errors;
    Heard<int64_t> sent;
    auto success = [&](int64_t id) { sent.add(id); };
    auto failure = [&](int32_t code, int64_t) { errors.add(code); };
    auto send = [&](const std::string& text) {
        client.sendMessage(1, bob, QVTextMessage::messageWithContent(text), std::nullopt, success,
                           failure);
    };
    send("only once");
    send("twice");
    send("twice");
    ASSERT_TRUE(peer.WaitCount("recv 0 " + alice + " QV:TxtMsg only once", 1));
    ASSERT_TRUE(peer.WaitCount("recv 0 " + alice + " QV:TxtMsg twice", 2));
    const int cut = cloud.ConnectionsOf(alice).back();
    cloud.DropConnection();  // alice's, the newest
    cloud.SetHoldAnswers(false);
    cloud.ReleaseAnswers();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 3; }, std::chrono::seconds(30),
                                    "every send told sent"));
    EXPECT_EQ(errors.size(), 0u);
    auto open = cloud.ConnectionsOf(alice);
    EXPECT_TRUE(!open.empty() && open.back() > cut) << "told on the next connection";
    // Stored as sent.
    auto rows = client.getLatestMessages(1, bob, 10);
    ASSERT_TRUE(rows.has_value());
    ASSERT_FALSE(rows->empty());
    for (const auto& row : *rows) EXPECT_EQ(row->sentStatus, 30u);

    send("and then this");
    ASSERT_TRUE(peer.WaitCount("recv 0 " + alice + " QV:TxtMsg and then this", 1));
    EXPECT_EQ(peer.Lines("recv 0 " + alice + " QV:TxtMsg only once").size(), 1u);
    EXPECT_EQ(peer.Lines("recv 0 " + alice + " QV:TxtMsg twice").size(), 2u);
    EXPECT_EQ(errors.size(), 0u);

    // The same text sent again while the first one's connection lives is a new message.
    send("and then this");
    ASSERT_TRUE(peer.WaitCount("recv 0 " + alice + " QV:TxtMsg and then this", 2));
    // Its answer may come after the peer has the text; the callbacks write here.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 5; }));
    EXPECT_TRUE(client.clearMessages(1, bob));
}

TEST_F(EndToEndTest, ASendWhileSignedOutFails) {
    ASSERT_TRUE(connectAs(carol));
    EXPECT_EQ(client.getTotalUnreadCount(), 0);
    client.logout();
    EXPECT_EQ(client.getConnectionStatus(), 12);
    Heard<int32_t> errors;
    Heard<int64_t> sent;
    client.sendMessage(
        1, bob, QVTextMessage::messageWithContent("offline"), std::nullopt,
        [&](int64_t id) { sent.add(id); }, [&](int32_t code, int64_t) { errors.add(code); });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return errors.size() + sent.size() == 1; }));
    EXPECT_EQ(sent.size(), 0u);
}

// A text pushed before the first sync after connecting, then cleared by its
// reader, is not brought back by the sync of the next connection. After the
// reconnect the cloud only notifies, so the later text comes by a pull that
// starts where the sync time stood: once it is in, so is anything pulled again.
TEST_F(EndToEndTest, AReceivedTextArrivesOnceAcrossAReconnect) {
    auto& topics = *cloudtest::environment().topics;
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
    ASSERT_TRUE(connectAs(alice));
    topics.Inject(bob, alice, 1, "QV:TxtMsg", R"({"content":"only once"})");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard("only once") == 1; }));
    EXPECT_TRUE(client.clearMessages(1, bob));
    client.logout();

    topics.SetDelivery(sandbox::msgcloud::MessageTopics::Delivery::Notify);
    ASSERT_TRUE(connectAs(alice));
    topics.Inject(bob, alice, 1, "QV:TxtMsg", R"({"content":"after the reconnect"})");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard("after the reconnect") == 1; }));
    EXPECT_EQ(heard("only once"), 1);
    auto history = client.getLatestMessages(1, bob, 10);
    ASSERT_TRUE(history.has_value());
    std::vector<std::string> texts;
    for (const auto& m : *history) {
        auto text = std::dynamic_pointer_cast<QVTextMessage>(m->content);
        texts.push_back(text ? text->content.value_or("") : "?");
    }
    EXPECT_THAT(texts, ElementsAre("after the reconnect"));
}

}  // namespace
