// A demo owner signs in with the token the application server hands out for
// it and answers the doctor's texts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/net/navigation.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/qv_im_client.h"
#include "sandbox/appserver/appserver.h"
#include "sandbox/common/tokens.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_support.h"
#include "tests/support/unique_names.h"

namespace {

constexpr char kAppKey[] = "pemo-owner";

// Keeps each received message as one line, the sender id, a space and the text, so a test can
// check both together. A missing sender becomes "-", and content that is not a text message leaves
// nothing after the space.
class Texts : public QVIMClientReceiveMessageDelegate {
  public:
    void onReceived(const QVMessagePtr& message, int32_t, const std::any&) override {
        auto text = std::dynamic_pointer_cast<QVTextMessage>(message->content);
        std::lock_guard hold(mu_);
        heard_.push_back(message->senderUserId.value_or("-") + " " +
                         (text ? text->content.value_or("") : std::string()));
    }
    // Returns a copy made under the lock, so a caller can index it while further messages are
    // being recorded.
    std::vector<std::string> all() const {
        std::lock_guard hold(mu_);
        return heard_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> heard_;
};

class OwnerProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = pf::test::makeProgramFolder("pemo-owner");
        ASSERT_FALSE(home_.empty());
        pf::test::useHome(home_);
        // The engine is one per process and keeps the navigation answer of
        // each token: a token of this test's own asks this test's cloud.
        cloud_.AddUser(doctorToken_, "1001");
        cloud_.SetTokenRegistry(&sandbox::msgcloud::TokenRegistry::Shared());
        ASSERT_TRUE(cloud_.Start());
        server_ = std::make_unique<sandbox::appserver::AppServer>(home_ / "sandbox");
        ASSERT_TRUE(server_->start());
    }
    // The client is one per process and outlives the fixture, so its session and delegate are
    // dropped here or they would carry over into the next test. The owner process stops before the
    // server it was given.
    void TearDown() override {
        owner_.Stop();
        QVIMClient::sharedQVIMClient().logout();
        QVIMClient::sharedQVIMClient().setReceiveMessageDelegate(nullptr, {});
        server_->stop();
    }

    // Each owner gets a folder of its own under the test's home, for example owner-2001, along
    // with the addresses of both local servers.
    void startOwner(const std::string& ownerId) {
        std::string url = "http://127.0.0.1:" + std::to_string(server_->port());
        ASSERT_TRUE(owner_.Start(PEMO_OWNER, {(home_ / ("owner-" + ownerId)).string(), url,
                                              cloud_.naviUrl(), kAppKey, ownerId}));
    }

    std::filesystem::path home_;
    const std::string doctorToken_ = pf::test::uniqueName("token-doctor");
    sandbox::msgcloud::MsgCloud cloud_;
    // Built from cloud_, so it must be declared after it: members are constructed in this order
    // and destroyed in reverse.
    sandbox::msgcloud::MessageTopics topics_{cloud_};
    std::unique_ptr<sandbox::appserver::AppServer> server_;
    PeerProcess owner_;
};

TEST_F(OwnerProgramTest, TheOwnerAnswersEachTextOfTheDoctor) {
    startOwner("2001");
    std::string line;
    ASSERT_TRUE(owner_.Take("connected", line)) << ::testing::PrintToString(owner_.Lines(""));
    // Owner id 2001 signs in as user "owner_2001", the id the doctor writes to below.
    EXPECT_EQ(line, "connected owner_2001");

    ASSERT_TRUE(SetNaviAddress(cloud_.naviUrl()));
    QVIMClient& doctor = QVIMClient::sharedQVIMClient();
    doctor.init(std::string(kAppKey));
    auto texts = std::make_shared<Texts>();
    doctor.setReceiveMessageDelegate(texts, std::string("kit"));
    std::atomic<bool> connected{false};
    doctor.connectWithToken(
        doctorToken_, [&](const std::string&) { connected = true; }, nullptr, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return connected.load(); }));

    // failed keeps the last error code, which is printed if the two sends do not both succeed.
    std::atomic<int> sent{0}, failed{0};
    for (const char* said : {"今天喂药了吗？", "明天来复诊"}) {
        doctor.sendMessage(
            1, "owner_2001", QVTextMessage::messageWithContent(said), std::nullopt,
            [&](int64_t) { ++sent; }, [&](int32_t code, int64_t) { failed = code; });
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent == 2; })) << failed;
    ASSERT_TRUE(pf::test::pumpUntil([&] { return texts->all().size() == 2; }))
        << ::testing::PrintToString(owner_.Lines("")) << ::testing::PrintToString(texts->all());
    auto heard = texts->all();
    // rfind with position 0 matches only at the start, so this checks the sender; the find calls
    // below check that each reply quotes its question, in the order sent.
    EXPECT_EQ(heard[0].rfind("owner_2001 ", 0), 0u) << heard[0];
    EXPECT_NE(heard[0].find("今天喂药了吗？"), std::string::npos) << heard[0];
    EXPECT_NE(heard[1].find("明天来复诊"), std::string::npos) << heard[1];
    // 1001 is the doctor's user id from SetUp, so the owner must report one reply per text.
    EXPECT_TRUE(owner_.WaitCount("replied 1001 ", 2));
}

TEST_F(OwnerProgramTest, AnUnknownOwnerGetsNoToken) {
    startOwner("999999");
    std::string line;
    EXPECT_TRUE(owner_.Take("no_token", line));
}

}  // namespace
