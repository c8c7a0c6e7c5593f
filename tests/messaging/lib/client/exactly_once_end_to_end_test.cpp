// Every message a person sends arrives exactly once, known by its own id:
// the same short text sent twice arrives twice, whatever happened between
// the sends; a send whose first copy arrived but whose answer was lost, sent
// again after a cut, after a restart or by a tap on its failed row, arrives
// once and its row ends sent. A photo sent again is the photo that was sent:
// by the remote address of its upload, never by its local file. Through the
// real engine and the stand-in; a
// restart is a peer process of the library killed (as a phone ends an app)
// and started again on its home. The gaps between sends run kScale times
// shorter than named (PEMO_SLOW_LINK_SCALE=1: as named).
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "messaging/core/commands/payload.h"
#include "messaging/core/qvnet_client.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/image.h"
#include "platform/media/picture_intake.h"
#include "tests/messaging/lib/client/cloud_environment.h"

namespace {

using namespace std::chrono_literals;

using cloudtest::Scale;

constexpr char kShortText[] = "好的";

struct GapCase {
    const char* name;
    int seconds;  // named
};

class ExactlyOnceTest : public cloudtest::CloudTest {
  protected:
    void TearDown() override {
        cloud().SetHoldAnswers(false);
        cloud().ReleaseAnswers();
        sender_.Kill();
        restarted_.Kill();
        cloudtest::CloudTest::TearDown();
    }

    static sandbox::msgcloud::MsgCloud& cloud() { return cloudtest::environment().cloud; }

    // How many texts `text` the cloud kept from `sender` for `receiver`:
    // what the receiver is given.
    static size_t Kept(const std::string& sender, const std::string& receiver,
                       const std::string& text) {
        const std::string content = nlohmann::json{{"content", text}}.dump();
        size_t kept = 0;
        for (const auto& m : cloudtest::environment().topics->Messages()) {
            kept += m.fromUserId == sender && m.targetId == receiver && m.content == content;
        }
        return kept;
    }

    // Every send of `sender`'s messages to `receiver`, in the order they
    // reached the cloud.
    static std::vector<UpStreamFields> Sends(const std::string& sender,
                                             const std::string& receiver) {
        std::vector<UpStreamFields> sends;
        for (const auto& packet : cloud().received()) {
            if (packet.userId != sender || packet.topic != "ppMsgP" ||
                packet.targetId != receiver) {
                continue;
            }
            UpStreamFields& up = sends.emplace_back();
            EXPECT_TRUE(ParseUpStreamMessage(*CPayloadEnvironment::Shared(), packet.payload.data(),
                                             packet.payload.size(), up));
        }
        return sends;
    }

    // The id every send of `sender`'s messages to `receiver` carried, in
    // the order they reached the cloud.
    static std::vector<int64_t> IdsSent(const std::string& sender, const std::string& receiver) {
        std::vector<int64_t> ids;
        for (const auto& up : Sends(sender, receiver)) ids.push_back(up.clientMsgId);
        return ids;
    }

    // Whether the cloud has had a request of `topic` from `user` (its
    // answer, when held, is held by then).
    static bool Requested(const std::string& user, const std::string& topic) {
        for (const auto& packet : cloud().received()) {
            if (packet.userId == user && packet.topic == topic) return true;
        }
        return false;
    }

    // Sends `text` from this process; what it is told goes to `told` (0: sent).
    QVMessagePtr Send(const std::string& receiver, const std::string& text,
                      const std::shared_ptr<Heard<int32_t>>& told) {
        return client.sendMessage(
            1, receiver, QVTextMessage::messageWithContent(text), std::nullopt,
            [told](int64_t) { told->add(0); }, [told](int32_t code, int64_t) { told->add(code); });
    }

    // With the cloud's answers held, sends the short text and pumps until
    // the cloud has kept its first copy; nullptr if it did not.
    QVMessagePtr SendUnanswered(const std::string& sender, const std::string& receiver,
                                const std::shared_ptr<Heard<int32_t>>& told) {
        cloud().SetHoldAnswers(true);
        QVMessagePtr message = Send(receiver, kShortText, told);
        if (!message ||
            !pf::test::pumpUntil([&] { return Kept(sender, receiver, kShortText) == 1; }, 30s,
                                 "the first copy kept")) {
            return nullptr;
        }
        return message;
    }

