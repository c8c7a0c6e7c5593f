// The kit on this process's engine against the messaging-cloud stand-in on
// loopback, with a second user (bob) in a peer process: connecting through
// the kit, a refused token, a batch received in the foreground, a message
// received in the background and a blocked conversation; a voice recorded
// from the fixture travelling as AMR both ways, played and marked listened;
// album photos uploaded with their progress and a received one previewed
// full size; a picked place sent with its map picture and shown; the
// conversation list, settings and public services; the chat screen with bob
// on the other side.
//
// The engine exists once per process, so the cloud, the home folder and the
// started kit are shared by every test here.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include <set>
#include "messaging/core/commands/payload.h"
#include "messaging/core/net/navigation.h"
#include "messaging/kit/base/qv_public_service_web_view_controller.h"
#include "messaging/kit/cells/qv_image_message_cell.h"
#include "messaging/kit/cells/qv_voice_message_cell.h"
#include "messaging/kit/chat/qv_conversation_view_controller.h"
#include "messaging/kit/chat/qv_public_service_chat_view_controller.h"
#include "messaging/kit/chat/qv_public_service_profile_view_controller.h"
#include "messaging/kit/entry/qv_kit_utility.h"
#include "messaging/kit/entry/qv_system_sound_player.h"
#include "messaging/kit/input/qv_public_service_menu.h"
#include "messaging/kit/lists/qv_conversation_setting.h"
#include "messaging/kit/media/qv_album_list_view_controller.h"
#include "messaging/kit/media/qv_asset_helper.h"
#include "messaging/kit/media/qv_image_picker_view_controller.h"
#include "messaging/kit/media/qv_image_preview_controller.h"
#include "messaging/kit/media/qv_location_picker_view_controller.h"
#include "messaging/kit/media/qv_location_view_controller.h"
#include "messaging/kit/media/qv_voice_capture_control.h"
#include "messaging/kit/publicservice/qv_public_service_list_view_controller.h"
#include "messaging/kit/publicservice/qv_public_service_search_view_controller.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/application.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/reachability.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/canvas.h"
#include "platform/ui/act.h"
#include "sandbox/msgcloud/account_topics.h"
#include "sandbox/msgcloud/file_store.h"
#include "sandbox/msgcloud/file_topics.h"
#include "sandbox/msgcloud/message_topics.h"
#include "sandbox/msgcloud/msgcloud.h"
#include "sandbox/msgcloud/public_service_seed.h"
#include "tests/messaging/cloud_stand_in.h"
#include "tests/messaging/kit/kit_fixture.h"
#include "tests/messaging/kit/lists/list_fixture.h"
#include "tests/messaging/kit/media/media_fixture.h"
#include "tests/support/peer_process.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

// Runs the kit's client and screens against a cloud living in the same process, so a test can
// check both ends: what a row shows, and what the cloud stored or received. The usual path is to
// start the peer, connect the doctor, act on a screen or through the peer, and wait with
// pumpUntil, because answers arrive later and partly on other threads. Listeners for notices are
// made before the action they listen for. The cloud, the kit and the platform's recorders outlive
// a test, so SetUp and TearDown put them back, and users are made per test to keep stored data
// apart.
constexpr char kAppKey[] = "pemo-kit";

// The topic objects are built on the base's cloud and objects members. As members of the derived
// struct they are made after the base and would be destroyed before it, so what they were given
// outlives them.
struct Environment : cloudtest::CloudStandIn {
    std::unique_ptr<sandbox::msgcloud::MessageTopics> messages;
    std::unique_ptr<sandbox::msgcloud::AccountTopics> accounts;
    std::unique_ptr<sandbox::msgcloud::FileTopics> files;
};

// Built on the first call and then shared; the object is not deleted, so no destructor of it runs
// at process exit. The topics and the seeded accounts are put in before start(), so that nothing
// can be asked of the cloud before they are there.
Environment& environment() {
    static Environment* env = [] {
        auto* e = new Environment;
        e->messages = std::make_unique<sandbox::msgcloud::MessageTopics>(e->cloud);
        e->accounts = std::make_unique<sandbox::msgcloud::AccountTopics>(e->cloud);
        e->files = std::make_unique<sandbox::msgcloud::FileTopics>(e->cloud, e->objects);
        sandbox::msgcloud::AddSeedPublicServiceAccounts(*e->accounts);
        e->start("pemo-kit");
        return e;
    }();
    return *env;
}

class KitEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT that fails inside use() returns from use() alone. This wrapper makes SetUp
        // stop as well, instead of going on without a cloud.
        ASSERT_NO_FATAL_FAILURE(environment().use());
        // The phone's screen, whatever size the test before left.
        pf::Screen::setBounds(pf::Rect(0, 0, 375, 667));
        // Notifications, sounds and the audio session are recorded in shared objects, and tests
        // here compare them with exact lists and counts. Leftovers of an earlier test would fail,
        // for example, the one that expects a single sound.
        pf::LocalNotifications::reset();
        pf::SystemSounds::reset();
        pf::AudioSession::sharedInstance().reset();
        QVSystemSoundPlayer::defaultPlayer().reset();
        kit().useIMClient(nullptr);
        kit().initWithAppKey(kAppKey);
        // Both switches live on the shared kit and would carry over from a test that changed them.
        // The background test needs notifications on, the batch test needs the alert sound.
        kit().disableMessageNotificaiton = false;
        kit().setDisableMessageAlertSound(false);
        // The name given here is what the kit puts before a message in a notification: bob's text
        // is expected as "Bob:are you there?", not with his user id.
        users->add(bob, "Bob");
        kit().setUserInfoDataSource(users);
    }

    // The peer goes first, so nothing new arrives during the rest. The application is brought to
    // the foreground because the background test ends without doing so. After signing out the kit
    // lets go of the user source, which belongs to this fixture. A subclass with a TearDown of its
    // own has to call this one.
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
        // Held by the callbacks too: a late answer may come after the wait.
        auto ids = std::make_shared<Heard<std::string>>();
        auto errors = std::make_shared<Heard<int32_t>>();
        // The thread rule is checked through the value: a success callback that runs on the main
        // thread records "on main" in place of the id, and the comparison at the end of the
        // function then fails. Errors are only collected, for the failure text.
        kit().connectWithToken(
            token(doctor),
            [ids](const std::string& id) { ids->add(pf::isMainThread() ? "on main" : id); },
            [errors](int32_t code) { errors->add(code); }, nullptr);
        // Both conditions are needed, because the callback and the client's status need not change
        // at the same moment. Status 0 is the connected state; after a logout the client stands at
        // 12.
        bool held = pf::test::pumpUntil(
            [&] { return ids->size() == 1 && kit().imClient()->getConnectionStatus() == 0; },
            std::chrono::seconds(20), "the doctor's connection");
        if (!held) {
            // Reached when the wait ran out: the failure lists how many successes came, the error
            // codes and the client's last status, which tells a refusal from an answer that did
            // not come.
            std::string codes;
            for (int32_t code : errors->all()) codes += " " + std::to_string(code);
            ADD_FAILURE() << "successes heard: " << ids->size() << "; errors:" << codes
                          << "; the client is at " << kit().imClient()->getConnectionStatus();
        }
        // The whole list is compared, so a second success heard by now fails as well as a wrong
        // id.
        return held && ids->all() == std::vector<std::string>{doctor};
    }

    // Bob cannot live in this process, since the engine exists once in each. The peer gets the
    // same key and cloud address as the doctor and is then driven by lines of text: commands such
    // as "send", "voice" and "image" go in, and "sent" and "recv" lines come back through Take.
    void startBob() {
        StartLibraryPeer(peer, PEMO_LIB_PEER, environment().home, environment().cloud.naviUrl(),
                         kAppKey, token(bob), bob);
    }

    // Waits for the peer's "sent" line, so calls in a loop go out one after the other in the order
    // written. The ASSERT leaves just this helper: a calling test carries on and fails at its own
    // wait.
    void bobSays(const std::string& words) {
        peer.Send("send " + doctor + " " + words);
        std::string line;
        ASSERT_TRUE(peer.Take("sent", line)) << words;
    }

    // Bodies in the order the notifications were presented. One without a body gives an empty
    // string rather than being left out, so the count still agrees with the number presented.
    static std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (const auto& n : pf::LocalNotifications::presentedLocalNotifications()) {
            out.push_back(n.alertBody.value_or(""));
        }
        return out;
    }

    static std::string token(const std::string& user) {
        return cloudtest::CloudStandIn::token(user);
    }

    // This test's own users: the doctor signs in on this process, bob in the
    // peer process.
    const std::string doctor = environment().user("doctor"), bob = environment().user("bob");
    std::shared_ptr<TableUserSource> users = std::make_shared<TableUserSource>();
    PeerProcess peer;
};

TEST_F(KitEndToEndTest, TheKitConnectsAndARefusedTokenReachesTokenIncorrect) {
    ASSERT_TRUE(connectDoctor());
    EXPECT_EQ(kit().currentUserInfo()->userId, doctor);
    bool sawConnect = false;
    // Looks for the sign-in as the cloud saw it. The list may hold packets of other users too, so
    // the match is on the doctor's own id and token, not on the position.
    for (const auto& p : environment().cloud.received()) {
        sawConnect |= p.type == 1 && p.userId == doctor && p.password == token(doctor);
    }
    EXPECT_TRUE(sawConnect);

    kit().logout();
    EXPECT_EQ(kit().imClient()->getConnectionStatus(), 12);
    // Atomic because the callback may run off the main thread while the wait below reads the
    // value.
    std::atomic<int> incorrect{0};
    Heard<int32_t> errors;
    Heard<std::string> successes;
    kit().connectWithToken(
        "token-stranger", [&](const std::string& id) { successes.add(id); },
        [&](int32_t code) { errors.add(code); }, [&] { ++incorrect; });
    // An unknown token is reported through the last callback alone. Once it has been called,
    // neither the error nor the success callback may have heard anything, and the client must not
    // stand at connected.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return incorrect == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(errors.size(), 0u);
    EXPECT_EQ(successes.size(), 0u);
    EXPECT_NE(kit().imClient()->getConnectionStatus(), 0);
}

TEST_F(KitEndToEndTest, ABatchInTheForegroundIsDispatchedWholeAndSoundsOnce) {
    startBob();
    // Sent while the doctor is away, so the doctor's sync brings them as one batch.
    for (int i = 1; i <= 5; ++i) bobSays("batch " + std::to_string(i));
    // Made before connecting: the batch arrives with the connection, and a listener made later
    // could miss its first notices.
    Posted dispatched(kQVKitDispatchMessageNotification);
    ASSERT_TRUE(connectDoctor());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 5; },
                                    std::chrono::seconds(20), "five dispatch notices"));
    // "left" tells how many messages of the batch are still to come, so five messages count down
    // 4, 3, 2, 1, 0. The last one, with 0, marks the end of the batch.
    std::vector<int> lefts;
    for (const auto& n : dispatched.posts.all()) lefts.push_back(n.userInfo["left"].get<int>());
    EXPECT_THAT(lefts, ElementsAre(4, 3, 2, 1, 0));
    // Only the last one asks the cloud whether the conversation notifies, then sounds.
    ASSERT_TRUE(pf::test::pumpUntil([] { return pf::SystemSounds::played().size() == 1; },
                                    std::chrono::seconds(20), "the sound"));
    // In the foreground the batch gives a sound and no local notification. The sound count is read
    // once more after the wait, which ended as soon as there was one.
    EXPECT_TRUE(pf::LocalNotifications::presentedLocalNotifications().empty());
    EXPECT_EQ(pf::SystemSounds::played().size(), 1u);
}

