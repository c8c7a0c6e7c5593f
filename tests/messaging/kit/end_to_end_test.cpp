// The kit on this process's engine against the messaging-cloud stand-in on
// loopback, with a second user (bob) in a peer process: connecting through
// the kit, a refused token, a batch received in the foreground, a message
// received in the background and a blocked conversation; the chat screen
// with bob on the other side.
//
// The engine exists once per process, so the cloud, the home folder and the
// started kit are shared by every test here.
#include <filesystem>
#include <set>

#include "messaging/core/net/navigation.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/act.h"
#include "sandbox/msgcloud/account_topics.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/support/peer_process.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

constexpr char kAppKey[] = "pemo-kit";

struct Environment {
    sandbox::msgcloud::MsgCloud cloud;
    std::unique_ptr<sandbox::msgcloud::MessageTopics> messages;
    std::unique_ptr<sandbox::msgcloud::AccountTopics> accounts;
    std::filesystem::path home;
    bool started = false;
};

Environment& environment() {
    static Environment* env = [] {
        auto* e = new Environment;
        e->messages = std::make_unique<sandbox::msgcloud::MessageTopics>(e->cloud);
        e->accounts = std::make_unique<sandbox::msgcloud::AccountTopics>(e->cloud);
        e->messages->AddUser("token-doctor", "doctor");
        e->messages->AddUser("token-bob", "bob");
        e->home = pf::test::makeProgramFolder("pemo-kit");
        e->started = !e->home.empty() && e->cloud.Start();
        return e;
    }();
    return *env;
}

class KitEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Environment& env = environment();
        ASSERT_TRUE(env.started);
        pf::test::useHome(env.home);
        ASSERT_TRUE(SetNaviAddress(env.cloud.naviUrl()));
        pf::LocalNotifications::reset();
        pf::SystemSounds::reset();
        pf::AudioSession::sharedInstance().reset();
        QVSystemSoundPlayer::defaultPlayer().reset();
        kit().useIMClient(nullptr);
        kit().initWithAppKey(kAppKey);
        kit().disableMessageNotificaiton = false;
        kit().setDisableMessageAlertSound(false);
        users->add("bob", "Bob");
        kit().setUserInfoDataSource(users);
    }

    void TearDown() override {
        peer.Stop();
        pf::Application::shared().enterForeground();
        kit().logout();
        kit().setUserInfoDataSource({});
        environment().messages->SetDelivery(sandbox::msgcloud::MessageTopics::Delivery::Push);
    }

    static QVIM& kit() { return QVIM::sharedQVIM(); }

    // Connects the doctor through the kit; false when it did not succeed.
    // The success callback runs once, off the main thread.
    bool connectDoctor() {
        Heard<std::string> ids;
        kit().connectWithToken(
            "token-doctor",
            [&](const std::string& id) { ids.add(pf::isMainThread() ? "on main" : id); }, nullptr,
            nullptr);
        return pf::test::pumpUntil(
                   [&] { return ids.size() == 1 && kit().imClient()->getConnectionStatus() == 0; },
                   std::chrono::seconds(20), "the doctor's connection") &&
               ids.all() == std::vector<std::string>{"doctor"};
    }

    void startBob() {
        StartLibraryPeer(peer, PEMO_LIB_PEER, environment().home, environment().cloud.naviUrl(),
                         kAppKey, "token-bob", "bob");
    }

    void bobSays(const std::string& words) {
        peer.Send("send doctor " + words);
        std::string line;
        ASSERT_TRUE(peer.Take("sent", line)) << words;
    }

    static std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (const auto& n : pf::LocalNotifications::presentedLocalNotifications()) {
            out.push_back(n.alertBody.value_or(""));
        }
        return out;
    }

    std::shared_ptr<TableUserSource> users = std::make_shared<TableUserSource>();
    PeerProcess peer;
};