    // Sends `text` from this process and pumps until it is told; the code
    // it was told (0: sent).
    int32_t SendAndWait(const std::string& receiver, const std::string& text,
                        int64_t* messageId = nullptr) {
        auto told = std::make_shared<Heard<int32_t>>();
        QVMessagePtr message = Send(receiver, text, told);
        EXPECT_NE(message, nullptr);
        if (messageId != nullptr && message) *messageId = message->messageId;
        if (!pf::test::pumpUntil([&] { return told->size() > 0; }, 60s, "the send's outcome")) {
            return -1;
        }
        return told->all().front();
    }

    // The sent status of this process's row `messageId` (0: no such row).
    uint32_t StatusOf(const std::string& receiver, int64_t messageId) {
        auto rows = client.getLatestMessages(1, receiver, 20);
        if (rows) {
            for (const auto& row : *rows) {
                if (row->messageId == messageId) return row->sentStatus;
            }
        }
        return 0;
    }

    // Pumps while `named` seconds pass at the scale: the pause a person
    // leaves between two sends.
    void Pause(int named) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(named) / scale_;
        pf::test::pumpUntil([&] { return std::chrono::steady_clock::now() >= until; },
                            std::chrono::seconds(named) + 10s);
    }

    // Cuts this process's connection (the newest) and pumps until the engine
    // has connected again by itself.
    bool CutAndReconnect(const std::string& user) {
        const size_t before = cloud().ConnectionsOf(user).size() > 0
                                  ? static_cast<size_t>(cloud().ConnectionsOf(user).back())
                                  : 0;
        cloud().DropConnection();
        return pf::test::pumpUntil(
            [&] {
                auto open = cloud().ConnectionsOf(user);
                return !open.empty() && static_cast<size_t>(open.back()) > before &&
                       client.getConnectionStatus() == 0;
            },
            60s, "connected again after the cut");
    }

    // Starts a library peer on `home` (kept across its restarts) as `user`.
    void StartSender(PeerProcess& peer, const std::filesystem::path& home,
                     const std::string& user) {
        ASSERT_TRUE(peer.Start(PEMO_LIB_PEER));
        peer.Send("init " + home.string() + " " + cloud().naviUrl() + " " + cloudtest::kAppKey);
        std::string line;
        // A process starting on a loaded machine takes its time.
        ASSERT_TRUE(peer.Take("ready", line, 60s));
        peer.Send("connect " + token(user));
        ASSERT_TRUE(peer.Take("connected", line, 60s));
        ASSERT_EQ(line, "connected " + user);
    }

    // The peer's stored rows to `target`: "<sent status> <text>", oldest first.
    static std::vector<std::string> RowsOf(PeerProcess& peer, const std::string& target) {
        const size_t asked = peer.Lines("rows_end").size();
        peer.Send("rows " + target + " 20");
        if (!peer.WaitCount("rows_end", asked + 1)) return {};
        std::vector<std::string> rows;
        // Only the answer just given: its lines come after those taken.
        std::string line;
        while (peer.Take("row ", line, 1ms)) rows.push_back(line.substr(line.find(' ', 4) + 1));
        return rows;
    }

    // Kills the sender (while the cloud holds an answer it waits for, which
    // then goes nowhere) and starts it again on its home.
    void KillAndStartAgain(const std::filesystem::path& home, const std::string& user) {
        sender_.Kill();
        cloud().SetHoldAnswers(false);
        cloud().ReleaseAnswers();
        EXPECT_TRUE(sender_.Lines("sent").empty());
        ASSERT_NO_FATAL_FAILURE(StartSender(restarted_, home, user));
    }

    // Pumps until the restarted sender's rows to `target` are as `done`
    // wants them; false (with the rows last seen in `rows`) if they were not.
    bool RowsBecome(const std::string& target,
                    const std::function<bool(const std::vector<std::string>&)>& done,
                    std::vector<std::string>& rows) {
        return pf::test::pumpUntil(
            [&] {
                rows = RowsOf(restarted_, target);
                return done(rows);
            },
            60s, "the rows left sending sent");
    }