TEST_F(KitEndToEndTest, InTheBackgroundANotificationNamesTheSenderUnlessBlocked) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    Posted dispatched(kQVKitDispatchMessageNotification);
    // Entered after connecting, so the connection is already up and the messages reach a client in
    // background mode, which reads 0 here. Without that mode the kit would play a sound instead of
    // presenting a notification.
    pf::Application::shared().enterBackground();
    ASSERT_EQ(kit().imClient()->sdkRunningMode(), 0u);

    bobSays("are you there?");
    ASSERT_TRUE(pf::test::pumpUntil([] { return bodies().size() == 1; }, std::chrono::seconds(20),
                                    "the local notification"));
    auto shown = pf::LocalNotifications::presentedLocalNotifications();
    EXPECT_EQ(shown[0].alertBody, "Bob:are you there?");
    // In a conversation between two people the target is the other person, so both the sender
    // "fId" and the target "tId" are bob. "PR" stands beside conversation type 1 here, and "oName"
    // is the message's object name.
    EXPECT_EQ(shown[0].userInfo,
              (nlohmann::json{
                  {"qv", {{"cType", "PR"}, {"fId", bob}, {"oName", "QV:TxtMsg"}, {"tId", bob}}}}));
    EXPECT_TRUE(pf::SystemSounds::played().empty());

    // Blocked: dispatched, not notified. A hand-shake (not stored) neither.
    Heard<int32_t> set;
    kit().imClient()->setConversationNotificationStatus(
        1, bob, true, [&](int32_t status) { set.add(status); }, nullptr);
    // Bob writes only after the change has been answered. A message sent earlier could be handled
    // under the old setting and notify.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return set.size() == 1; }, std::chrono::seconds(20)));
    bobSays("blocked words");
    environment().messages->Inject(bob, doctor, 1, "QV:HsMsg", "", 0);
    // Three counts the first text, the blocked one and the hand-shake. Waiting for it proves that
    // both silent messages were handled while the block was on; a notification wrongly made for
    // one of them would turn up in the final list of bodies.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 3; },
                                    std::chrono::seconds(20), "the two dispatch notices"));

    // Unblocked again: the next one notifies, and it is the only new one.
    kit().imClient()->setConversationNotificationStatus(
        1, bob, false, [&](int32_t status) { set.add(status); }, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return set.size() == 2; }, std::chrono::seconds(20)));
    bobSays("unblocked");
    // The wait accepts more than two bodies, so a surplus one does not run into the timeout but
    // fails the exact comparison below, which prints the list.
    ASSERT_TRUE(pf::test::pumpUntil([] { return bodies().size() >= 2; }, std::chrono::seconds(20),
                                    "the second notification"));
    EXPECT_THAT(bodies(), ElementsAre("Bob:are you there?", "Bob:unblocked"));
}

TEST_F(KitEndToEndTest, AVoiceRecordedFromTheFixtureTravelsAsAmrAndPlaysBackAlike) {
    // The audio input and player are shared by the process, so they are reset at both ends of the
    // test. The fixture file then takes the place of the microphone.
    media_test::resetMedia();
    ASSERT_TRUE(pf::AudioInput::setInputFile(media_test::voiceFixture()));
    auto fixture = pf::AudioInput::input();
    startBob();
    ASSERT_TRUE(connectDoctor());

    // The doctor holds the voice button for 2.4 seconds of the program's clock.
    auto overlay = std::make_shared<QVVoiceCaptureControl>(pf::Rect(0, 20, 375, 667));
    std::optional<pf::Bytes> recording;
    {
        // The program's clock is replaced inside this block alone. The 2.4 seconds pass without
        // real waiting, and the network waits that follow run on real time again.
        pf::VirtualClock clock;
        overlay->startRecord();
        pf::test::advanceAndDrain(clock, std::chrono::milliseconds(2400));
        recording = overlay->stopRecord();
    }
    ASSERT_TRUE(recording);
    ASSERT_GT(overlay->duration(), 1);
    // The cast cuts the fraction of the duration, which is why the peer is expected to report a
    // voice of "2s".
    auto voice =
        QVVoiceMessage::messageWithAudio(recording, static_cast<int64_t>(overlay->duration()));
    Heard<int64_t> sent;
    kit().imClient()->sendMessage(
        1, bob, voice, std::nullopt, [&](int64_t id) { sent.add(id); }, nullptr);
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    // Bob's library decoded the AMR into a WAV of 2.4 s of 16-bit samples.
    const std::string head = "recv 0 " + doctor + " QV:VcMsg 2s ";
    ASSERT_TRUE(line.starts_with(head)) << line;
    // What follows the length in the line is a size in bytes: 2.4 s at 8000 samples a second are
    // 19200 samples, at 2 bytes each 38400. More is accepted, since a file may hold more than its
    // samples.
    EXPECT_GE(std::stoul(line.substr(head.size())), 2u * 19200);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 1; }, std::chrono::seconds(20)));

    // Bob answers with the same recording; the doctor's voice row plays it.
    Posted dispatched(kQVKitDispatchMessageNotification);
    auto file = pf::test::testHome() / "bob-voice.caf";
    {
        // The inner block closes the stream before the peer is told the path. The peer reads the
        // file from its own process and could otherwise find part of it still unwritten.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(recording->data()),
                  static_cast<std::streamsize>(recording->size()));
    }
    peer.Send("voice " + doctor + " 2 " + file.string());
    ASSERT_TRUE(peer.Take("sent", line));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 1; },
                                    std::chrono::seconds(20), "bob's voice"));
    // The notice carries the message as its object. It is the very message the library decoded, so
    // the row below is built from received data and not from the doctor's recording.
    auto message = *dispatched.posts.all()[0].objectAs<QVMessagePtr>();
    ASSERT_EQ(message->objectName, "QV:VcMsg");
    auto row = std::make_shared<QVVoiceMessageCell>(pf::Rect(0, 0, 375, 60));
    row->setDataModel(QVMessageModel::initWithMessage(message));
    // The dot must be there before the tap; otherwise its absence at the end of the test would
    // prove nothing.
    ASSERT_TRUE(row->voiceUnreadTagView);
    row->tapBubbleBackgroundViewEvent();
    auto& player = QVVoicePlayer::defaultPlayer();
    ASSERT_TRUE(player.isPlaying);
    ASSERT_TRUE(player.audioPlayer);
    // AMR loses detail, so the samples cannot be compared for equality. A correlation above 0.95
    // with the fixture shows that the same sound came back after travelling both ways.
    EXPECT_GT(media_test::bestCorrelation(fixture->samples, player.audioPlayer->audio().samples),
              0.95);
    player.stopPlayVoice();

    // Listened: the stored message says so, and a row made again shows no dot.
    auto stored = kit().imClient()->getLatestMessages(1, bob, 1);
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ((*stored)[0]->receivedStatus, 2u);
    row->setDataModel(QVMessageModel::initWithMessage((*stored)[0]));
    EXPECT_FALSE(row->voiceUnreadTagView);
    media_test::resetMedia();
}

// A photo of one colour with a white disc, as a camera would leave it.
void writePhoto(const std::filesystem::path& file, double hue) {
    pf::Canvas canvas({400, 300});
    // The value raises red and lowers blue: 0 gives (0, 0.6, 1), 0.4 gives (0.4, 0.6, 0.6) and 0.8
    // gives (0.8, 0.6, 0.2), so the three photos differ. The disc, 120 across from (140, 90), sits
    // in the middle of the 400 x 300 picture.
    canvas.fillRect({0, 0, 400, 300}, pf::Color{hue, 0.6, 1 - hue, 1});
    canvas.fillEllipse({140, 90, 120, 120}, pf::Color::white());
    ASSERT_TRUE(canvas.image()->writeJPEG(file.string(), 0.9));
}

TEST_F(KitEndToEndTest, AlbumPhotosUploadWithTheirOwnProgressAndAReceivedOneIsPreviewedFullSize) {
    auto photos = environment().home / "photos";
    // The album is a folder below the library's root, and its photos are the files in it. The
    // files are written before the root is set and the groups are asked for.
    std::filesystem::create_directories(photos / "Camera Roll");
    for (int i = 0; i < 3; ++i)
        writePhoto(photos / "Camera Roll" / ("IMG_000" + std::to_string(i) + ".jpg"), i * 0.4);
    pf::PhotoLibrary::setRootFolder(photos);
    startBob();
    ASSERT_TRUE(connectDoctor());

    // The album picker hands over the three photos.
    pf::AssetsGroupPtr roll;
    QVAssetHelper::shareAssetHelper().getGroupsWithALAssetsGroupType(
        pf::kAssetsGroupAll, [&](const pf::AssetsGroupPtr& g) {
            // A call without a group is passed over, so it cannot wipe out the one already found.
            if (g) roll = g;
        });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return roll != nullptr; }));
    // Keeps the pictures the picker hands to its delegate, so that they can be sent through the
    // client directly, without a chat screen.
    struct Chosen : QVImagePickerViewControllerDelegate {
        void imagePickerViewController(QVImagePickerViewController&,
                                       const std::vector<pf::ImagePtr>& images) override {
            picked = images;
        }
        std::vector<pf::ImagePtr> picked;
    };
    auto chosen = std::make_shared<Chosen>();
    auto grid = QVImagePickerViewController::imagePickerViewController();
    // Listed on a global queue.
    auto listed = std::make_shared<std::promise<std::vector<pf::AssetPtr>>>();
    // The promise is filled on another thread. The main thread polls the future with a zero wait
    // inside pumpUntil, which keeps its queue running; a plain get() would block it. The promise
    // is held by a shared pointer because it cannot be copied into the callback.
    auto photosOfRoll = listed->get_future();
    QVAssetHelper::shareAssetHelper().getPhotosOfGroup(
        roll, [listed](const std::vector<pf::AssetPtr>& assets) { listed->set_value(assets); });
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return photosOfRoll.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    grid->photos = photosOfRoll.get();
    grid->delegate = chosen;
    grid->view();
    // Selecting goes through the grid's own handler, in the order 0, 1, 2. The pictures are handed
    // to the delegate some time after the send button, hence the wait for a list that is not
    // empty.
    for (int item = 0; item < 3; ++item) grid->collectionViewDidSelectItem(item);
    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !chosen->picked.empty(); }));
    ASSERT_EQ(chosen->picked.size(), 3u);

    std::mutex mu;
    // Progress is filed by message id, so the steps of three uploads running together are kept
    // apart. The lock is needed because the callbacks may write while the test reads.
    std::map<int64_t, std::vector<int32_t>> progress;
    Heard<int64_t> sent;
    for (const auto& image : chosen->picked) {
        kit().imClient()->sendImageMessage(
            1, bob, QVImageMessage::messageWithImage(image), std::nullopt,
            [&](int32_t percent, int64_t id) {
                std::lock_guard hold(mu);
                progress[id].push_back(percent);
            },
            [&](int64_t id) { sent.add(id); }, nullptr);
    }
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent.size() == 3; }, std::chrono::seconds(30),
                                    "three uploads"));
    {
        std::lock_guard hold(mu);
        ASSERT_EQ(progress.size(), 3u);
        // Intermediate steps depend on how the upload is cut up, so just the last one is fixed: it
        // has to be 100 for each message.
        for (const auto& [id, steps] : progress) EXPECT_EQ(steps.back(), 100) << id;
    }
    std::string line;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.Take("recv", line));
        EXPECT_TRUE(line.starts_with("recv 0 " + doctor + " QV:ImgMsg")) << line;
    }

    // Bob sends one back; the doctor opens it and sees it full size.
    Posted dispatched(kQVKitDispatchMessageNotification);
    // The peer sends the file from disk. It does not pass through the album picker, so it keeps
    // its 400 x 300 points and is not fitted to the screen first.
    peer.Send("image " + doctor + " " + (photos / "Camera Roll" / "IMG_0001.jpg").string());
    ASSERT_TRUE(peer.Take("sent", line));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 1; },
                                    std::chrono::seconds(20), "bob's photo"));
    auto message = *dispatched.posts.all()[0].objectAs<QVMessagePtr>();
    media_test::ChatWindow screen;
    auto preview = std::make_shared<QVImagePreviewController>();
    preview->messageModel = QVMessageModel::initWithMessage(message);
    screen.chat->presentViewController(std::make_shared<pf::NavigationController>(preview), true);
    // The picture view is absent until the full-size picture has been downloaded, so its
    // appearance is the sign that the download is done.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return preview->imageView != nullptr; },
                                    std::chrono::seconds(20), "the downloaded picture"));
    // Held at the screen's whole pixels, at its own size in points.
    EXPECT_EQ(preview->originalImageView->image()->size().width, 400);
    EXPECT_NEAR(preview->originalImageView->image()->size().height, 300, 0.5);
    media_test::writeShot(*screen.window, "image_preview_received");
    // The photo library is shared by the process; later tests must not find this test's folder.
    pf::PhotoLibrary::reset();
}

