// A receiver that was away while far more waited than one answer carries:
// the engine of this process pulls it all through the cloud stand-in on its
// one connection.
#include <nlohmann/json.hpp>

#include "tests/messaging/lib/client/cloud_environment.h"

namespace {

using BacklogEndToEndTest = cloudtest::CloudTest;

TEST_F(BacklogEndToEndTest, TwoHundredLargeTextsWaitingArriveOnceEachInOrderOnOneConnection) {
    auto& env = cloudtest::environment();
    const std::string receiver = env.user("backlog-receiver");
    const std::string sender = env.user("backlog-sender");
    const int messages = 200;
    const size_t length = 128 * 1024;
    std::vector<std::string> texts;
    for (int i = 0; i < messages; ++i) {
        std::string text = "backlog " + std::to_string(i) + " ";
        text.resize(length, static_cast<char>('a' + i % 26));
        texts.push_back(text);
        env.topics->Inject(sender, receiver, 1, "QV:TxtMsg",
                           nlohmann::json{{"content", text}}.dump());
    }
    const auto connectsOf = [&] {
        size_t connects = 0;
        for (const auto& packet : env.cloud.received()) {
            connects += packet.type == Vessiq::QVTP_CONNECT && packet.userId == receiver;
        }
        return connects;
    };

    ASSERT_TRUE(connectAs(receiver));
    const auto fromSender = [&] {
        std::vector<QVMessagePtr> heard;
        for (const auto& h : receive->heard.all()) {
            if (h.message->senderUserId == sender) heard.push_back(h.message);
        }
        return heard;
    };
    // 25 MB to decode and store, which a loaded machine under the
    // sanitizers takes minutes over: what is bounded is a pause in arrival,
    // not the whole.
    size_t arrived = 0;
    auto lastArrival = std::chrono::steady_clock::now();
    constexpr auto kLongestPause = std::chrono::seconds(120);
    pf::test::pumpUntil(
        [&] {
            const size_t now = fromSender().size();
            if (now != arrived) {
                arrived = now;
                lastArrival = std::chrono::steady_clock::now();
            }
            return now >= texts.size() ||
                   std::chrono::steady_clock::now() - lastArrival > kLongestPause;
        },
        std::chrono::hours(1));
    ASSERT_GE(fromSender().size(), texts.size())
        << arrived << " of " << texts.size() << " arrived, then none for two minutes";
    // One more, pushed on the same connection: whatever of the backlog came
    // late or twice would be heard before it.
    const std::string last = "after the backlog";
    texts.push_back(last);
    env.topics->Inject(sender, receiver, 1, "QV:TxtMsg", nlohmann::json{{"content", last}}.dump());
    std::vector<std::string> got;
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        got.clear();
        for (const auto& message : fromSender()) {
            auto text = std::dynamic_pointer_cast<QVTextMessage>(message->content);
            got.push_back(text ? text->content.value_or("") : "(not a text)");
        }
        return !got.empty() && got.back() == last;
    }));
    ASSERT_EQ(got.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(got[i] == texts[i]) << "text " << i << " starts " << got[i].substr(0, 16);
    }
    EXPECT_EQ(connectsOf(), 1u);
    EXPECT_EQ(client.getConnectionStatus(), 0);
    auto stored = client.getLatestMessages(1, sender, messages + 10);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), texts.size());
}

}  // namespace