    // The image messages the cloud kept from `sender` for `receiver`.
    static std::vector<std::string> ImagesKept(const std::string& sender,
                                               const std::string& receiver) {
        std::vector<std::string> kept;
        for (const auto& m : cloudtest::environment().topics->Messages()) {
            if (m.fromUserId == sender && m.targetId == receiver && m.classname == "QV:ImgMsg") {
                kept.push_back(m.content);
            }
        }
        return kept;
    }

    // "<width>x<height>" of the picture downloaded from `url`, taken in
    // whole, or what failed.
    std::string Download(const std::string& sender, const std::string& url) {
        Heard<std::string> heard;
        client.downloadMediaFile(
            1, sender, 1, url, nullptr,
            [&](const std::string& path) { heard.add(WholePictureSize(path)); },
            [&](int32_t code) { heard.add("error " + std::to_string(code)); });
        if (!pf::test::pumpUntil([&] { return heard.size() >= 1; }, 60s, "the download")) {
            return "no answer";
        }
        pf::drainMainQueue();
        return heard.all().front();
    }

    // The size of the one photo this process received from `sender`, as its
    // remote address downloads, whole; or what went wrong.
    std::string ReceivedPhotoSize(const std::string& sender) {
        if (!pf::test::pumpUntil([&] { return receive->heard.size() >= 1; }, 60s,
                                 "the photo received")) {
            return "nothing received";
        }
        pf::drainMainQueue();
        if (receive->heard.size() != 1) {
            return std::to_string(receive->heard.size()) + " messages received";
        }
        auto image =
            std::dynamic_pointer_cast<QVImageMessage>(receive->heard.all()[0].message->content);
        if (!image) return "not an image";
        const std::string url = image->imageUrl().value_or("");
        if (!url.starts_with("http://")) return "sent as " + url;
        return Download(sender, url);
    }

    // "<width>x<height>" of the picture in the file when it is whole, or why not.
    static std::string WholePictureSize(const std::string& path) {
        std::string whyNot;
        auto file = pf::readRegularFile(path, &whyNot);
        if (!file) return "unreadable: " + whyNot;
        pf::PictureIntake intake = pf::takePictureIn(*file);
        if (!intake.taken()) return "refused: " + intake.reason;
        return std::to_string(static_cast<int>(intake.image->size().width)) + "x" +
               std::to_string(static_cast<int>(intake.image->size().height));
    }

    // How many requests of `topic` the cloud had from `user`.
    static size_t Requests(const std::string& user, const std::string& topic) {
        size_t n = 0;
        for (const auto& packet : cloud().received())
            n += packet.userId == user && packet.topic == topic;
        return n;
    }

    static std::filesystem::path NewHome() {
        static int n = 0;
        return cloudtest::environment().home / ("exactly-once-" + std::to_string(++n));
    }

    int scale_ = Scale();
    PeerProcess sender_, restarted_;
};

class ExactlyOnceGapTest : public ExactlyOnceTest, public ::testing::WithParamInterface<GapCase> {};

// The same short text, sent again after a cut: two messages, two ids.
TEST_P(ExactlyOnceGapTest, TheSameTextTwiceWithACutBetweenArrivesTwice) {
    const std::string alice = cloudtest::environment().user("cut-twice-alice");
    const std::string bob = cloudtest::environment().user("cut-twice-bob");
    ASSERT_TRUE(connectAs(alice));
    EXPECT_EQ(SendAndWait(bob, kShortText), 0);
    ASSERT_TRUE(CutAndReconnect(alice));
    Pause(GetParam().seconds);
    EXPECT_EQ(SendAndWait(bob, kShortText), 0);
    EXPECT_EQ(Kept(alice, bob, kShortText), 2u);
    const auto ids = IdsSent(alice, bob);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[0], 0);
    EXPECT_NE(ids[1], 0);
}