TEST_F(KitEndToEndTest, APickedPlaceTravelsWithItsMapPictureAndOpensInTheLocationView) {
    pf::LocationServices::reset();
    // Fixes both what the picker asks the system for: the place where the phone is, and the name
    // found for it. The picker then lists one nearby row, "Obelisco".
    pf::LocationServices::setCurrentLocation(pf::Location{{-34.6037, -58.3816}});
    pf::Placemark obelisk;
    obelisk.addressDictionary = {{"Name", "Obelisco"}};
    pf::LocationServices::setPlacemarks({obelisk});
    startBob();
    ASSERT_TRUE(connectDoctor());

    // Turns the picker's answer straight into the message to send: coordinate, name and map
    // picture. done() calls it before returning, since the test reads the message in the next
    // line.
    struct Picked : QVLocationPickerViewControllerDelegate {
        void locationPicker(QVLocationPickerViewController&, pf::Coordinate c, const std::string& n,
                            pf::ImagePtr shot) override {
            message =
                QVLocationMessage::messageWithLocationImage(shot, {c.latitude, c.longitude}, n);
        }
        std::shared_ptr<QVLocationMessage> message;
    };
    auto picked = std::make_shared<Picked>();
    media_test::ChatWindow screen;
    auto picker = QVLocationPickerViewController::make();
    picker->delegate = picked;
    screen.nav->pushViewController(picker, true);
    // The nearby place arrives later. Pressing done before its row is there would send the place
    // without the name expected at the end.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) == 1; }));
    picker->done();
    ASSERT_TRUE(picked->message && picked->message->thumbnailImage);
    // The answer may come after the test is done with it: the record is
    // shared with the callback.
    auto sent = std::make_shared<Heard<int64_t>>();
    kit().imClient()->sendMessage(
        1, bob, picked->message, std::nullopt, [sent](int64_t id) { sent->add(id); }, nullptr);
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_TRUE(line.starts_with("recv 0 " + doctor + " QV:LBSMsg")) << line;
    ASSERT_TRUE(pf::test::pumpUntil([&] { return sent->size() == 1; }));

    auto view = std::make_shared<QVLocationViewController>();
    // The view is filled from the message and not from the picker, so the checks below show that
    // the coordinate and name survived being put into it.
    view->location = {picked->message->location.latitude, picked->message->location.longitude};
    view->locationName = picked->message->locationName;
    screen.chat->presentViewController(std::make_shared<pf::NavigationController>(view), true);
    pf::drainMainQueue();
    EXPECT_EQ(view->mapView->centerCoordinate(), (pf::Coordinate{-34.6037, -58.3816}));
    EXPECT_EQ(view->annotation->title(), "Obelisco");
    // The picker is popped, released and its queued work run before the location services are
    // reset, so nothing of it is left to hear from them.
    screen.nav->popViewController(false);
    picker.reset();
    pf::drainMainQueue();
    pf::LocationServices::reset();
}

// The conversation list on the doctor's store while bob (the peer) and the
// cloud send: rows reorder below the pinned one, badges count, a burst is
// one reload, and the bar shows while the connection is lost.
TEST_F(KitEndToEndTest, TheConversationListFollowsMessagesFromThePeer) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    // Carol and dan have no process of their own. The cloud puts their messages in directly, which
    // is enough because nobody has to receive anything on their side.
    auto& cloud = *environment().messages;
    Posted dispatched(kQVKitDispatchMessageNotification);
    // The count is taken before the message is put in. Taken afterwards, a quick notice would
    // already be part of it and the wait would last until the timeout.
    auto textFrom = [&](const std::string& from, const std::string& words) {
        size_t before = dispatched.posts.size();
        cloud.Inject(from, doctor, 1, "QV:TxtMsg", nlohmann::json{{"content", words}}.dump());
        return pf::test::pumpUntil([&] { return dispatched.posts.size() > before; },
                                   std::chrono::seconds(20), "the message from " + from);
    };
    ASSERT_TRUE(textFrom("carol", "pinned hello"));
    // Pinning comes after carol's first message, as the conversation has to exist in the store
    // before it can be put on top.
    ASSERT_TRUE(kit().imClient()->setConversationToTop(1, "carol", true));
    bobSays("first");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 2; },
                                    std::chrono::seconds(20), "bob's first"));

    // The list is made after two messages are stored, so its first load already finds carol and
    // bob. It counts its full loads, which is how the test tells a reload from a change to single
    // rows.
    auto list = std::make_shared<CountingList>(std::vector<uint32_t>{1}, std::vector<uint32_t>{});
    auto nav = std::make_shared<pf::NavigationController>(list);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto targets = [&] {
        std::vector<std::string> out;
        for (const auto& row : list->conversationListDataSource) out.push_back(row->targetId);
        return out;
    };
    // Gives -1 for a conversation without a row, which cannot be mistaken for a row with nothing
    // unread.
    auto unreadOf = [&](const std::string& target) -> int64_t {
        for (const auto& row : list->conversationListDataSource)
            if (row->targetId == target) return row->unreadMessageCount;
        return -1;
    };
    ASSERT_TRUE(pf::test::pumpUntil([&] { return targets().size() == 2; }, std::chrono::seconds(20),
                                    "the first load"));
    EXPECT_THAT(targets(), ElementsAre("carol", bob));
    const int64_t unread = unreadOf(bob);
    ASSERT_EQ(unread, 1);

    ASSERT_TRUE(textFrom("dan", "new here"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return targets().size() == 3; }));
    // Order is pinned first, then newest first: dan, who has just written, goes between carol and
    // bob. When bob writes again he passes dan, while carol stays on top although hers is the
    // oldest message.
    EXPECT_THAT(targets(), ElementsAre("carol", "dan", bob)) << "a new row below the pinned one";
    bobSays("again");
    ASSERT_TRUE(pf::test::pumpUntil([&] { return unreadOf(bob) == unread + 1; },
                                    std::chrono::seconds(20), "bob's second message"));
    EXPECT_THAT(targets(), ElementsAre("carol", bob, "dan"));
    list->conversationListTableView->layoutIfNeeded();
    auto bobCell = std::dynamic_pointer_cast<QVConversationCell>(
        list->conversationListTableView->cellForRow({0, 1}));
    ASSERT_TRUE(bobCell);
    EXPECT_EQ(bobCell->bubbleTipView->text(), QVMessageBubbleTipView::textForNumber(unread + 1));
    EXPECT_EQ(bobCell->messageContentLabel->text(), "again");
    // Two messages came in one by one, one of them with a new row, and the count is still that of
    // the first load: such messages change the rows without loading the list again.
    EXPECT_EQ(list->loads, 1);

    // A hundred messages while the doctor is away come as one batch: one reload.
    kit().logout();
    for (int i = 1; i <= 100; ++i) bobSays("burst " + std::to_string(i));
    ASSERT_TRUE(connectDoctor());
    // The unread count grows by 101: one for "again" and a hundred for the burst. With the first
    // message that makes 102 in all.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return unreadOf(bob) == unread + 101; },
                                    std::chrono::seconds(30), "the burst"));
    // Late work is let run before counting, so a second reload following the burst would be seen.
    settle();
    EXPECT_EQ(list->loads, 2);
    EXPECT_THAT(targets(), ElementsAre("carol", bob, "dan"));
    EXPECT_FALSE(shoot(*window, "conversation_list_live").empty());

    // The bar shows while the network is gone and goes once it is back.
    pf::Reachability::setNetworkStatus(pf::NotReachable);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return list->isDisplayNetworkIndicatorView; },
                                    std::chrono::seconds(20), "the network bar"));
    list->conversationListTableView->layoutIfNeeded();
    // The bar is the header of the section, and 40 is its height while it is shown.
    EXPECT_EQ(list->conversationListTableView->rectForHeader(0).height(), 40);
    EXPECT_FALSE(shoot(*window, "conversation_list_no_network").empty());
    pf::Reachability::setNetworkStatus(pf::ReachableViaWiFi);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->isDisplayNetworkIndicatorView; },
                                    std::chrono::seconds(30), "the bar to go"));
    // The test does not connect again itself; the client has to come back to status 0 on its own
    // once the network is there.
    EXPECT_EQ(kit().imClient()->getConnectionStatus(), 0);
    window.reset();
}

// The do-not-disturb switch of the settings round-trips to the cloud, and a
// change the cloud refuses puts the switch back.
TEST_F(KitEndToEndTest, TheSettingsNotificationSwitchRoundTripsAndARefusalRevertsIt) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    bobSays("hello doctor");
    // The settings are opened for a conversation that is already in the store; bob's message
    // creates it.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return QVIM::sharedQVIM().imClient()->getConversation(1, bob) != nullptr; },
        std::chrono::seconds(20), "bob's conversation"));
    auto settings = std::make_shared<QVSettingViewController>();
    settings->conversationType = 1;
    settings->targetId = bob;
    auto nav = std::make_shared<pf::NavigationController>(settings);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The switch is the reverse of the block: on means that messages notify. The stored status is
    // read asynchronously, so the tap has to wait until the switch shows it, or it would start
    // from the wrong side.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return settings->switch_newMessageNotify(); },
                                    std::chrono::seconds(20), "the stored status"));
    settings->tableView->layoutIfNeeded();
    auto& notify = *settings->cell_newMessageNotify->swich;
    auto& accounts = *environment().accounts;

    pf::act::toggle(notify);
    // Switching off must set the block at the cloud. Both ends are waited for in turn, because the
    // screen's own state follows the cloud's answer.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return accounts.PushBlocked(doctor, bob); },
                                    std::chrono::seconds(20), "the block at the cloud"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !settings->switch_newMessageNotify(); }));
    EXPECT_FALSE(notify.isOn());
    EXPECT_FALSE(shoot(*window, "conversation_settings").empty());

    accounts.RefusePushBlockChanges(true);
    pf::act::toggle(notify);
    // The switch follows the finger at once, before the cloud has answered. When the refusal
    // arrives it goes back to off, and the block at the cloud is unchanged throughout.
    EXPECT_TRUE(notify.isOn()) << "the person's tap";
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !notify.isOn(); }, std::chrono::seconds(20),
                                    "the refused change to revert"));
    EXPECT_TRUE(accounts.PushBlocked(doctor, bob));
    EXPECT_FALSE(settings->switch_newMessageNotify());

    // The accounts are shared by later tests, so the refusal is lifted here. The last toggle also
    // shows that a refused change does not stop the next one from going through.
    accounts.RefusePushBlockChanges(false);
    pf::act::toggle(notify);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !accounts.PushBlocked(doctor, bob); },
                                    std::chrono::seconds(20), "the unblock at the cloud"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return settings->switch_newMessageNotify(); }));
    EXPECT_TRUE(notify.isOn());
    window.reset();
}