TEST_F(KitEndToEndTest, TheKitConnectsAndARefusedTokenReachesTokenIncorrect) {
    ASSERT_TRUE(connectDoctor());
    EXPECT_EQ(kit().currentUserInfo()->userId, "doctor");
    bool sawConnect = false;
    for (const auto& p : environment().cloud.received()) {
        sawConnect |= p.type == 1 && p.userId == "doctor" && p.password == "token-doctor";
    }
    EXPECT_TRUE(sawConnect);

    kit().logout();
    EXPECT_EQ(kit().imClient()->getConnectionStatus(), 12);
    std::atomic<int> incorrect{0};
    Heard<int32_t> errors;
    Heard<std::string> successes;
    kit().connectWithToken(
        "token-stranger", [&](const std::string& id) { successes.add(id); },
        [&](int32_t code) { errors.add(code); }, [&] { ++incorrect; });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return incorrect == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(errors.size(), 0u);
    EXPECT_EQ(successes.size(), 0u);
    EXPECT_NE(kit().imClient()->getConnectionStatus(), 0);
}

TEST_F(KitEndToEndTest, ABatchInTheForegroundIsDispatchedWholeAndSoundsOnce) {
    startBob();
    // Sent while the doctor is away, so the doctor's sync brings them as one batch.
    for (int i = 1; i <= 5; ++i) bobSays("batch " + std::to_string(i));
    Posted dispatched(kQVKitDispatchMessageNotification);
    ASSERT_TRUE(connectDoctor());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 5; },
                                    std::chrono::seconds(20), "five dispatch notices"));
    std::vector<int> lefts;
    for (const auto& n : dispatched.posts.all()) lefts.push_back(n.userInfo["left"].get<int>());
    EXPECT_THAT(lefts, ElementsAre(4, 3, 2, 1, 0));
    // Only the last one asks the cloud whether the conversation notifies, then sounds.
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::SystemSounds::played().size() == 1; },
                                    std::chrono::seconds(20), "the sound"));
    EXPECT_TRUE(pf::LocalNotifications::presentedLocalNotifications().empty());
    EXPECT_EQ(pf::SystemSounds::played().size(), 1u);
}

TEST_F(KitEndToEndTest, InTheBackgroundANotificationNamesTheSenderUnlessBlocked) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    Posted dispatched(kQVKitDispatchMessageNotification);
    pf::Application::shared().enterBackground();
    ASSERT_EQ(kit().imClient()->sdkRunningMode(), 0u);

    bobSays("are you there?");
    ASSERT_TRUE(pf::test::pumpUntil([] { return bodies().size() == 1; }, std::chrono::seconds(20),
                                    "the local notification"));
    auto shown = pf::LocalNotifications::presentedLocalNotifications();
    EXPECT_EQ(shown[0].alertBody, "Bob:are you there?");
    EXPECT_EQ(
        shown[0].userInfo,
        (nlohmann::json{
            {"qv", {{"cType", "PR"}, {"fId", "bob"}, {"oName", "QV:TxtMsg"}, {"tId", "bob"}}}}));
    EXPECT_TRUE(pf::SystemSounds::played().empty());

    // Blocked: dispatched, not notified. A hand-shake (not stored) neither.
    Heard<int32_t> set;
    kit().imClient()->setConversationNotificationStatus(
        1, "bob", true, [&](int32_t status) { set.add(status); }, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return set.size() == 1; }, std::chrono::seconds(20)));
    bobSays("blocked words");
    environment().messages->Inject("bob", "doctor", 1, "QV:HsMsg", "", 0);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 3; },
                                    std::chrono::seconds(20), "the two dispatch notices"));

    // Unblocked again: the next one notifies, and it is the only new one.
    kit().imClient()->setConversationNotificationStatus(
        1, "bob", false, [&](int32_t status) { set.add(status); }, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return set.size() == 2; }, std::chrono::seconds(20)));
    bobSays("unblocked");
    ASSERT_TRUE(pf::test::pumpUntil([] { return bodies().size() >= 2; }, std::chrono::seconds(20),
                                    "the second notification"));
    EXPECT_THAT(bodies(), ElementsAre("Bob:are you there?", "Bob:unblocked"));
}