// The same short text, sent again after the sender's program was ended and
// started again: two messages.
TEST_P(ExactlyOnceGapTest, TheSameTextTwiceWithARestartBetweenArrivesTwice) {
    const std::string alice = cloudtest::environment().user("restart-twice-alice");
    const std::string bob = cloudtest::environment().user("restart-twice-bob");
    const auto home = NewHome();
    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));
    sender_.Send(std::string("send ") + bob + " " + kShortText);
    std::string line;
    ASSERT_TRUE(sender_.Take("sent", line));
    sender_.Kill();
    Pause(GetParam().seconds);
    ASSERT_NO_FATAL_FAILURE(StartSender(restarted_, home, alice));
    restarted_.Send(std::string("send ") + bob + " " + kShortText);
    ASSERT_TRUE(restarted_.Take("sent", line));
    EXPECT_EQ(Kept(alice, bob, kShortText), 2u);
    const auto ids = IdsSent(alice, bob);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(RowsOf(restarted_, bob), (std::vector<std::string>{std::string("30 ") + kShortText,
                                                                 std::string("30 ") + kShortText}));
}

INSTANTIATE_TEST_SUITE_P(Gaps, ExactlyOnceGapTest,
                         ::testing::Values(GapCase{"FiveSecondsApart", 5},
                                           GapCase{"SixtySecondsApart", 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first copy arrives, its answer is lost in a cut: the engine sends it
// again on its next connection, with its id; the cloud knows it, the
// receiver has it once and the row ends sent.
TEST_F(ExactlyOnceTest, ASendInDoubtWhoseFirstCopyArrivedGoesAgainAfterACutAndArrivesOnce) {
    const std::string alice = cloudtest::environment().user("doubt-cut-alice");
    const std::string bob = cloudtest::environment().user("doubt-cut-bob");
    ASSERT_TRUE(connectAs(alice));
    auto told = std::make_shared<Heard<int32_t>>();
    QVMessagePtr message = SendUnanswered(alice, bob, told);
    ASSERT_NE(message, nullptr);
    cloud().DropConnection();
    cloud().SetHoldAnswers(false);
    cloud().ReleaseAnswers();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return told->size() > 0; }, 60s, "the send told"));
    EXPECT_EQ(told->all(), std::vector<int32_t>{0});
    EXPECT_EQ(StatusOf(bob, message->messageId), 30u);
    EXPECT_EQ(Kept(alice, bob, kShortText), 1u);
    const auto ids = IdsSent(alice, bob);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]) << "sent again as the same message";
}

// The first copy arrives, and the sender's program is ended before the
// answer: started again, it sends the row left sending with its id on its
// first connection; the receiver has one copy and the row ends sent.
TEST_F(ExactlyOnceTest, ASendInDoubtWhoseFirstCopyArrivedGoesAgainAfterARestartAndArrivesOnce) {
    const std::string alice = cloudtest::environment().user("doubt-restart-alice");
    const std::string bob = cloudtest::environment().user("doubt-restart-bob");
    const auto home = NewHome();
    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));
    cloud().SetHoldAnswers(true);
    sender_.Send(std::string("send ") + bob + " " + kShortText);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return Kept(alice, bob, kShortText) == 1; }, 30s,
                                    "the first copy kept"));
    ASSERT_NO_FATAL_FAILURE(KillAndStartAgain(home, alice));
    std::vector<std::string> rows;
    ASSERT_TRUE(RowsBecome(
        bob,
        [](const auto& r) {
            return r == std::vector<std::string>{std::string("30 ") + kShortText};
        },
        rows))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(Kept(alice, bob, kShortText), 1u);
    const auto ids = IdsSent(alice, bob);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
}

// The first copy arrives, and the row is shown failed (another user signed
// in before it could go again). A tap on the failed row sends the message
// again as a new row, with the failed one's id: one copy, the row sent.
TEST_F(ExactlyOnceTest, ATapOnAFailedRowWhoseFirstSendArrivedGivesOneCopy) {
    const std::string alice = cloudtest::environment().user("tap-alice");
    const std::string bob = cloudtest::environment().user("tap-bob");
    const std::string carol = cloudtest::environment().user("tap-carol");
    ASSERT_TRUE(connectAs(alice));
    auto told = std::make_shared<Heard<int32_t>>();
    QVMessagePtr message = SendUnanswered(alice, bob, told);
    ASSERT_NE(message, nullptr);
    client.logout();
    // The answer never comes: the send is in doubt before carol signs in.
    ASSERT_TRUE(pf::test::pumpUntil(
        [] {
            return QVnetClient::Instance() != nullptr &&
                   QVnetClient::Instance()->sendsInDoubt() == 1;
        },
        30s, "the send in doubt"));
    cloud().SetHoldAnswers(false);
    cloud().ReleaseAnswers();
    ASSERT_TRUE(connectAs(carol));
    ASSERT_TRUE(pf::test::pumpUntil([&] { return told->size() > 0; }, 30s, "the send told"));
    EXPECT_NE(told->all().front(), 0);
    client.logout();
    ASSERT_TRUE(connectAs(alice));
    ASSERT_EQ(StatusOf(bob, message->messageId), 20u) << "shown failed";

    // The tap, as the chat screen makes it.
    client.keepIdentityForResend(1, bob, message->messageId);
    ASSERT_TRUE(client.deleteMessages({message->messageId}));
    int64_t resent = 0;
    EXPECT_EQ(SendAndWait(bob, kShortText, &resent), 0);
    EXPECT_EQ(StatusOf(bob, resent), 30u);
    EXPECT_EQ(Kept(alice, bob, kShortText), 1u);
    const auto ids = IdsSent(alice, bob);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
}