// Public-service accounts found on the cloud, followed from their profile,
// listed in letter sections, and unfollowed again.
TEST_F(KitEndToEndTest, PublicServicesAreSearchedFollowedListedAndUnfollowed) {
    ASSERT_TRUE(connectDoctor());
    auto client = kit().imClient();
    // The search answers through a callback, so the results are collected and read after the wait.
    // No peer is started: the test deals with the cloud and the doctor's store alone.
    Heard<std::vector<std::shared_ptr<QVPublicServiceProfile>>> found;
    client->searchPublicService(
        0, "宠物", [&](const auto& list) { found.add(list); }, nullptr);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return found.size() == 1; }, std::chrono::seconds(20),
                                    "the search"));
    // Results are looked up by name, so the test does not depend on their order. The third name
    // does not contain the word searched for and has to be missing.
    std::map<std::string, std::shared_ptr<QVPublicServiceProfile>> byName;
    const auto results = found.all()[0];
    for (const auto& p : results) byName[p->name.value_or("")] = p;
    ASSERT_TRUE(byName.count("宠物医院联盟"));
    EXPECT_TRUE(byName.count("123宠物热线"));
    EXPECT_FALSE(byName.count("Dog Days"));

    // Follow from the profile screen.
    auto profile = std::make_shared<QVPublicServiceProfileViewController>();
    profile->setServiceProfile(byName["宠物医院联盟"]);
    auto nav = std::make_shared<pf::NavigationController>(profile);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    profile->tableView->layoutIfNeeded();
    ASSERT_EQ(profile->cellCollections()[1].size(), 1u) << "not followed: one action";
    EXPECT_EQ(profile->actionCell->button->currentTitle(), QVKitLocalizedString("Attention"));
    // The action buttons answer to touch down. The profile counts as followed after the cloud has
    // agreed, not at the press, hence the wait.
    profile->actionCell->button->sendActions(pf::kTouchDown);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return profile->serviceProfile()->isFollowed(); },
                                    std::chrono::seconds(20), "the follow"));
    profile->tableView->layoutIfNeeded();
    EXPECT_EQ(profile->actionCell->button->currentTitle(),
              QVKitLocalizedString("EnterOfficialAccount"));
    ASSERT_EQ(profile->cellCollections()[1].size(), 2u) << "followed: enter and unfollow";
    EXPECT_TRUE(profile->rcvdMsgCell);
    auto& accounts = *environment().accounts;
    // The follow is checked at the cloud too, under the account's id; the screen's state alone
    // would not show that it got there.
    auto follows = accounts.FollowsOf(doctor);
    EXPECT_NE(std::find(follows.begin(), follows.end(), "mp-pethospital"), follows.end());
    EXPECT_FALSE(shoot(*window, "public_service_profile").empty());

    // Follow the rest of the catalogue through the library, then list them.
    Heard<int> done;
    // The account followed a moment ago is followed a second time here. The store is later
    // expected to hold exactly as many accounts as were seeded, so a repeated follow must not make
    // a duplicate. Type "mc" maps to conversation type 7, the others to 8.
    for (const auto& account : sandbox::msgcloud::SeedPublicServiceAccounts()) {
        client->subscribePublicService(
            account.type == "mc" ? 7 : 8, account.id, [&] { done.add(1); },
            [&](int32_t) { done.add(0); });
    }
    const size_t seeded = sandbox::msgcloud::SeedPublicServiceAccounts().size();
    // Refusals are counted as well, as 0, so the wait ends once each request has been answered
    // whichever way it went. Whether they succeeded is shown by the store's list afterwards.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return done.size() == seeded; }, std::chrono::seconds(20),
                                    "the follows"));
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            auto list = client->getPublicServiceList();
            return list && list->size() == seeded;
        },
        std::chrono::seconds(20), "the followed accounts in the store"));
    auto list = std::make_shared<QVPublicServiceListViewController>();
    nav->pushViewController(list, false);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !list->allKeys.empty(); },
                                    std::chrono::seconds(20), "the sections"));
    EXPECT_FALSE(list->hideSectionHeader);
    // Names that begin with a digit or a sign have no letter and go under "#", which comes before
    // the letters. Chinese names are filed by the sound of their first character: 中 is zhong, so
    // that one is under Z.
    EXPECT_EQ(list->allKeys.front(), "#");
    std::vector<std::string> hashNames;
    for (const auto& p : list->allFriends["#"]) hashNames.push_back(p->name.value_or(""));
    EXPECT_THAT(hashNames,
                ::testing::UnorderedElementsAre("123宠物热线", "#每日养宠", "9号宠物店"));
    std::vector<std::string> zNames;
    for (const auto& p : list->allFriends["Z"]) zNames.push_back(p->name.value_or(""));
    EXPECT_THAT(zNames, ::testing::Contains("中国兽医协会"));
    list->tableView->layoutIfNeeded();
    EXPECT_EQ(list->tableView->sectionIndexTitles(), list->allKeys);
    // The last index entry is tapped to show that it leads to a section. The list is then put back
    // at its resting place, which is minus the top inset and not 0, so that the picture is taken
    // from the start.
    EXPECT_TRUE(list->tableView->tapSectionIndex(static_cast<int>(list->allKeys.size()) - 1));
    list->tableView->setContentOffset({0, -list->tableView->contentInset().top});
    EXPECT_FALSE(shoot(*window, "public_service_list").empty());
    nav->popViewController(false);
    pf::drainMainQueue();

    // Unfollow from the profile: the action reads "Attention" again.
    profile->tableView->layoutIfNeeded();
    // Of the two action rows the second is the one that unfollows; the first, actionCell, enters
    // the chat.
    profile->cellCollections()[1][1]->button->sendActions(pf::kTouchDown);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return !profile->serviceProfile()->isFollowed(); },
                                    std::chrono::seconds(20), "the unfollow"));
    // Asked for again, since the list fetched earlier is a copy that does not change with the
    // cloud.
    follows = accounts.FollowsOf(doctor);
    EXPECT_EQ(std::find(follows.begin(), follows.end(), "mp-pethospital"), follows.end());
    EXPECT_EQ(profile->actionCell->button->currentTitle(), QVKitLocalizedString("Attention"));
    window.reset();
}

// Menu items of an account: a click item sends its command to the account; a
// page item opens the web page screen and sends its "VIEW" command.
TEST_F(KitEndToEndTest, MenuItemsSendTheirCommandsAndPageItemsOpenTheWebPage) {
    ASSERT_TRUE(connectDoctor());
    auto client = kit().imClient();
    // A copy of the first seeded account, so it stays valid whatever becomes of the list it came
    // from. Its extra text is parsed by the profile into the menu used below.
    auto seeded = sandbox::msgcloud::SeedPublicServiceAccounts().front();
    auto profile = std::make_shared<QVPublicServiceProfile>();
    profile->initContent(seeded.extra);
    ASSERT_TRUE(profile->menu);
    const auto& items = profile->menu->menuItems;
    ASSERT_EQ(items.size(), 3u);
    // Type 2 is an item that sends a click, type 1 one that opens a page. The test relies on these
    // positions in the seeded menu, so they are checked before use.
    ASSERT_EQ(items[0]->type, 2u);
    ASSERT_EQ(items[2]->type, 1u);

    auto chat = std::make_shared<pf::ViewController>();
    auto nav = std::make_shared<pf::NavigationController>(chat);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The cloud keeps messages of other tests and users as well. The filter by class, account and
    // sender leaves the commands of this doctor to this account, in the order they came.
    auto commands = [&] {
        std::vector<nlohmann::json> out;
        for (const auto& m : environment().messages->Messages())
            if (m.classname == "QV:PSCmd" && m.targetId == seeded.id && m.fromUserId == doctor)
                out.push_back(nlohmann::json::parse(m.content));
        return out;
    };
    // The function is called without a chat screen: the client sends the command, and the
    // navigation controller is where a page would be pushed.
    sendPublicServiceMenuItem(*client, 8, seeded.id, *items[0], nav.get());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() == 1; },
                                    std::chrono::seconds(20), "the click command"));
    EXPECT_EQ(commands()[0]["cmd"], "CLICK");
    EXPECT_EQ(commands()[0]["data"], "m-hours");
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "a click item opens nothing";

    sendPublicServiceMenuItem(*client, 8, seeded.id, *items[2], nav.get());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() == 2; },
                                    std::chrono::seconds(20), "the view command"));
    EXPECT_EQ(commands()[1]["cmd"], "VIEW");
    // For a page item the command's data is the address of the page, whereas a click item sends
    // its own key.
    EXPECT_EQ(commands()[1]["data"], items[2]->url.value_or(""));
    auto page =
        std::dynamic_pointer_cast<QVPublicServiceWebViewController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, items[2]->url.value_or(""));

    // A page item whose address is a number is opened as every link is: by
    // the system, with no page screen.
    auto dial = std::make_shared<QVPublicServiceMenuItem>(*items[2]);
    // Changed on a copy of the page item, so the seeded menu keeps its address.
    dial->url = "tel:4008001234";
    sendPublicServiceMenuItem(*client, 8, seeded.id, *dial, nav.get());
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() == 3; },
                                    std::chrono::seconds(20), "the second view command"));
    // Two controllers as before: the chat and the page opened earlier. The number added no screen,
    // though its command still went to the cloud.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_THAT(pf::Application::shared().openedURLs(), ElementsAre("tel:4008001234"));
    window.reset();
}