// The doctor's chat screen with bob's library client in the peer process.
class ChatEndToEndTest : public KitEndToEndTest {
  protected:
    void TearDown() override {
        if (screen) screen->viewWillDisappear(false);
        screen.reset();
        environment().messages->RefuseMessagesTo("bob", 0);
        environment().messages->RefuseMessagesTo("vets", 0);
        KitEndToEndTest::TearDown();
    }
    void open(uint64_t type, const std::string& target) {
        screen = std::make_shared<QVConversationViewController>(type, target);
        screen->view();
        screen->viewWillAppear(false);
        screen->viewDidAppear(false);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& m : screen->conversationDataRepository) {
            if (auto* t = dynamic_cast<QVTextMessage*>(m->content.get())) {
                out.push_back(t->content.value_or(""));
            } else if (auto* n =
                           dynamic_cast<QVInformationNotificationMessage*>(m->content.get())) {
                out.push_back("[" + n->message.value_or("") + "]");
            }
        }
        return out;
    }
    uint64_t lastStatus() const { return screen->conversationDataRepository.back()->sentStatus; }
    bool say(const std::string& words) {
        screen->inputTextView->setText(words);
        screen->didSendButtonEvent();
        return pf::test::pumpUntil([&] { return !texts().empty() && texts().back() == words; },
                                   std::chrono::seconds(10), "the row of " + words);
    }
    std::shared_ptr<QVConversationViewController> screen;
};

TEST_F(ChatEndToEndTest, EachSeesTheOthersTextsInOrderAndOwnRowsGoFromSendingToSent) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    open(1, "bob");  // earlier tests' texts from bob are stored already
    auto last = [&](size_t n) {
        auto all = texts();
        return std::vector<std::string>(all.end() - static_cast<long>(std::min(n, all.size())),
                                        all.end());
    };
    bobSays("医生您好");
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return !texts().empty() && texts().back() == "医生您好"; },
                            std::chrono::seconds(20), "bob's first text"));
    ASSERT_TRUE(say("请说"));
    EXPECT_EQ(lastStatus(), 10u);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return lastStatus() == 30u; }, std::chrono::seconds(20),
                                    "the sent status"));
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_EQ(line, "recv 0 doctor QV:TxtMsg 请说");
    bobSays("狗狗不吃饭");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return texts().back() == "狗狗不吃饭"; },
                                    std::chrono::seconds(20), "bob's second text"));
    EXPECT_THAT(last(3), ElementsAre("医生您好", "请说", "狗狗不吃饭"));
}

TEST_F(ChatEndToEndTest, ARefusedSendIsMarkedFailedAndItsResendIsSent) {
    ASSERT_TRUE(connectDoctor());
    environment().messages->RefuseMessagesTo("vets", 22406);
    open(3, "vets");
    ASSERT_TRUE(say("大家好"));
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            return texts().size() == 2 && screen->conversationDataRepository[0]->sentStatus == 20;
        },
        std::chrono::seconds(20), "the failed mark and the notice row"));
    EXPECT_THAT(texts(), ElementsAre("大家好", "[你已不在该群组中]"));

    environment().messages->RefuseMessagesTo("vets", 0);
    auto failed = screen->conversationDataRepository[0];
    screen->didTapmessageFailedStatusViewForResend(failed);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return texts().size() == 2 && lastStatus() == 30u; },
                                    std::chrono::seconds(20), "the resent row"));
    EXPECT_THAT(texts(), ElementsAre("[你已不在该群组中]", "大家好"));

    // The notice is stored: it shows again when the screen opens again.
    screen->viewWillDisappear(false);
    open(3, "vets");
    EXPECT_THAT(texts(), ElementsAre("[你已不在该群组中]", "大家好"));
}

TEST_F(ChatEndToEndTest, PagesBackThroughAHundredStoredMessagesAndKeepsTheDraft) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    Posted dispatched(kQVKitDispatchMessageNotification);
    for (int i = 1; i <= 100; ++i) bobSays("第" + std::to_string(i) + "条");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 100; },
                                    std::chrono::seconds(60), "a hundred texts"));
    open(1, "bob");
    ASSERT_EQ(texts().size(), 10u);
    EXPECT_EQ(texts().front(), "第91条");
    auto& list = *screen->conversationMessageCollectionView;
    while (texts().front() != "第1条") {
        size_t before = texts().size();
        list.setContentOffset({0, -20});
        screen->scrollViewDidEndDragging(list, false);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return texts().size() == before + 10; },
                                        std::chrono::seconds(10), "the next page"));
        list.setContentOffset({0, 0});
    }
    std::set<int64_t> ids;
    for (auto& m : screen->conversationDataRepository) ids.insert(m->messageId);
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(texts().size(), 100u);
    EXPECT_EQ(texts().back(), "第100条");

    screen->inputTextView->setText("明天复诊 ");
    screen->viewWillDisappear(false);
    open(1, "bob");
    EXPECT_EQ(screen->inputTextView->text(), "明天复诊");
}

}  // namespace
}  // namespace kittest