struct KillCase {
    const char* name;
    // The request whose answer the sender waits for when it is killed.
    const char* heldTopic;
};

class PhotoSentAgainTest : public ExactlyOnceTest,
                           public ::testing::WithParamInterface<KillCase> {};

// A photo whose sender is killed while it uploads (before its bytes went, or
// once they went but before its address came) or while its send waits for
// the cloud's answer: started again, the sender sends it by the address of
// an upload, never by its local file, and with the id it was first sent
// with; the receiver has one image, which downloads and decodes, and only
// then does the sender's row read sent.
TEST_P(PhotoSentAgainTest, ThePhotoOfASenderKilledAndStartedAgainArrivesOnceByItsAddress) {
    const std::string alice = cloudtest::environment().user("photo-alice");
    const std::string bob = cloudtest::environment().user("photo-bob");
    const auto home = NewHome();
    const std::string picture =
        (pf::test::sourceDir() / "resources/images/tab_patient_b.png").string();
    auto original = pf::Image::fromFile(picture);
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(connectAs(bob));
    receive->heard.clear();

    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));
    cloud().SetHoldAnswers(true, GetParam().heldTopic);
    sender_.Send("image " + bob + " " + picture);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return Requested(alice, GetParam().heldTopic); }, 60s,
                                    "the request held"));
    ASSERT_NO_FATAL_FAILURE(KillAndStartAgain(home, alice));
    std::vector<std::string> rows;
    ASSERT_TRUE(RowsBecome(
        bob, [](const auto& r) { return r.size() == 1 && r[0].starts_with("30 "); }, rows))
        << ::testing::PrintToString(rows);
    // The row still shows the picture from the sender's own file.
    EXPECT_TRUE(QVImageMessage::isLocalPath(rows[0].substr(3))) << rows[0];

    const auto kept = ImagesKept(alice, bob);
    ASSERT_EQ(kept.size(), 1u);
    const auto sends = Sends(alice, bob);
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(kept[0], sends.front().content);
    for (const auto& up : sends) {
        EXPECT_EQ(up.content, sends.front().content) << "sent again as it was first sent";
        EXPECT_EQ(up.clientMsgId, sends.front().clientMsgId);
        EXPECT_EQ(up.content.find("\"imageUri\":\"/"), std::string::npos) << up.content;
    }
    EXPECT_EQ(ReceivedPhotoSize(alice),
              std::to_string(static_cast<int>(original->size().width)) + "x" +
                  std::to_string(static_cast<int>(original->size().height)));
}