// The search screen: typing shows the "搜索: " row, the search key runs the
// search on the cloud, results list with the key in green, and a result
// opens its profile.
TEST_F(KitEndToEndTest, TheSearchScreenFindsAccountsOnTheCloudAndOpensAProfile) {
    ASSERT_TRUE(connectDoctor());
    auto search = std::make_shared<QVPublicServiceSearchViewController>();
    auto nav = std::make_shared<pf::NavigationController>(search);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto& table = *search->resultsTableView;
    table.layoutIfNeeded();
    EXPECT_EQ(table.numberOfSections(), 0) << "nothing typed yet";

    // The field is tapped first, since typing needs a field that has the focus, as it does for a
    // person.
    pf::act::tap(search->mySearchBar->searchField());
    pf::act::type(search->mySearchBar->searchField(), "兽医");
    table.layoutIfNeeded();
    ASSERT_EQ(table.numberOfSections(), 1);
    // While a key is being typed the visible search row is the section's header, 50 high, and the
    // table's real row is folded to height 0. After the search it is the other way round: the
    // header goes to 0 and the results are rows.
    EXPECT_EQ(table.rectForHeader(0).height(), 50);
    EXPECT_EQ(search->searchItem()->keyLabel->text(), "兽医");
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 0) << "the hint row is not seen";

    pf::act::pressReturn(search->mySearchBar->searchField());
    // The results are optional: no value means that no search has answered yet, which differs from
    // a search that found nothing. The wait therefore also ends on an empty answer, and the
    // comparison below fails at once.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return search->searchResults.has_value(); },
                                    std::chrono::seconds(20), "the results"));
    table.layoutIfNeeded();
    std::vector<std::string> names;
    for (const auto& p : *search->searchResults) names.push_back(p->name.value_or(""));
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("中国兽医协会", "龙城兽医"));
    EXPECT_EQ(table.rectForHeader(0).height(), 0);
    auto row = std::dynamic_pointer_cast<QVPublicServiceListViewCell>(table.cellForRow({0, 0}));
    ASSERT_TRUE(row);
    // The key is coloured as a run of text inside the name, so one match in the name gives one
    // run.
    EXPECT_EQ(row->nameLabel->textRuns().size(), 1u) << "the key in green";
    EXPECT_FALSE(shoot(*window, "public_service_search").empty());

    table.tapRow({0, 0});
    auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(
        nav->viewControllers().back());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->serviceProfile()->name, search->searchResults->at(0)->name);
    // Opened from a search there is no chat behind the profile. This mark decides what its enter
    // button does later: go back, or open a new chat.
    EXPECT_FALSE(profile->fromConversation);
    window.reset();
}

// An account's chat, entered from the followed accounts and from a profile:
// the entry command reaches the cloud, the account's articles arrive as rows
// that open their pages, menu items send their commands, and the right bar
// button opens the account's profile, whose enter button leads back.
TEST_F(KitEndToEndTest, APublicServiceChatIsEnteredShowsArticlesAndSendsMenuCommands) {
    ASSERT_TRUE(connectDoctor());
    auto client = kit().imClient();
    auto& messages = *environment().messages;
    const std::string account = "mp-cvma";
    Heard<int> followed;
    client->subscribePublicService(
        8, account, [&] { followed.add(1); }, [&](int32_t) { followed.add(0); });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return followed.size() == 1; }, std::chrono::seconds(20),
                                    "the follow"));
    // The answer to the follow and the account's record in the store come separately. The list and
    // the chat read the store, so both have to be waited for.
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return client->getPublicServiceProfile(8, account) != nullptr; },
                            std::chrono::seconds(20), "the account in the store"));
    // Each command becomes one string, "cmd data". A missing data field is read as empty, so the
    // entry command appears as "entry " with its trailing space.
    auto commands = [&] {
        std::vector<std::string> out;
        for (const auto& m : messages.Messages()) {
            if (m.classname != "QV:PSCmd" || m.targetId != account || m.fromUserId != doctor)
                continue;
            auto body = nlohmann::json::parse(m.content);
            out.push_back(body.value("cmd", "") + " " + body.value("data", ""));
        }
        return out;
    };
    // Later counts are taken relative to this one, so commands already with the cloud do not
    // disturb them.
    const size_t before = commands().size();

    // From the list of followed accounts.
    auto list = std::make_shared<QVPublicServiceListViewController>();
    auto nav = std::make_shared<pf::NavigationController>(list);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return list->allFriends.count("Z") != 0; },
                                    std::chrono::seconds(20), "the Z section"));
    list->tableView->layoutIfNeeded();
    const auto& zs = list->allFriends["Z"];
    // The row is found by the account's id and the section by the position of its key, as other
    // accounts may share the letter. With "Z" at index 4 of allKeys, for example, its rows are in
    // section 4.
    auto at = std::find_if(zs.begin(), zs.end(),
                           [&](const auto& p) { return p->publicServiceId == account; });
    ASSERT_NE(at, zs.end());
    const int section = static_cast<int>(
        std::find(list->allKeys.begin(), list->allKeys.end(), "Z") - list->allKeys.begin());
    // The row is scrolled into view before it is tapped, because it may lie below the part of the
    // list that is laid out.
    list->tableView->scrollToRow({section, static_cast<int>(at - zs.begin())},
                                 pf::TableViewScrollPosition::Top, false);
    pf::act::tapRow(*list->tableView, {section, static_cast<int>(at - zs.begin())});
    auto chat =
        std::dynamic_pointer_cast<QVPublicServiceChatViewController>(nav->viewControllers().back());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->title(), "中国兽医协会");
    // Opening the chat sends the entry command by itself; no button is pressed for it.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() == before + 1; },
                                    std::chrono::seconds(20), "the entry command"));
    EXPECT_EQ(commands().back(), "entry ");

    // The account sends one article and then three.
    messages.Inject(account, doctor, 8, "QV:PSImgTxtMsg",
                    sandbox::msgcloud::SeedSingleArticleBody("http://127.0.0.1"));
    messages.Inject(account, doctor, 8, "QV:PSMultiImgTxtMsg",
                    sandbox::msgcloud::SeedMultiArticleBody("http://127.0.0.1"));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return chat->conversationDataRepository.size() == 2; },
                                    std::chrono::seconds(20), "the two articles"));
    auto& rows = *chat->conversationMessageCollectionView;
    rows.layoutIfNeeded();
    // The first article may have moved out of sight when the second arrived. A cell can be fetched
    // only for a visible item, so the list is scrolled there first, and again for the second one.
    rows.scrollToItem({0, 0}, pf::CollectionViewScrollPosition::Top, false);
    auto single = std::dynamic_pointer_cast<QVPublicServiceImgTxtMsgCell>(rows.cellForItem({0, 0}));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->titleLabel->text(), "春季疫苗接种提醒");
    EXPECT_FALSE(shoot(*window, "public_service_chat").empty());
    pf::act::tap(*single->container);
    auto page =
        std::dynamic_pointer_cast<QVPublicServiceWebViewController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/articles/vaccine.html");
    nav->popViewController(false);
    rows.scrollToItem({0, 1}, pf::CollectionViewScrollPosition::Bottom, false);
    auto multi =
        std::dynamic_pointer_cast<QVPublicServiceMultiImgTxtCell>(rows.cellForItem({0, 1}));
    ASSERT_TRUE(multi);
    multi->tableView->layoutIfNeeded();
    // A message of several articles holds a table of its own. Its row 1 is tapped rather than the
    // top one, to show that the page opened is that of the article under the finger.
    pf::act::tapRow(*multi->tableView, {0, 1});
    page =
        std::dynamic_pointer_cast<QVPublicServiceWebViewController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, "http://127.0.0.1/articles/a2.html");
    nav->popViewController(false);

    // A click item, then a page item, from the menu in the input's place.
    auto stored = client->getPublicServiceProfile(8, account);
    // The menu is read from the store, where the follow put it. Its names serve to find the
    // buttons on screen, so the test does not spell them out.
    ASSERT_TRUE(stored && stored->menu);
    const auto& items = stored->menu->menuItems;
    auto* menu = chat->chatSessionInputBarControl->menuContainerView();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(pf::act::tapText(*menu, items[0]->name.value_or("")));
    // Compared as an object: the chat itself is still on top, not merely some controller of the
    // same kind.
    EXPECT_EQ(nav->viewControllers().back(), chat) << "a click item opens nothing";
    ASSERT_TRUE(pf::act::tapText(*menu, items[2]->name.value_or("")));
    page =
        std::dynamic_pointer_cast<QVPublicServiceWebViewController>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, items[2]->url.value_or(""));
    nav->popViewController(false);
    // Entry, click and view make three more than before. They are compared by position, which also
    // fixes the order in which they reached the cloud.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() == before + 3; },
                                    std::chrono::seconds(20), "the menu commands"));
    EXPECT_EQ(commands()[before + 1], "CLICK m-hours");
    EXPECT_EQ(commands()[before + 2], "VIEW " + items[2]->url.value_or(""));
    EXPECT_EQ(chat->conversationDataRepository.size(), 2u) << "commands make no rows";

    // The right bar button opens the account's profile; entering goes back.
    pf::act::tapBarButton(*chat->navigationItem().rightBarButtonItem());
    auto profile = std::dynamic_pointer_cast<QVPublicServiceProfileViewController>(
        nav->viewControllers().back());
    ASSERT_TRUE(profile);
    // A profile opened from the chat knows it. Its enter button therefore goes back to the same
    // chat object and sends no further entry command, as the count after the second entry
    // confirms.
    EXPECT_TRUE(profile->fromConversation);
    EXPECT_EQ(profile->serviceProfile()->name, "中国兽医协会");
    profile->tableView->layoutIfNeeded();
    profile->actionCell->button->sendActions(pf::kTouchDown);
    EXPECT_EQ(nav->viewControllers().back(), chat);
    chat->leftBarButtonItemPressed();
    EXPECT_EQ(nav->viewControllers().back(), list);

    // From a profile opened elsewhere: a new chat, with its own entry command.
    auto elsewhere = std::make_shared<QVPublicServiceProfileViewController>();
    elsewhere->setServiceProfile(client->getPublicServiceProfile(8, account));
    nav->pushViewController(elsewhere, false);
    elsewhere->tableView->layoutIfNeeded();
    // This profile was not opened from a chat, so entering makes a new one. The fourth command, a
    // second "entry ", belongs to it.
    elsewhere->actionCell->button->sendActions(pf::kTouchDown);
    auto again =
        std::dynamic_pointer_cast<QVPublicServiceChatViewController>(nav->viewControllers().back());
    ASSERT_TRUE(again);
    EXPECT_NE(again, chat);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return commands().size() == before + 4; },
                                    std::chrono::seconds(20), "the second entry"));
    EXPECT_EQ(commands().back(), "entry ");
    // Both chats are told that they disappear, because dropping the window does not pop them.
    again->viewWillDisappear(false);
    chat->viewWillDisappear(false);
    window.reset();
}

// A person's chat: the right bar button opens the conversation's settings.
TEST_F(KitEndToEndTest, AChatsRightBarButtonOpensItsSettings) {
    ASSERT_TRUE(connectDoctor());
    auto chat = std::make_shared<QVConversationViewController>(1, bob);
    auto nav = std::make_shared<pf::NavigationController>(chat);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // No peer is running, since nothing is sent. What counts is that the settings get the type and
    // the target of the chat they were opened from.
    pf::act::tapBarButton(*chat->navigationItem().rightBarButtonItem());
    auto settings =
        std::dynamic_pointer_cast<QVSettingViewController>(nav->viewControllers().back());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->conversationType, 1u);
    EXPECT_EQ(settings->targetId, bob);
    chat->viewWillDisappear(false);
    window.reset();
}