INSTANTIATE_TEST_SUITE_P(KilledWhile, PhotoSentAgainTest,
                         ::testing::Values(KillCase{"AskingWhereToUpload", "fsTkn"},
                                           KillCase{"AskingTheAddressOfTheUploadedBytes", "fsUrl"},
                                           KillCase{"ItsSendWaitsForAnAnswer", "ppMsgP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A row inserted with a status of sending is no send's: the next start sends
// the row left sending beside it, and not it, which keeps its status.
TEST_F(ExactlyOnceTest, ARowInsertedAsSendingIsNotSentAtTheNextStart) {
    const std::string alice = cloudtest::environment().user("insert-alice");
    const std::string bob = cloudtest::environment().user("insert-bob");
    const auto home = NewHome();
    const std::string note = "只存在本机";
    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));
    sender_.Send("insert " + bob + " 10 " + note);
    std::string line;
    ASSERT_TRUE(sender_.Take("inserted", line));
    cloud().SetHoldAnswers(true, "ppMsgP");
    sender_.Send(std::string("send ") + bob + " " + kShortText);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return Kept(alice, bob, kShortText) == 1; }, 30s,
                                    "the first copy kept"));
    ASSERT_NO_FATAL_FAILURE(KillAndStartAgain(home, alice));
    std::vector<std::string> rows;
    const std::vector<std::string> expected{"10 " + note, std::string("30 ") + kShortText};
    ASSERT_TRUE(RowsBecome(
        bob, [&](const auto& r) { return r == expected; }, rows))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(Kept(alice, bob, note), 0u);
    EXPECT_EQ(Sends(alice, bob).size(), 2u) << "the short text twice, the note never";
}

// A photo of a few megapixels with detail all over it (a flat one encodes
// in no time), as a phone's camera makes: written once per process.
const std::string& CameraPhoto() {
    static const std::string path = [] {
        constexpr int kWidth = 2400, kHeight = 1800;
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        uint32_t noise = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                noise = noise * 1103515245u + 12345u;
                const uint32_t r = static_cast<uint32_t>(x * 255 / kWidth);
                const uint32_t g = static_cast<uint32_t>(y * 255 / kHeight);
                const uint32_t b = (noise >> 16) & 0xff;
                pixels[static_cast<size_t>(y) * kWidth + x] = 0xff000000u | r << 16 | g << 8 | b;
            }
        }
        pf::Image photo(kWidth, kHeight, std::move(pixels), 1, true);
        auto jpeg = photo.encodeJPEG(0.9);
        const auto file = cloudtest::environment().home / "camera-photo.jpg";
        EXPECT_TRUE(jpeg && pf::writeFileAtomically(file.string(), pf::asText(*jpeg)));
        return file.string();
    }();
    return path;
}

struct KillPoint {
    const char* name;
    int milliseconds;  // after the send call
};

class PhotoKilledJustAfterItsSendTest : public ExactlyOnceTest,
                                        public ::testing::WithParamInterface<KillPoint> {};

// The sender is killed a moment after the send call, while the photo is
// written, stored or uploaded: at the next start either no row exists and
// nothing went out, or the row has its whole file and the photo arrives
// once, whole.
TEST_P(PhotoKilledJustAfterItsSendTest, ARowStoredHasItsFileAndThePhotoArrivesOnceWhole) {
    const std::string alice = cloudtest::environment().user("killed-photo-alice");
    const std::string bob = cloudtest::environment().user("killed-photo-bob");
    const auto home = NewHome();
    const std::string photo = CameraPhoto();
    ASSERT_TRUE(connectAs(bob));
    receive->heard.clear();
    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));

    sender_.Send("image " + bob + " " + photo);
    std::string line;
    ASSERT_TRUE(sender_.Take("sending_image", line, 60s));
    // Counted from when the line came, a little after the call was made.
    const auto killAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(GetParam().milliseconds);
    pf::test::pumpUntil([&] { return std::chrono::steady_clock::now() >= killAt; }, 10s);
    sender_.Kill();
    ASSERT_NO_FATAL_FAILURE(StartSender(restarted_, home, alice));

    std::vector<std::string> rows = RowsOf(restarted_, bob);
    if (rows.empty()) {
        EXPECT_THAT(ImagesKept(alice, bob), ::testing::IsEmpty()) << "nothing stored went out";
        return;
    }
    ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
    const std::string path = rows[0].substr(rows[0].find(' ') + 1);
    ASSERT_TRUE(QVImageMessage::isLocalPath(path)) << rows[0];
    EXPECT_EQ(WholePictureSize(path), "2400x1800") << "the row's file";
    ASSERT_TRUE(RowsBecome(
        bob, [](const auto& r) { return r.size() == 1 && r[0].starts_with("30 "); }, rows))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(ImagesKept(alice, bob).size(), 1u);
    EXPECT_EQ(ReceivedPhotoSize(alice), "960x720");
}

std::vector<KillPoint> KillPoints() {
    std::vector<KillPoint> points;
    static const char* const kNames[][3] = {
        {"After10ms", "After10msAgain", "After10msThirdTime"},
        {"After50ms", "After50msAgain", "After50msThirdTime"},
        {"After100ms", "After100msAgain", "After100msThirdTime"},
        {"After200ms", "After200msAgain", "After200msThirdTime"}};
    const int milliseconds[] = {10, 50, 100, 200};
    for (int at = 0; at < 4; ++at) {
        for (int time = 0; time < 3; ++time) points.push_back({kNames[at][time], milliseconds[at]});
    }
    return points;
}

INSTANTIATE_TEST_SUITE_P(Killed, PhotoKilledJustAfterItsSendTest, ::testing::ValuesIn(KillPoints()),
                         [](const auto& info) { return std::string(info.param.name); });

// A photo sent and answered, then set sending again by a caller of the
// library: the next start uploads it again rather than sending the local
// file its row names; it arrives once.
TEST_F(ExactlyOnceTest, AnAnsweredPhotoSetSendingAgainNeverPutsItsLocalFileOnTheWire) {
    const std::string alice = cloudtest::environment().user("rearmed-alice");
    const std::string bob = cloudtest::environment().user("rearmed-bob");
    const auto home = NewHome();
    const std::string picture =
        (pf::test::sourceDir() / "resources/images/tab_patient_b.png").string();
    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));
    sender_.Send("image " + bob + " " + picture);
    std::string line;
    ASSERT_TRUE(sender_.Take("sent", line, 60s));
    sender_.Send("status " + line.substr(5) + " 10");
    ASSERT_TRUE(sender_.Take("status_set", line));
    ASSERT_EQ(line, "status_set 1");
    sender_.Kill();
    ASSERT_NO_FATAL_FAILURE(StartSender(restarted_, home, alice));

    std::vector<std::string> rows;
    ASSERT_TRUE(RowsBecome(
        bob,
        [&](const auto& r) {
            return r.size() == 1 && r[0].starts_with("30 ") && Sends(alice, bob).size() == 2;
        },
        rows))
        << ::testing::PrintToString(rows);
    const auto sends = Sends(alice, bob);
    for (const auto& up : sends) {
        EXPECT_EQ(up.content.find("\"imageUri\":\"/"), std::string::npos) << up.content;
        EXPECT_EQ(up.clientMsgId, sends.front().clientMsgId);
    }
    EXPECT_EQ(ImagesKept(alice, bob).size(), 1u);
}

// A photo left to upload whose local file was cut before the next start:
// the start refuses it, its row fails (a tap sends it anew) and nothing of
// it goes out.
TEST_F(ExactlyOnceTest, APhotoWhoseFileWasCutBeforeTheNextStartFailsAndNothingGoes) {
    const std::string alice = cloudtest::environment().user("cut-file-alice");
    const std::string bob = cloudtest::environment().user("cut-file-bob");
    const auto home = NewHome();
    const std::string picture =
        (pf::test::sourceDir() / "resources/images/tab_patient_b.png").string();
    ASSERT_NO_FATAL_FAILURE(StartSender(sender_, home, alice));
    cloud().SetHoldAnswers(true, "fsTkn");
    sender_.Send("image " + bob + " " + picture);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return Requested(alice, "fsTkn"); }, 60s,
                                    "the upload asked where to go"));
    std::vector<std::string> rows = RowsOf(sender_, bob);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].starts_with("10 /")) << rows[0];
    const std::string path = rows[0].substr(3);
    sender_.Kill();
    cloud().SetHoldAnswers(false);
    cloud().ReleaseAnswers();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    ASSERT_FALSE(ec) << path;
    std::filesystem::resize_file(path, size / 2, ec);
    ASSERT_FALSE(ec);

    ASSERT_NO_FATAL_FAILURE(StartSender(restarted_, home, alice));
    ASSERT_TRUE(RowsBecome(
        bob, [](const auto& r) { return r.size() == 1 && r[0].starts_with("20 "); }, rows))
        << ::testing::PrintToString(rows);
    EXPECT_EQ(Requests(alice, "fsTkn"), 1u) << "no upload after the start";
    EXPECT_THAT(Sends(alice, bob), ::testing::IsEmpty());
    EXPECT_THAT(ImagesKept(alice, bob), ::testing::IsEmpty());
}

}  // namespace