// The doctor's chat screen with bob's library client in the peer process.
class ChatEndToEndTest : public KitEndToEndTest {
  protected:
    // The screen is closed while the doctor is still signed in, as leaving a chat writes to the
    // store. Refusals and held answers are then lifted, because the cloud is shared and the next
    // test would inherit them. Holding is switched off before the held answers are released. The
    // base's TearDown comes last, since it signs out.
    void TearDown() override {
        if (screen) screen->viewWillDisappear(false);
        screen.reset();
        environment().messages->RefuseMessagesTo(bob, 0);
        environment().messages->RefuseMessagesTo("vets", 0);
        environment().cloud.SetHoldAnswers(false);
        environment().cloud.ReleaseAnswers();
        KitEndToEndTest::TearDown();
    }
    // Runs the calls a window would make, in their usual order, without a window. To open a chat
    // again, a test first calls viewWillDisappear on the old screen, which is when its draft is
    // saved; then this function replaces it.
    void open(uint64_t type, const std::string& target) {
        screen = std::make_shared<QVConversationViewController>(type, target);
        screen->view();
        screen->viewWillAppear(false);
        screen->viewDidAppear(false);
    }
    // Notices are put in brackets, so one list shows both texts and notices in the order of the
    // rows. Other kinds of message are skipped, so with pictures in the chat a position here is
    // not a position in the repository.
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
    // Needs at least one row. The states met in these tests are 10 while sending, 20 failed and 30
    // sent.
    uint64_t lastStatus() const { return screen->conversationDataRepository.back()->sentStatus; }
    // Sends as a person would, from the text box. True means that the row is there, not that the
    // message went out; tests that need that wait for the status themselves.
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
    open(1, bob);
    // The last n texts, or fewer when there are not that many: with 5 texts and n = 3 it starts at
    // index 2, with 2 texts at index 0.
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
    // Sending, unless the cloud's answer on loopback came first.
    EXPECT_THAT(lastStatus(), ::testing::AnyOf(10u, 30u));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return lastStatus() == 30u; }, std::chrono::seconds(20),
                                    "the sent status"));
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    // The peer's line is compared whole: the zero after "recv", the sender, the object name and
    // the text.
    EXPECT_EQ(line, "recv 0 " + doctor + " QV:TxtMsg 请说");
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
    // Two things have to happen, in either order: the row turns to failed, and a notice is added
    // after it. The text behind the assertion shows rows, status and id, because a timeout alone
    // would not tell which one is missing.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            return texts().size() == 2 && screen->conversationDataRepository[0]->sentStatus == 20;
        },
        std::chrono::seconds(20), "the failed mark and the notice row"))
        << ::testing::PrintToString(texts()) << " status "
        << (screen->conversationDataRepository.empty()
                ? 0
                : screen->conversationDataRepository[0]->sentStatus)
        << " id "
        << (screen->conversationDataRepository.empty()
                ? 0
                : screen->conversationDataRepository[0]->messageId);
    EXPECT_THAT(texts(), ElementsAre("大家好", "[你已不在该群组中]"));

    // Lifted before the resend, otherwise the new attempt would be refused too and add a second
    // notice.
    environment().messages->RefuseMessagesTo("vets", 0);
    auto failed = screen->conversationDataRepository[0];
    screen->didTapmessageFailedStatusViewForResend(failed);
    // There are still two rows: the failed one is taken away and the resent one is added at the
    // end. That is why the notice now stands before the text.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return texts().size() == 2 && lastStatus() == 30u; },
                                    std::chrono::seconds(20), "the resent row"));
    EXPECT_THAT(texts(), ElementsAre("[你已不在该群组中]", "大家好"));
    // The new row sends the same message: with the failed one's id.
    std::vector<int64_t> ids;
    // Reads the ids from the packets the cloud received. The filter keeps group messages to "vets"
    // with this text, so the last two are the refused attempt and the resend, and the same client
    // id shows that it is one message sent twice.
    for (const auto& packet : environment().cloud.received()) {
        UpStreamFields up;
        if (packet.topic == "pgMsgP" && packet.targetId == "vets" &&
            ParseUpStreamMessage(*CPayloadEnvironment::Shared(), packet.payload.data(),
                                 packet.payload.size(), up) &&
            up.content.find("大家好") != std::string::npos) {
            ids.push_back(up.clientMsgId);
        }
    }
    ASSERT_GE(ids.size(), 2u);
    EXPECT_NE(ids.back(), 0);
    EXPECT_EQ(ids[ids.size() - 2], ids.back());

    // The notice is stored: it shows again when the screen opens again.
    screen->viewWillDisappear(false);
    // Opened from the store this time, so the order and the single copy of the text must be saved
    // ones, not just rows kept by the old screen.
    open(3, "vets");
    EXPECT_THAT(texts(), ElementsAre("[你已不在该群组中]", "大家好"));
}

// The refusal comes after the person left the chat: the send stores the
// notice all the same, and the chat shows it when opened again.
TEST_F(ChatEndToEndTest, ARefusalAfterTheChatWasClosedLeavesItsNoticeForTheNextOpening) {
    ASSERT_TRUE(connectDoctor());
    environment().messages->RefuseMessagesTo("vets", 22406);
    // Holds back the answers to group messages and no others, so the doctor can still do the rest.
    // It is set before the text is sent, or the refusal could come while the chat is open.
    environment().cloud.SetHoldAnswers(true, "pgMsgP");
    open(3, "vets");
    const std::string words = "还在群里吗";
    ASSERT_TRUE(say(words));
    auto sentToCloud = [&] {
        for (const auto& packet : environment().cloud.received()) {
            UpStreamFields up;
            if (packet.topic == "pgMsgP" && packet.targetId == "vets" &&
                ParseUpStreamMessage(*CPayloadEnvironment::Shared(), packet.payload.data(),
                                     packet.payload.size(), up) &&
                up.content.find(words) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // The message must have reached the cloud before the chat is closed; otherwise the test might
    // close it before the refusal was even due.
    ASSERT_TRUE(pf::test::pumpUntil(sentToCloud, std::chrono::seconds(20), "the held send"));
    screen->viewWillDisappear(false);
    // With the screen gone, it cannot be the one to write the notice when the answer comes.
    screen.reset();

    environment().cloud.SetHoldAnswers(false);
    environment().cloud.ReleaseAnswers();
    // Looks in the store itself, without a screen, for a notice among the ten latest messages of
    // the group.
    auto noticeStored = [&] {
        auto rows = kit().imClient()->getLatestMessages(3, "vets", 10);
        return rows && std::any_of(rows->begin(), rows->end(), [](const QVMessagePtr& m) {
                   return dynamic_cast<QVInformationNotificationMessage*>(m->content.get());
               });
    };
    ASSERT_TRUE(pf::test::pumpUntil(noticeStored, std::chrono::seconds(20), "the stored notice"));
    open(3, "vets");
    // The notice follows the text it belongs to, although it was stored while nobody was looking,
    // and the text is marked failed.
    EXPECT_THAT(texts(), ElementsAre(words, "[你已不在该群组中]"));
    EXPECT_EQ(screen->conversationDataRepository[0]->sentStatus, 20u);
}

// A picture the object store refuses: its row shows failed, and so does the
// row of every later opening of the chat, also after signing in again, with
// the mark that sends it again; tapped, the picture goes out and its new row
// is sent.
TEST_F(ChatEndToEndTest, AFailedPictureIsFailedOnEveryOpeningAndItsResendIsSent) {
    auto& objects = environment().objects;
    // An ASSERT that fails leaves the test at once. The destructor still runs then, and makes the
    // shared object store accept uploads again for the tests that follow.
    struct Refusing {
        sandbox::msgcloud::ObjectStore& objects;
        ~Refusing() { objects.SetUploadReply(std::nullopt); }
    } refusing{objects};
    objects.SetUploadReply("HTTP/1.1 503 Service Unavailable");
    // No process is started for erin, so whether the picture went out is read from the cloud's
    // messages at the end.
    const std::string erin = environment().user("erin");
    users->add(erin, "Erin");
    ASSERT_TRUE(connectDoctor());
    std::shared_ptr<pf::Window> window;
    // Puts the chat into a real window, unlike open(): this test looks at cells and taps the
    // failed mark, and both need rows laid out on screen.
    auto show = [&] {
        screen = std::make_shared<QVConversationViewController>(1, erin);
        window = std::make_shared<pf::Window>(pf::Screen::bounds());
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        pf::drainMainQueue();
    };
    auto pictureRows = [&] {
        std::vector<std::shared_ptr<QVMessageModel>> out;
        for (auto& m : screen->conversationDataRepository)
            if (dynamic_cast<QVImageMessage*>(m->content.get())) out.push_back(m);
        return out;
    };
    // 0 stands for "not found", which is how the end of the test sees that the failed message was
    // removed. The states used here, 20 and 30, cannot be confused with it.
    auto storedStatus = [&](int64_t id) -> uint32_t {
        auto latest = kit().imClient()->getLatestMessages(1, erin, 10);
        if (latest)
            for (auto& m : *latest)
                if (m->messageId == id) return m->sentStatus;
        return 0;
    };
    // The failed row's cell, laid out on screen.
    auto failedCell = [&]() -> std::shared_ptr<QVImageMessageCell> {
        // The list is laid out to know its size, scrolled to the last item and laid out again,
        // because the item's cell exists after it has come into view.
        auto& list = *screen->conversationMessageCollectionView;
        list.layoutIfNeeded();
        screen->scrollToBottomAnimated(false);
        list.layoutIfNeeded();
        return std::dynamic_pointer_cast<QVImageMessageCell>(
            list.cellForItem({0, list.numberOfItemsInSection(0) - 1}));
    };

    show();
    screen->sendImageMessage(
        QVImageMessage::messageWithImage(pf::Image::filled({240, 180}, pf::Color::blue())),
        std::nullopt);
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return pictureRows().size() == 1 && pictureRows()[0]->sentStatus == 20; },
        std::chrono::seconds(20), "the failed mark"));
    // Remembered so that later openings can be shown to bring back this very message and not a new
    // attempt.
    const int64_t failedId = pictureRows()[0]->messageId;
    EXPECT_EQ(storedStatus(failedId), 20u);

    for (const char* when : {"reopened", "signed_in_again"}) {
        SCOPED_TRACE(when);
        screen->viewWillDisappear(false);
        // Taking the old screen off the window ends its part before the next one is shown. In the
        // second round the doctor signs out in between, so the failed state has to come from the
        // store of the new session.
        window->setRootViewController(nullptr);
        if (std::string(when) == "signed_in_again") {
            kit().logout();
            ASSERT_TRUE(connectDoctor());
        }
        show();
        ASSERT_EQ(pictureRows().size(), 1u);
        EXPECT_EQ(pictureRows()[0]->messageId, failedId);
        EXPECT_EQ(pictureRows()[0]->sentStatus, 20u);
        auto cell = failedCell();
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->model()->messageId, failedId);
        // The mark for sending again must be visible and no progress shown, or the row would look
        // as if the upload were still running.
        EXPECT_FALSE(cell->messageFailedStatusView().isHidden());
        EXPECT_FALSE(cell->isShowingProgress());
        EXPECT_FALSE(shoot(*window, std::string("chat_failed_picture_") + when).empty());
    }

    objects.SetUploadReply(std::nullopt);
    auto cell = failedCell();
    ASSERT_TRUE(cell);
    // The tap goes to the mark on the cell, so it also shows that the mark can be reached on
    // screen, not merely that its handler works.
    ASSERT_TRUE(pf::act::tap(cell->messageFailedStatusView()));
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return pictureRows().size() == 1 && pictureRows()[0]->sentStatus == 30; },
        std::chrono::seconds(20), "the resent picture sent"));
    const int64_t resentId = pictureRows()[0]->messageId;
    // The resent picture is stored as a new message with an id of its own and the failed one is
    // deleted, so the chat still has one picture row.
    EXPECT_NE(resentId, failedId);
    EXPECT_EQ(storedStatus(resentId), 30u);
    EXPECT_EQ(storedStatus(failedId), 0u);  // the failed one is gone
    bool toErin = false;
    for (const auto& m : environment().messages->Messages())
        toErin |= m.classname == "QV:ImgMsg" && m.targetId == erin && m.fromUserId == doctor;
    EXPECT_TRUE(toErin);
    screen->viewWillDisappear(false);
    window->setRootViewController(nullptr);
}

// A picture whose upload is refused twice and then taken: resent each time
// from its file, it reaches bob once, and one picture file is left.
TEST_F(ChatEndToEndTest, APictureResentUntilItGoesLeavesOneFileAndArrivesOnce) {
    auto& objects = environment().objects;
    struct Refusing {
        sandbox::msgcloud::ObjectStore& objects;
        ~Refusing() { objects.SetUploadReply(std::nullopt); }
    } refusing{objects};
    startBob();
    ASSERT_TRUE(connectDoctor());
    open(1, bob);
    // The picture files lie in a folder of the signed-in user. As the doctor is new to this test,
    // files found there are its own.
    const std::filesystem::path folder =
        std::filesystem::path(QVUtilities::vessImageCacheDirectory()) / doctor / "QVImageCache";
    // The error code makes a folder that does not exist yet read as empty instead of throwing. The
    // names are sorted because a folder is listed in no fixed order.
    auto files = [&] {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Gives the last picture row, or null when there is none; the wait in settled() checks for
    // null before it looks at the status.
    auto pictureRow = [&]() -> std::shared_ptr<QVMessageModel> {
        std::shared_ptr<QVMessageModel> found;
        for (auto& m : screen->conversationDataRepository)
            if (dynamic_cast<QVImageMessage*>(m->content.get())) found = m;
        return found;
    };
    auto settled = [&](uint64_t status) {
        return pf::test::pumpUntil(
            [&] {
                auto row = pictureRow();
                return row && row->sentStatus == status;
            },
            std::chrono::seconds(20), "the picture's row at " + std::to_string(status));
    };

    objects.SetUploadReply("HTTP/1.1 503 Service Unavailable");
    screen->sendImageMessage(
        QVImageMessage::messageWithImage(pf::Image::filled({320, 240}, pf::Color::green())),
        std::nullopt);
    ASSERT_TRUE(settled(20));
    // The file is named after its message: id 7 would give "Image_7". A resent picture gets a new
    // id, so the old file must be gone and one under the new name must be there.
    EXPECT_THAT(files(), ElementsAre("Image_" + std::to_string(pictureRow()->messageId)));
    // Refused again: still the one file, of the newest attempt.
    screen->didTapmessageFailedStatusViewForResend(pictureRow());
    ASSERT_TRUE(settled(20));
    EXPECT_THAT(files(), ElementsAre("Image_" + std::to_string(pictureRow()->messageId)));

    // Uploads are accepted from here on, so the third attempt is the one that goes through, using
    // the file that the two refused ones left.
    objects.SetUploadReply(std::nullopt);
    screen->didTapmessageFailedStatusViewForResend(pictureRow());
    ASSERT_TRUE(settled(30));
    EXPECT_THAT(files(), ElementsAre("Image_" + std::to_string(pictureRow()->messageId)));
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_TRUE(line.starts_with("recv 0 " + doctor + " QV:ImgMsg")) << line;
    // Whatever came before this text has reached bob: no second picture.
    ASSERT_TRUE(say("图片收到了吗"));
    ASSERT_TRUE(peer.Take("recv", line));
    // The peer reports messages in the order they arrive. Had a second picture gone out, its line
    // would come before this text and the comparison would fail.
    EXPECT_EQ(line, "recv 0 " + doctor + " QV:TxtMsg 图片收到了吗");
    // Counted at the cloud as well: two refused attempts must not have left messages there, so one
    // picture from the doctor to bob is all there may be.
    size_t pictures = 0;
    for (const auto& m : environment().messages->Messages())
        pictures += m.classname == "QV:ImgMsg" && m.targetId == bob && m.fromUserId == doctor;
    EXPECT_EQ(pictures, 1u);
}

TEST_F(ChatEndToEndTest, PagesBackThroughAHundredStoredMessagesAndKeepsTheDraft) {
    startBob();
    ASSERT_TRUE(connectDoctor());
    Posted dispatched(kQVKitDispatchMessageNotification);
    for (int i = 1; i <= 100; ++i) bobSays("第" + std::to_string(i) + "条");
    // All hundred are stored before the chat opens, so the first page comes from the store and no
    // row arrives from the network meanwhile.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return dispatched.posts.size() == 100; },
                                    std::chrono::seconds(60), "a hundred texts"));
    open(1, bob);
    // A page has ten messages and the newest come first, so the chat opens with 91 to 100.
    ASSERT_EQ(texts().size(), 10u);
    EXPECT_EQ(texts().front(), "第91条");
    auto& list = *screen->conversationMessageCollectionView;
    while (texts().front() != "第1条") {
        size_t before = texts().size();
        // Imitates pulling the list down past its top by 20 and letting go, which asks for the ten
        // messages before. Nine rounds lead from 10 rows to 100. The offset is put back afterwards
        // so that the next pull starts from rest.
        list.setContentOffset({0, -20});
        screen->scrollViewDidEndDragging(list, false);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return texts().size() == before + 10; },
                                        std::chrono::seconds(10), "the next page"));
        list.setContentOffset({0, 0});
    }
    // A set drops repeated ids, so a hundred of them shows that no message was loaded twice where
    // two pages meet.
    std::set<int64_t> ids;
    for (auto& m : screen->conversationDataRepository) ids.insert(m->messageId);
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(texts().size(), 100u);
    EXPECT_EQ(texts().back(), "第100条");

    // The draft ends in a space and comes back without it: it is trimmed on the way, and the test
    // fixes that. It is saved when the chat is left.
    screen->inputTextView->setText("明天复诊 ");
    screen->viewWillDisappear(false);
    open(1, bob);
    EXPECT_EQ(screen->inputTextView->text(), "明天复诊");
}

// A chat with an owner who has written nothing yet: the draft typed there
// shows in the list and is in the box when the chat opens again; its first
// message still makes the conversation known to the cloud.
TEST_F(ChatEndToEndTest, ADraftInAChatWithoutMessagesIsKeptAndListed) {
    ASSERT_TRUE(connectDoctor());
    const std::string owner = environment().user("newowner");
    users->add(owner, "王女士");
    auto list = std::make_shared<CountingList>(std::vector<uint32_t>{1}, std::vector<uint32_t>{});
    auto nav = std::make_shared<pf::NavigationController>(list);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto rows = [&] {
        std::vector<std::string> out;
        for (const auto& row : list->conversationListDataSource) out.push_back(row->targetId);
        return out;
    };
    // One visit to the chat: open it from the list, let the caller type, go back and wait for the
    // list to load again. The number of loads is taken before the chat opens, so the load it
    // causes is sure to be seen. An ASSERT failing in here leaves the visit, not the test.
    auto visit = [&](const std::function<void()>& typing) {
        const int loads = list->loads;
        screen = std::make_shared<QVConversationViewController>(1, owner);
        nav->pushViewController(screen, false);
        pf::drainMainQueue();
        typing();
        nav->popViewController(false);
        ASSERT_TRUE(pf::test::pumpUntil([&] { return list->loads > loads; },
                                        std::chrono::seconds(10), "the list's reload"));
        settle();
    };

    visit([&] {
        EXPECT_TRUE(screen->conversationDataRepository.empty());
        screen->inputTextView->setText("明天上午复诊 ");
    });
    // The conversation has no message, so this row exists because of the draft alone. The row
    // shows the word for a draft in red, in place of a last message.
    ASSERT_THAT(rows(), ElementsAre(owner));
    list->conversationListTableView->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<QVConversationCell>(
        list->conversationListTableView->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->messageContentLabel->text(), QVKitLocalizedString("Draft"));
    EXPECT_EQ(cell->messageContentLabel->textColor(), pf::Color::rgb255(204, 33, 33));
    EXPECT_FALSE(shoot(*window, "conversation_list_new_chat_draft").empty());

    // The text is read and left as it is. Opening must not use the draft up: leaving without a
    // change has to keep it and its row.
    visit([&] { EXPECT_EQ(screen->inputTextView->text(), "明天上午复诊"); });
    ASSERT_THAT(rows(), ElementsAre(owner)) << "the draft is kept again on leaving";

    // Opened and left empty, the chat is no row of the list.
    visit([&] { screen->inputTextView->setText(""); });
    // With the box emptied nothing is left that would justify a row, so the conversation leaves
    // the list again.
    EXPECT_TRUE(rows().empty());

    visit([&] { screen->inputTextView->setText("还在吗"); });
    // Not done through visit(), since that leaves the chat at once, while here it has to stay open
    // until the message is sent. A draft is waiting from the visit before, so the conversation is
    // already known to the store.
    screen = std::make_shared<QVConversationViewController>(1, owner);
    nav->pushViewController(screen, false);
    pf::drainMainQueue();
    ASSERT_TRUE(say("还在吗"));
    // The cloud learns of a conversation with its first message. The record made earlier for the
    // draft must not be taken as a sign that the cloud knows it already. The entry looked for is
    // the doctor, the owner and conversation type 1.
    EXPECT_TRUE(pf::test::pumpUntil(
        [&] {
            auto relations = environment().messages->Relations();
            return std::find(relations.begin(), relations.end(),
                             std::make_tuple(doctor, owner, 1)) != relations.end();
        },
        std::chrono::seconds(10), "the new conversation told to the cloud"));
    nav->popViewController(false);
    screen.reset();
    window.reset();
}

// The doctor's voice, album pictures and a place, each through the chat
// screen's own path, reach the peer (erin), who fetches the pictures full
// size.
TEST_F(ChatEndToEndTest, VoicePicturesAndAPlaceGoOutThroughTheChatScreen) {
    media_test::resetMedia();
    ASSERT_TRUE(pf::AudioInput::setInputFile(media_test::voiceFixture()));
    auto photos = environment().home / "chat-photos";
    std::filesystem::create_directories(photos / "Camera Roll");
    for (int i = 0; i < 3; ++i)
        writePhoto(photos / "Camera Roll" / ("IMG_010" + std::to_string(i) + ".jpg"),
                   0.2 + i * 0.3);
    pf::PhotoLibrary::setRootFolder(photos);
    pf::LocationServices::reset();
    pf::LocationServices::setCurrentLocation(pf::Location{{-34.6037, -58.3816}});
    pf::Placemark obelisk;
    obelisk.addressDictionary = {{"Name", "Obelisco"}};
    pf::LocationServices::setPlacemarks({obelisk});
    const std::string erin = environment().user("erin");
    users->add(erin, "Erin");
    // The peer signs in as erin, not bob, so what its "recv" lines report comes from this test's
    // chat with her.
    StartLibraryPeer(peer, PEMO_LIB_PEER, environment().home, environment().cloud.naviUrl(),
                     kAppKey, token(erin), erin);
    ASSERT_TRUE(connectDoctor());
    // The chat sits in a navigation controller inside a window, because the album is presented
    // from it and the place picker pushed onto it.
    screen = std::make_shared<QVConversationViewController>(1, erin);
    auto nav = std::make_shared<pf::NavigationController>(screen);
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Collects the status notices of the rows from the start; the upload progress of the pictures
    // is looked up in it later.
    Posted notices(kQVMessageCellUpdateSendingStatusNotification);
    // Selects rows by comparing the address of the content's class object, and takes only what the
    // doctor sent. Erin's voice answer is therefore not counted among the doctor's own voices.
    auto rowsOf = [&](const QVMessageContentClass& cls) {
        std::vector<std::shared_ptr<QVMessageModel>> out;
        for (auto& m : screen->conversationDataRepository)
            if (m->content && &m->content->getClass() == &cls &&
                m->messageDirection == QVMessageDirection_SEND)
                out.push_back(m);
        return out;
    };
    // Asks for exactly n rows, so a row too many fails as well as one that has not gone out.
    auto allSent = [&](const QVMessageContentClass& cls, size_t n) {
        auto rows = rowsOf(cls);
        if (rows.size() != n) return false;
        for (auto& r : rows)
            if (r->sentStatus != 30) return false;
        return true;
    };
    const size_t voicesBefore = rowsOf(QVVoiceMessage::contentClass()).size();

    // Voice: held so that 1.0 s is recorded (too short), then 1.1 s (sent).
    pf::Button button;
    {
        pf::VirtualClock clock;
        // One press of the record button: touch down, time passing, touch up inside, then 400 ms
        // more. Recording runs on for those 400 ms after the release: held for 600 it lasts 1.0 s,
        // held for 700 it lasts 1.1 s.
        auto hold = [&](std::chrono::milliseconds held) {
            screen->didTouchRecordButon(button, pf::kTouchDown);
            pf::test::advanceAndDrain(clock, held);
            screen->didTouchRecordButon(button, pf::kTouchUpInside);
            pf::test::advanceAndDrain(clock, std::chrono::milliseconds(400));
            pf::drainMainQueue();
        };
        hold(std::chrono::milliseconds(600));
        ASSERT_TRUE(screen->voiceCaptureControl);
        // 1.0 s is still too short; a voice has to be longer than that. The overlay stays to say
        // so and goes after another second, while the recording that is long enough takes it away
        // without that delay.
        EXPECT_EQ(screen->voiceCaptureControl->duration(), 1.0);
        EXPECT_FALSE(shoot(*window, "chat_voice_too_short").empty());
        pf::test::advanceAndDrain(clock, std::chrono::seconds(1));
        EXPECT_FALSE(screen->voiceCaptureControl);
        hold(std::chrono::milliseconds(700));
        EXPECT_FALSE(screen->voiceCaptureControl);
    }
    // One voice more than before: the press that was too short made no row.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return allSent(QVVoiceMessage::contentClass(), voicesBefore + 1); },
        std::chrono::seconds(20), "the voice row sent"));
    std::string line;
    ASSERT_TRUE(peer.Take("recv", line));
    const std::string head = "recv 0 " + doctor + " QV:VcMsg 1s ";
    ASSERT_TRUE(line.starts_with(head)) << line;
    // 1.1 s is sent with the whole seconds, as "1s". The size is in bytes, so a second of 8000
    // samples at 2 bytes gives at least 16000.
    EXPECT_GE(std::stoul(line.substr(head.size())), 8000u * 2) << "a second of 8 kHz samples";

    // Erin answers with the same recording: its row in the chat plays it, the
    // sound follows the fixture, and the message is stored as listened.
    auto recording = std::static_pointer_cast<QVVoiceMessage>(
        rowsOf(QVVoiceMessage::contentClass()).back()->content);
    ASSERT_TRUE(recording->wavAudioData);
    auto file = pf::test::testHome() / "erin-voice.caf";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before the peer is told its path.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(recording->wavAudioData->data()),
               static_cast<std::streamsize>(recording->wavAudioData->size()));
    peer.Send("voice " + doctor + " 1 " + file.string());
    ASSERT_TRUE(peer.Take("sent", line));
    std::optional<int> answer;
    // The wait itself finds the index of erin's row: the last received voice in the chat.
    // Direction tells it apart from the doctor's own voice above it.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            for (size_t i = 0; i < screen->conversationDataRepository.size(); ++i) {
                auto& m = *screen->conversationDataRepository[i];
                if (m.messageDirection == QVMessageDirection_RECEIVE &&
                    dynamic_cast<QVVoiceMessage*>(m.content.get()))
                    answer = static_cast<int>(i);
            }
            return answer.has_value();
        },
        std::chrono::seconds(20), "erin's voice row"));
    auto& list = *screen->conversationMessageCollectionView;
    list.layoutIfNeeded();
    // The row has to be in view to have a cell; the layout before and after the scrolling makes
    // sure of that.
    list.scrollToItem({0, *answer}, pf::CollectionViewScrollPosition::Bottom, false);
    list.layoutIfNeeded();
    auto voiceRow = std::dynamic_pointer_cast<QVVoiceMessageCell>(list.cellForItem({0, *answer}));
    ASSERT_TRUE(voiceRow);
    ASSERT_TRUE(voiceRow->voiceUnreadTagView);
    EXPECT_FALSE(shoot(*window, "chat_voice_rows").empty());
    // Tapping the bubble starts the player directly, so it is checked without a wait. The sound is
    // compared by correlation, as it was encoded with loss on its way.
    ASSERT_TRUE(pf::act::tap(*voiceRow->bubbleBackgroundView));
    auto& player = QVVoicePlayer::defaultPlayer();
    ASSERT_TRUE(player.isPlaying && player.audioPlayer);
    EXPECT_GT(media_test::bestCorrelation(pf::AudioInput::input()->samples,
                                          player.audioPlayer->audio().samples),
              0.95);
    player.stopPlayVoice();
    auto stored = kit().imClient()->getLatestMessages(1, erin, 1);
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ((*stored)[0]->receivedStatus, 2u) << "listened";

    // Three album pictures, each with its own upload progress.
    const size_t imagesBefore = rowsOf(QVImageMessage::contentClass()).size();
    screen->openSystemAlbum();
    std::shared_ptr<QVAlbumListViewController> albums;
    // The album list comes inside a navigation controller presented over the chat, some time after
    // the call. The same condition that waits for it also fetches it.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto* shown = dynamic_cast<pf::NavigationController*>(nav->presentedViewController());
        if (shown)
            albums =
                std::dynamic_pointer_cast<QVAlbumListViewController>(shown->viewControllers()[0]);
        return albums != nullptr;
    }));
    pf::act::tapRow(albums->tableView(), {0, 0});
    std::shared_ptr<QVImagePickerViewController> grid;
    // The grid is the second controller of the album's own navigation. It is pushed after the tap
    // on the album, so the test waits until there are two.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        auto* albumNav = albums->navigationController();
        if (albumNav && albumNav->viewControllers().size() == 2)
            grid = std::dynamic_pointer_cast<QVImagePickerViewController>(
                albumNav->viewControllers()[1]);
        return grid != nullptr;
    }));
    for (int item = 0; item < 3; ++item) grid->collectionViewDidSelectItem(item);
    EXPECT_FALSE(shoot(*window, "chat_album_grid").empty());
    // Taken just before the pictures are handed over, so the send times can be measured from it as
    // lower limits.
    const int64_t picked = pf::Clock::nowMillisSince1970();
    grid->btnSendCliced();
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] { return allSent(QVImageMessage::contentClass(), imagesBefore + 3); },
        std::chrono::seconds(30), "three picture rows sent"));
    auto images = rowsOf(QVImageMessage::contentClass());
    // Drops the pictures that were there before, leaving the three new ones in the order of
    // picking.
    images.erase(images.begin(), images.begin() + static_cast<long>(imagesBefore));
    for (size_t i = 0; i < images.size(); ++i) {
        bool progressed = false;
        for (const auto& n : notices.posts.all()) {
            // The notice names its row by message id. A notice of 100 percent for that id has to
            // exist for each of the three, so one picture's progress cannot stand in for
            // another's.
            auto note = *n.objectAs<std::shared_ptr<QVMessageCellNotificationModel>>();
            progressed |= note->messageId == images[i]->messageId &&
                          note->actionName == kQVCellStatusSendProgress && note->progress == 100;
        }
        EXPECT_TRUE(progressed) << "picture " << i;
        // Half a second apart from the pick: a timer never runs early, however
        // late a loaded machine runs it.
        EXPECT_GE(images[i]->sentTime, picked + 500 * static_cast<int64_t>(i)) << "picture " << i;
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.Take("recv", line));
        EXPECT_TRUE(line.starts_with("recv 0 " + doctor + " QV:ImgMsg")) << line;
    }
    for (int i = 0; i < 3; ++i) {
        // The peer fetches the full-size picture of the message with this index and reports its
        // size. Scaling 400 to 375 takes the height from 300 to 281.25, reported as 281.
        peer.Send("preview " + std::to_string(i));
        ASSERT_TRUE(peer.Take("preview", line));
        // The album hands over full-screen pictures: 400 x 300 fitted into 375 wide.
        EXPECT_EQ(line, "preview 375x281") << "erin sees picture " << i << " full size";
    }

    // A place picked on the map goes out with its map picture and opens in the location view.
    screen->openLocationPicker();
    auto picker =
        std::dynamic_pointer_cast<QVLocationPickerViewController>(nav->viewControllers().back());
    ASSERT_TRUE(picker);
    // The place must be listed before done is pressed, since its name is expected in the message.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return picker->tableView->numberOfRows(0) == 1; },
                                    std::chrono::seconds(10), "the nearby place"));
    EXPECT_FALSE(shoot(*window, "chat_location_picker").empty());
    picker->done();
    // The picker goes away by itself after done, which leaves the chat as the one controller.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return nav->viewControllers().size() == 1; }));
    // The number of place rows is compared with itself, so that part alone would hold for none at
    // all; the second condition asks for at least one.
    ASSERT_TRUE(pf::test::pumpUntil(
        [&] {
            return allSent(QVLocationMessage::contentClass(),
                           rowsOf(QVLocationMessage::contentClass()).size()) &&
                   !rowsOf(QVLocationMessage::contentClass()).empty();
        },
        std::chrono::seconds(20), "the place row sent"));
    ASSERT_TRUE(peer.Take("recv", line));
    EXPECT_TRUE(line.starts_with("recv 0 " + doctor + " QV:LBSMsg")) << line;
    // The static cast is valid because rowsOf has already compared the content's class.
    auto place = std::static_pointer_cast<QVLocationMessage>(
        rowsOf(QVLocationMessage::contentClass()).back()->content);
    EXPECT_TRUE(place->thumbnailImage);
    EXPECT_EQ(place->locationName, "Obelisco");
    screen->scrollToBottomAnimated(false);
    EXPECT_FALSE(shoot(*window, "chat_media_rows").empty());
    // The place is opened from the message in the row, so the view shows what was sent and not
    // what the picker still holds.
    screen->presentLocationViewController(place);
    auto* shown = dynamic_cast<pf::NavigationController*>(nav->presentedViewController());
    ASSERT_TRUE(shown);
    auto view = std::dynamic_pointer_cast<QVLocationViewController>(shown->viewControllers()[0]);
    ASSERT_TRUE(view);
    pf::drainMainQueue();
    EXPECT_EQ(view->mapView->centerCoordinate(), (pf::Coordinate{-34.6037, -58.3816}));
    EXPECT_EQ(view->annotation->title(), "Obelisco");
    EXPECT_FALSE(shoot(*window, "chat_location_view").empty());
    // The location view is dismissed and its queued work done before the window goes. The photo
    // library, location services and audio are then reset, since they outlive the test.
    shown->dismissViewController(false);
    pf::drainMainQueue();
    window.reset();
    pf::PhotoLibrary::reset();
    pf::LocationServices::reset();
    media_test::resetMedia();
}

}  // namespace
}  // namespace kittest
