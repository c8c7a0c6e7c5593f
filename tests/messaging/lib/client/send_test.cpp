// Sending: the outgoing message, storing first, the send queue, image
// uploads by the engine or the application, downloads and local inserts.
#include <filesystem>
#include <future>

#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/image.h"
#include "tests/messaging/lib/client/client_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// A content type that is sent but never stored.
class Transient : public QVMessageContent {
  public:
    static const QVMessageContentClass& contentClass() {
        return QVMessageContentClass::of<Transient>("Transient");
    }
    const QVMessageContentClass& getClass() const override { return contentClass(); }
    static std::string getObjectName() { return "QV:Transient"; }
    // With this flag the tests below find no "save|" or "insert|" record for the type, and its
    // messages carry id 0.
    static uint32_t persistentFlag() { return 2; }
    // The fixed body lets the expected "send|" records spell it out literally as {"t":1}.
    std::optional<pf::Bytes> encode() const override { return pf::toBytes(R"({"t":1})"); }
};

// Signs in as u1 before each test. The scripted core writes down each engine call as one text line
// with fields split by "|", and keeps the listener that came with it. A test takes that listener
// by the start of its line and plays the engine's answer on it, so nothing is answered until the
// test says so.
class SendTest : public ClientTest {
  protected:
    // The clearing comes after the sign-in because connecting leaves calls and events of its own,
    // which would break the checks below that expect exact lists or empty ones.
    void SetUp() override {
        ClientTest::SetUp();
        connectAs("tok", "u1");
        core.clearCalls();
        watch->heard.clear();
    }

    // Sends leave from a queue after sendMessage has returned, so a test has to wait before it
    // reads them. The count runs from the last clearCalls, and n is a lower bound: a test that
    // allows no further send must check the exact count itself.
    bool sent(size_t n) {
        return pf::test::pumpUntil([&] { return core.count("send|") >= n; });
    }

    // Both blocks write to this one list, so a check of the whole list also catches a second
    // answer, an answer of the wrong kind or a wrong order. Success for message 7 reads "ok 7",
    // and a failure of message 8 reads "error 20406 8".
    Heard<std::string> outcomes;
    QVSendSuccessBlock success = [this](int64_t id) { outcomes.add("ok " + std::to_string(id)); };
    QVSendErrorBlock error = [this](int32_t code, int64_t id) {
        outcomes.add("error " + std::to_string(code) + " " + std::to_string(id));
    };
};

// Each refusal shows in the null return alone: neither block runs, nothing is stored or sent, and
// the watch hears nothing.
TEST_F(SendTest, RefusedWithoutTargetOrContent) {
    EXPECT_EQ(client->sendMessage(1, "", QVTextMessage::messageWithContent("x"), std::nullopt,
                                  success, error),
              nullptr);
    EXPECT_EQ(client->sendMessage(1, "u2", nullptr, std::nullopt, success, error), nullptr);
    EXPECT_EQ(client->sendImageMessage(1, "", QVImageMessage::messageWithImageURI("/x.jpg"),
                                       std::nullopt, nullptr, success, error),
              nullptr);
    // Draining first lets a callback that was posted to the main queue arrive, so the empty lists
    // below also rule out a late answer.
    pf::drainMainQueue();
    EXPECT_THAT(core.calls(), IsEmpty());
    EXPECT_THAT(outcomes.all(), IsEmpty());
    EXPECT_THAT(watch->heard.all(), IsEmpty());
}

// Follows one text through storing, the send queue and the engine's answer. The id that the store
// hands out, 7 here, ties the steps together: it is on the returned message, at the end of the
// send record and in both the caller's and the watch's completion.
TEST_F(SendTest, ATextIsStoredThenSentAndAnswered) {
    core.nextMessageId = 7;
    auto content = QVTextMessage::messageWithContent("hi");
    const std::string json = Body(*content);
    auto message = client->sendMessage(1, "u2", content, std::string("push"), success, error);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->messageId, 7);
    EXPECT_EQ(message->sentStatus, 10u);
    EXPECT_EQ(message->messageDirection, QVMessageDirection_SEND);
    EXPECT_EQ(message->senderUserId, "u1");
    EXPECT_EQ(message->objectName, "QV:TxtMsg");
    EXPECT_EQ(message->content, content);
    // The row and the "send 7" event are there as soon as sendMessage returns, before the test
    // pumps anything. The last two fields are push content and push data; this overload takes no
    // push data, so the last is empty.
    EXPECT_THAT(core.calls("save|"), ElementsAre("save|u2|1|QV:TxtMsg|u1|" + json + "|push|"));
    EXPECT_THAT(watch->heard.all(), ElementsAre("send 7"));

    ASSERT_TRUE(sent(1));
    EXPECT_THAT(core.calls("send|"), ElementsAre("send|u2|1|3|QV:TxtMsg|" + json + "|push||7"));
    // Answer 0 is success and reaches the success block. Another code, such as 20406 further down,
    // goes to the error block together with the message id.
    core.take<PublishAckListener>("send|")->OnAnswer(0);
    EXPECT_THAT(outcomes.all(), ElementsAre("ok 7"));
    EXPECT_THAT(watch->heard.all(), ElementsAre("send 7", "completion 7 0"));

    // The other overload, with push data and without push content. Missing push content is
    // recorded as (null), while missing push data was an empty field above. The id is 8 because
    // the core counts on from 7.
    client->sendMessage(3, "g1", content, std::nullopt, std::string("data"), success, error);
    ASSERT_TRUE(sent(2));
    EXPECT_EQ(core.calls("send|").back(), "send|g1|3|3|QV:TxtMsg|" + json + "|(null)|data|8");
    core.take<PublishAckListener>("send|g1")->OnAnswer(20406);
    EXPECT_THAT(outcomes.all(), ElementsAre("ok 7", "error 20406 8"));
}

// An ordinary message and a status message of the same content differ in two fields of the send
// record: the number after the conversation type is 3 for the first and 1 for the second, and the
// missing push content is (null) for the first and empty for the second. With no row stored, both
// go out with id 0.
TEST_F(SendTest, StatusMessagesAndUnstoredTypes) {
    auto transient = std::make_shared<Transient>();
    auto message = client->sendMessage(1, "u2", transient, std::nullopt, success, error);
    EXPECT_EQ(message->messageId, 0);
    client->sendStatusMessage(1, "u2", transient, success, error);
    ASSERT_TRUE(sent(2));
    EXPECT_THAT(core.calls("save|"), IsEmpty());
    EXPECT_THAT(core.calls("send|"), ElementsAre(R"(send|u2|1|3|QV:Transient|{"t":1}|(null)||0)",
                                                 R"(send|u2|1|1|QV:Transient|{"t":1}|||0)"));
}

// Twenty different targets make each send recognisable, so that a swap of two neighbours would
// show.
TEST_F(SendTest, SendsLeaveInCallOrder) {
    for (int i = 0; i < 20; ++i) {
        client->sendMessage(1, "u" + std::to_string(i), QVTextMessage::messageWithContent("m"),
                            std::nullopt, nullptr, nullptr);
    }
    ASSERT_TRUE(sent(20));
    auto sends = core.calls("send|");
    for (int i = 0; i < 20; ++i) {
        // The "|" after the number matters: without it "send|u1" would also match u10 to u19.
        EXPECT_EQ(sends[static_cast<size_t>(i)].rfind("send|u" + std::to_string(i) + "|", 0), 0u);
    }
}

// Joining and leaving go through the send queue like messages, but with an empty body, no row and
// id 0. The third call has an empty id and is dropped: two sends are recorded and "never" is not
// heard.
TEST_F(SendTest, ACustomerServiceHandShakeIsSentWithoutBody) {
    Heard<std::string> heard;
    client->joinCustomerServiceChat(
        "cs1", [&] { heard.add("joined"); },
        [&](int32_t code) { heard.add("error " + std::to_string(code)); });
    client->quitCustomerServiceChat(
        "cs1", [&] { heard.add("left"); },
        [&](int32_t code) { heard.add("error " + std::to_string(code)); });
    client->joinCustomerServiceChat(
        "", [&] { heard.add("never"); }, nullptr);
    ASSERT_TRUE(sent(2));
    EXPECT_THAT(core.calls("send|"), ElementsAre("send|cs1|5|3|QV:HsMsg||(null)||0",
                                                 "send|cs1|5|3|QV:SpMsg||(null)||0"));
    // Both sends go to cs1, so the object name is part of the prefix; otherwise the answers could
    // reach the wrong listener. Answer 0 runs the join's success block and 30003 the leave's error
    // block.
    core.take<PublishAckListener>("send|cs1|5|3|QV:HsMsg")->OnAnswer(0);
    core.take<PublishAckListener>("send|cs1|5|3|QV:SpMsg")->OnAnswer(30003);
    EXPECT_THAT(heard.all(), ElementsAre("joined", "error 30003"));
}

// A text waiting on the send queue while its sender signs out and another
// user signs in is not sent on that user's connection: its caller hears
// 30001 and its row waits for its own user. What left before went as its
// sender's, for the engine to refuse on another user's connection.
TEST_F(SendTest, ATextQueuedWhileItsSenderSignsOutIsNotSentForTheNextUser) {
    // The promise holds the send queue at a known point: the first text has reached the engine
    // call, the second still waits behind it. The sign-out and the next sign-in then take place
    // while the queue stands still.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    // The exchange returns false for the first caller alone, so just that send waits and later
    // ones pass. The same flag tells the test that the first send has got this far.
    core.beforeSend = [&] {
        if (!holding.exchange(true)) released.wait();
    };
    core.nextMessageId = 1;
    client->sendMessage(1, "u2", QVTextMessage::messageWithContent("first"), std::nullopt, success,
                        error);
    client->sendMessage(1, "u2", QVTextMessage::messageWithContent("second"), std::nullopt, success,
                        error);
    // Without this wait the sign-out could overtake the first text as well, and then both would be
    // refused instead of the second alone.
    ASSERT_TRUE(pf::test::pumpUntil([&] { return holding.load(); }, std::chrono::seconds(10),
                                    "the first send on the queue"));
    client->logout();
    ASSERT_NO_FATAL_FAILURE(connectAs("tok-carol", "carol"));
    // The queue may go on only after carol is connected, since the second text must find another
    // user's connection in place when its turn comes.
    release.set_value();
    ASSERT_TRUE(pf::test::pumpUntil([&] { return outcomes.size() == 1; }));
    EXPECT_THAT(outcomes.all(), ElementsAre("error 30001 2"));
    // The "by|" record names the user a call was made for. Message 1 is still u1's, and there is
    // no entry for message 2 or for carol. The empty sent_status list below shows that the second
    // text's row was not marked as failed.
    EXPECT_THAT(core.calls("by|"), ElementsAre("by|u1|send|1"));
    EXPECT_EQ(core.count("send|"), 1u);
    EXPECT_THAT(core.calls("sent_status|"), IsEmpty());
}

// Adds a picture that really can be encoded and written, since these tests read the local file
// back. Its width of 120 pixels also tells it apart from the 40 pixel picture used below.
class ImageSendTest : public SendTest {
  protected:
    std::shared_ptr<QVImageMessage> image() {
        return QVImageMessage::messageWithImage(pf::Image::filled({120, 90}, pf::Color::red()));
    }
};

// The content's address changes twice on the way: it is the local file while the upload runs, the
// remote address while the message is being sent, and the local file again once the send is
// answered. The remote one is what the receiver needs, the local one what this device shows.
TEST_F(ImageSendTest, TheEngineUploadsThenTheRemoteAddressIsSent) {
    core.nextMessageId = 42;
    auto content = image();
    auto message = client->sendImageMessage(
        1, "u2", content, std::string("push"), std::string("data"),
        [this](int32_t p, int64_t id) {
            outcomes.add("progress " + std::to_string(p) + " " + std::to_string(id));
        },
        success, error);
    ASSERT_NE(message, nullptr);
    // Stored as a message whose file is uploaded before it is sent.
    EXPECT_EQ(core.count("save_media|u2|1|QV:ImgMsg|u1|"), 1u);
    // The trailing "|" keeps this count apart from "save_media|", so a row stored a second time in
    // the plain way would be seen.
    EXPECT_EQ(core.count("save|"), 0u);
    // The file name is built from the user and the message id, Image_42 here, so the path can't be
    // known before the message has its id.
    const std::string local = QVUtilities::vessImageCacheDirectory() + "/u1/QVImageCache/Image_42";
    EXPECT_EQ(QVIMClient::localImagePath("u1", 42), local);
    EXPECT_EQ(content->imageUrl(), local);
    ASSERT_TRUE(std::filesystem::exists(local));
    // Decoding the file proves that a whole picture was written, which the existence check alone
    // would not.
    auto written = pf::Image::fromFile(local);
    ASSERT_NE(written, nullptr);

    // The row is stored naming its local file, in the one step that stores
    // it, with the file in place by then.
    EXPECT_THAT(core.calls("content|"), IsEmpty());
    auto stored = core.calls("placed|");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].rfind("placed|42|", 0), 0u);
    EXPECT_THAT(stored[0], HasSubstr("\"imageUri\":\"" + local + "\""));
    EXPECT_THAT(watch->heard.all(), ElementsAre("send 42"));

    // The upload starts some time after the call returns. The condition takes the listener as soon
    // as there is one; until then take gives null and the pumping goes on.
    ImageListener* upload = nullptr;
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return (upload = core.take<ImageListener>("upload|")); }));
    EXPECT_EQ(core.calls("upload|")[0].rfind("upload|u2|1|1|", 0), 0u);
    // In this record (null) stands for a missing picture, as the test of an image without picture
    // shows, so its absence means that the picture was handed to the engine.
    EXPECT_EQ(core.calls("upload|")[0].find("(null)"), std::string::npos);
    // On this listener OnAnswer reports progress, here 50. The end comes through OnError even when
    // all went well: code 0 means success and the text is then the remote address.
    upload->OnAnswer(50);
    upload->OnError(0, "http://files/img.jpg");
    auto sends = core.calls("send|");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].rfind("send|u2|1|3|QV:ImgMsg|", 0), 0u);
    EXPECT_THAT(sends[0], HasSubstr("\"imageUri\":\"http://files/img.jpg\""));
    EXPECT_THAT(sends[0], ::testing::EndsWith("|push|data|42"));
    EXPECT_EQ(content->imageUrl(), "http://files/img.jpg");

    // The caller hears "ok 42" only from this answer to the send; the finished upload alone
    // reported nothing but progress.
    core.take<PublishAckListener>("send|")->OnAnswer(0);
    EXPECT_EQ(content->imageUrl(), local);
    EXPECT_THAT(outcomes.all(), ElementsAre("progress 50 42", "ok 42"));
    EXPECT_THAT(watch->heard.all(), ElementsAre("send 42", "progress 50 42", "completion 42 0"));
}

// With the store closed no row gives an id, yet the local file is named after the id. Each message
// therefore gets a different id below -1, and the two images keep separate files.
TEST_F(ImageSendTest, MessagesSentBeforeTheStoreOpensKeepIdsAndFilesOfTheirOwn) {
    core.storeOpen = false;
    auto first = image();
    auto second = QVImageMessage::messageWithImage(pf::Image::filled({40, 30}, pf::Color::blue()));
    auto a = client->sendImageMessage(1, "u2", first, std::nullopt, nullptr, success, error);
    auto b = client->sendImageMessage(1, "u2", second, std::nullopt, nullptr, success, error);
    auto c = client->sendMessage(1, "u2", QVTextMessage::messageWithContent("t"), std::nullopt,
                                 success, error);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a->messageId, -1);
    EXPECT_LT(b->messageId, -1);
    EXPECT_LT(c->messageId, -1);
    EXPECT_NE(a->messageId, b->messageId);
    EXPECT_NE(b->messageId, c->messageId);
    ASSERT_TRUE(first->imageUrl() && second->imageUrl());
    EXPECT_NE(*first->imageUrl(), *second->imageUrl());
    // Had both images shared an id, they would share a path too, and the file would hold the
    // second picture, 40 pixels wide instead of 120.
    auto picture = pf::Image::fromFile(*first->imageUrl());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->widthPixels(), 120) << "not overwritten by the second image";
    EXPECT_THAT(core.calls("content|"), IsEmpty()) << "no row to write into";
}

// The caller holds the returned message while the upload runs and may change it. The send at the
// end must neither write to that object nor take its values from it.
TEST_F(ImageSendTest, TheUploadLeavesTheCallersMessageModelAlone) {
    core.nextMessageId = 5;
    auto message =
        client->sendImageMessage(1, "u2", image(), std::nullopt, nullptr, success, error);
    ImageListener* upload = nullptr;
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return (upload = core.take<ImageListener>("upload|")); }));
    // Changed between the start and the end of the upload: the send below still goes out as
    // QV:ImgMsg, and the caller's text stays.
    message->objectName = "kept by the caller";
    upload->OnError(0, "http://files/img.jpg");
    EXPECT_EQ(message->objectName, "kept by the caller");
    ASSERT_EQ(core.count("send|"), 1u);
    EXPECT_EQ(core.calls("send|")[0].rfind("send|u2|1|3|QV:ImgMsg|", 0), 0u);
}

// The message is stored as failed before its sender hears of it; once the
// sender has signed out, no store is touched.
TEST_F(ImageSendTest, AFailedEngineUploadSendsNothingAndIsStoredFailed) {
    core.nextMessageId = 3;
    // The block counts the failed-status records at the moment it runs. "after 1" therefore proves
    // that the row of message 3 was already marked when the caller heard of the failure; a check
    // made after the call could not show the order.
    client->sendImageMessage(
        1, "u2", image(), std::nullopt, nullptr, success, [&](int32_t code, int64_t id) {
            outcomes.add("error " + std::to_string(code) + " " + std::to_string(id) + " after " +
                         std::to_string(core.count("sent_status|3|20")));
        });
    ImageListener* upload = nullptr;
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return (upload = core.take<ImageListener>("upload|")); }));
    upload->OnError(30010, "");
    EXPECT_THAT(outcomes.all(), ElementsAre("error 30010 3 after 1"));
    EXPECT_THAT(core.calls("send|"), IsEmpty());

    // The second round ends its upload after the sign-out. Message 4 then adds no sent_status
    // record, so the list still holds the one for message 3.
    core.nextMessageId = 4;
    client->sendImageMessage(1, "u2", image(), std::nullopt, nullptr, success, error);
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return (upload = core.take<ImageListener>("upload|")); }));
    client->logout();
    upload->OnError(30010, "");
    EXPECT_THAT(core.calls("sent_status|"), ElementsAre("sent_status|3|20"));
}

// The application does the upload itself and reports through three blocks of the status object.
// The first success or error settles the message, and later reports are ignored, so a repeated
// report can't send it twice.
TEST_F(ImageSendTest, TheApplicationUploadsAndReportsThroughTheStatusObject) {
    core.nextMessageId = 11;
    std::shared_ptr<QVUploadImageStatusListener> status;
    auto content = image();
    client->sendImageMessageWithUploadPrepare(
        1, "u2", content, std::nullopt, std::nullopt,
        [&](const std::shared_ptr<QVUploadImageStatusListener>& s) { status = s; },
        [this](int32_t p, int64_t id) {
            outcomes.add("progress " + std::to_string(p) + " " + std::to_string(id));
        },
        success, error);
    // The prepare block has run by the time the call returns, with the message already stored
    // under id 11, so the application can tell which message it is uploading for.
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->currentMessage->messageId, 11);
    EXPECT_THAT(core.calls("upload|"), IsEmpty());

    status->updateBlock(30);
    status->successBlock("http://files/mine.jpg");
    // Reports after the completion change nothing.
    status->successBlock("http://files/again.jpg");
    status->errorBlock(5);
    status->updateBlock(90);
    ASSERT_EQ(core.count("send|"), 1u);
    EXPECT_THAT(core.calls("send|")[0], HasSubstr("http://files/mine.jpg"));
    EXPECT_THAT(core.calls("send|")[0], ::testing::EndsWith("|(null)||11"));
    core.take<PublishAckListener>("send|")->OnAnswer(0);
    // Neither the late progress of 90 nor the late error 5 shows up here, and the second address
    // started no further send.
    EXPECT_THAT(outcomes.all(), ElementsAre("progress 30 11", "ok 11"));
    EXPECT_EQ(content->imageUrl(), QVIMClient::localImagePath("u1", 11));
}

TEST_F(ImageSendTest, AnApplicationUploadFailureWithoutCodeIsMinusOne) {
    core.nextMessageId = 12;
    std::shared_ptr<QVUploadImageStatusListener> status;
    client->sendImageMessageWithUploadPrepare(
        1, "u2", image(), std::nullopt, std::nullopt,
        [&](const std::shared_ptr<QVUploadImageStatusListener>& s) { status = s; }, nullptr,
        success, error);
    // Code 0 means success elsewhere, so an error reported with 0 is passed on as -1 and the
    // caller can still tell it from a success.
    status->errorBlock(0);
    EXPECT_THAT(outcomes.all(), ElementsAre("error -1 12"));

    // Without a prepare block nobody would ever report an end. The message is stored and fails at
    // once with -1, so its caller is not left waiting.
    core.nextMessageId = 13;
    client->sendImageMessageWithUploadPrepare(1, "u2", image(), std::nullopt, std::nullopt, nullptr,
                                              nullptr, success, error);
    EXPECT_THAT(outcomes.all(), ElementsAre("error -1 12", "error -1 13"));
    EXPECT_THAT(core.calls("send|"), IsEmpty());
    EXPECT_THAT(core.calls("sent_status|"), ElementsAre("sent_status|12|20", "sent_status|13|20"));
}

// The picture is missing, yet the upload still goes to the engine, with (null) in its place. The
// engine's refusal is what reaches the caller, exactly once.
TEST_F(ImageSendTest, AnImageWithoutPictureStillGetsAnAnswer) {
    client->sendImageMessage(1, "u2", QVImageMessage::messageWithImageURI(std::nullopt),
                             std::nullopt, nullptr, success, error);
    ASSERT_TRUE(pf::test::pumpUntil([&] { return core.count("upload|") == 1; }));
    EXPECT_EQ(core.calls("upload|")[0], "upload|u2|1|1|(null)");
    core.take<ImageListener>("upload|")->OnError(33003, "Parameter error!");
    EXPECT_EQ(outcomes.size(), 1u);
}

// An image the program ended while uploading, handed over by the engine on
// the next connection: its local file is uploaded again and the message sent
// with the remote address and its id; with its file gone, or its upload
// failing, it is stored failed. One that names no file of this device goes
// as it is stored.
TEST_F(ImageSendTest, AnImageLeftUploadingIsUploadedAgainFromItsFile) {
    // The client hands this listener to the engine during init, so init has to run before take can
    // find it.
    client->init(std::string("app-key"));
    auto* again = core.take<UploadAgainListener>("set_upload_again_listener");
    ASSERT_NE(again, nullptr);
    // Plays the engine handing over one stored row of u1 that still has sent status 10. It carries
    // everything a send needs, since no caller and no message object are left from the earlier
    // run.
    auto left = [&](int64_t id, const char* objectName, const std::string& content) {
        CMessageInfo record;
        record.targetId.Assign("u2");
        record.senderUserId.Assign("u1");
        record.objectName.Assign(objectName);
        record.content.Assign(content);
        record.pushContent.Assign("push");
        record.pushData.Assign("data");
        record.conversationType = 1;
        record.messageId = id;
        record.sentStatus = 10;
        again->OnAnswer(record);
    };
    // The picture is the same each time, so equal addresses give equal bodies. That is what allows
    // the comparison with the complete send record of message 12 below.
    auto imageNaming = [&](const std::string& url) {
        auto content = image();
        content->setImageUrl(url);
        return Body(*content);
    };
    const std::string file = QVIMClient::localImagePath("u1", 9);
    // No image was sent in this test, so the folder may not exist yet, and writing the file needs
    // it.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(pf::writeFileAtomically(file, pf::asText(*image()->originalImage->encodeJPEG(1))));
    const std::string text = R"({"content":"t"})";

    // Five rows, one for each way out: 9 and 13 name a file that exists and are uploaded, 10 names
    // a file that was never written and is stored failed, 11 is a text and 12 already has a remote
    // address, so both are sent as they are.
    left(9, "QV:ImgMsg", imageNaming(file));
    left(10, "QV:ImgMsg", imageNaming(QVIMClient::localImagePath("u1", 10)));
    left(11, "QV:TxtMsg", text);
    left(12, "QV:ImgMsg", imageNaming("http://files/c.jpg"));
    left(13, "QV:ImgMsg", imageNaming(file));
    // Two uploads, two sends and one failed row account for all five hand-overs, so none is still
    // under way when the lists are compared.
    ASSERT_TRUE(pf::test::pumpUntil([&] {
        return core.count("upload|") == 2 && core.count("send|") == 2 &&
               core.count("sent_status|") == 1;
    }));
    EXPECT_THAT(core.calls("sent_status|"), ElementsAre("sent_status|10|20"));
    auto sends = core.calls("send|");
    EXPECT_EQ(sends[0], "send|u2|1|3|QV:TxtMsg|" + text + "|push|data|11");
    EXPECT_EQ(sends[1],
              "send|u2|1|3|QV:ImgMsg|" + imageNaming("http://files/c.jpg") + "|push|data|12");
    EXPECT_EQ(core.calls("upload|")[0].rfind("upload|u2|1|1|", 0), 0u);
    EXPECT_EQ(core.calls("upload|")[0].find("(null)"), std::string::npos);

    // The listeners come out oldest first: the address goes to message 9, which is then sent, and
    // the error to message 13, which is stored failed like 10 before it.
    core.take<ImageListener>("upload|")->OnError(0, "http://files/b.jpg");
    core.take<ImageListener>("upload|")->OnError(30010, "");
    ASSERT_EQ(core.count("send|"), 3u);
    EXPECT_THAT(core.calls("send|")[2], HasSubstr("\"imageUri\":\"http://files/b.jpg\""));
    EXPECT_THAT(core.calls("send|")[2], ::testing::EndsWith("|push|data|9"));
    EXPECT_THAT(core.calls("sent_status|"), ElementsAre("sent_status|10|20", "sent_status|13|20"));
    // Nobody is told: the rows show what became of them.
    EXPECT_THAT(outcomes.all(), IsEmpty());
}

// A photo's upload that completes after its sender signed out and another
// user signed in: nothing of it goes on that user's connection and none of
// that user's rows is written. Handed over again at its sender's next
// sign-in (as the engine does with a row still to upload), it goes once,
// for its sender.
TEST_F(ImageSendTest, AnUploadCompletingForAUserSignedOutGoesOnlyAtThatUsersNextSignIn) {
    client->init(std::string("app-key"));
    auto* again = core.take<UploadAgainListener>("set_upload_again_listener");
    ASSERT_NE(again, nullptr);
    core.nextMessageId = 7;
    auto content = image();
    client->sendImageMessage(1, "u2", content, std::nullopt, nullptr, success, error);
    const std::string file = QVIMClient::localImagePath("u1", 7);
    ASSERT_EQ(content->imageUrl(), file);
    ImageListener* upload = nullptr;
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return (upload = core.take<ImageListener>("upload|")); }));
    EXPECT_THAT(core.calls("by|"), ElementsAre("by|u1|upload"));

    client->logout();
    ASSERT_NO_FATAL_FAILURE(connectAs("tok-carol", "carol"));
    client->sendMessage(1, "u3", QVTextMessage::messageWithContent("carol's"), std::nullopt,
                        success, error);
    ASSERT_TRUE(sent(1));
    // Drops the first upload and carol's first text, so the exact list further down covers only
    // what happens after alice's late upload.
    core.clearCalls();

    // Alice's upload completes, and her row is handed over while carol is
    // signed in: nothing is sent, uploaded or written.
    upload->OnError(0, "http://files/alice.jpg");
    // The row names u1 as its sender, which is the one thing in it that differs from a row of the
    // signed-in user, and its content names the local file that is still in place.
    auto left = [&] {
        CMessageInfo record;
        record.targetId.Assign("u2");
        record.senderUserId.Assign("u1");
        record.objectName.Assign("QV:ImgMsg");
        record.content.Assign(Body(*QVImageMessage::messageWithImageURI(file)));
        record.conversationType = 1;
        record.messageId = 7;
        record.sentStatus = 10;
        again->OnAnswer(record);
    };
    left();
    pf::drainMainQueue();
    // This text serves as a marker: sends leave in call order, so once it is out, anything queued
    // earlier by the hand-over has had its turn. Its id is 9, after 7 for the photo and 8 for
    // carol's first text.
    client->sendMessage(1, "u3", QVTextMessage::messageWithContent("carol's again"), std::nullopt,
                        success, error);
    ASSERT_TRUE(sent(1)) << "the send queue went past alice's hand-over";
    EXPECT_THAT(core.calls(), ElementsAre(HasSubstr("save|u3|1|QV:TxtMsg|carol|"),
                                          "by|carol|send|9", HasSubstr("send|u3|")));
    // The caller who started the photo hears 30001 for it, but its row gets no sent_status record,
    // so it stays in the state in which the engine can hand it over again.
    EXPECT_THAT(outcomes.all(), ElementsAre("error 30001 7"));

    // Alice signs in again: her photo goes, once, with her row's id.
    client->logout();
    ASSERT_NO_FATAL_FAILURE(connectAs("tok", "u1"));
    core.clearCalls();
    left();
    ASSERT_TRUE(
        pf::test::pumpUntil([&] { return (upload = core.take<ImageListener>("upload|")); }));
    upload->OnError(0, "http://files/alice-again.jpg");
    // One send, although two uploads of the photo were completed: the earlier one, which ended in
    // carol's time, is not made up for after the new sign-in.
    ASSERT_EQ(core.count("send|"), 1u);
    EXPECT_THAT(core.calls("send|")[0], HasSubstr("\"imageUri\":\"http://files/alice-again.jpg\""));
    EXPECT_THAT(core.calls("send|")[0], ::testing::EndsWith("|7"));
    EXPECT_THAT(core.calls("by|"), ElementsAre("by|u1|upload", "by|u1|send|7"));
    EXPECT_THAT(core.calls("sent_status|"), IsEmpty());
}

// The identity a tap on a failed row keeps rides on that row's resend, made
// in the same turn; a status message between takes nothing, and a resend
// that does not go out leaves nothing for the next message to carry.
TEST_F(SendTest, TheIdentityKeptForAResendRidesOnlyOnThatResend) {
    // The core gives 777 as the client id of the row being resent, so a "set_client_id|" record
    // shows which new message took it over.
    core.clientMessageId = 777;
    core.nextMessageId = 50;
    client->keepIdentityForResend(1, "u2", 5);
    // This goes between keeping the identity and the resend. It must not use the identity up, or
    // the text that follows would go without it.
    client->sendStatusMessage(1, "u2", std::make_shared<Transient>(), nullptr, nullptr);
    client->sendMessage(1, "u2", QVTextMessage::messageWithContent("again"), std::nullopt, nullptr,
                        nullptr);
    client->keepIdentityForResend(1, "u2", 6);
    // The resend is refused (or a hook cancels it).
    EXPECT_EQ(client->sendMessage(1, "", QVTextMessage::messageWithContent("x"), std::nullopt,
                                  nullptr, nullptr),
              nullptr);
    // Draining ends the turn in which the identity of row 6 was kept. The next text is a new
    // message and must not pass for the refused resend.
    pf::drainMainQueue();
    client->sendMessage(1, "u2", QVTextMessage::messageWithContent("new"), std::nullopt, nullptr,
                        nullptr);
    // One record for the whole test: the text "again" was stored as 50 and took over 777, while
    // "new" took nothing.
    EXPECT_THAT(core.calls("set_client_id|"), ElementsAre("set_client_id|50|777"));
}

// Media type 2 is answered with 33003 by the client itself, without an engine call, and the answer
// comes later than the call, hence the pumping. Type 1 goes straight to the engine.
TEST_F(SendTest, DownloadsOnlyImagesAndSaysSoForOtherMedia) {
    Heard<std::string> heard;
    client->downloadMediaFile(
        1, "u2", 2, std::string("http://f/a.amr"), nullptr,
        [&](const std::string&) { heard.add("never"); },
        [&](int32_t code) { heard.add("error " + std::to_string(code)); });
    ASSERT_TRUE(pf::test::pumpUntil([&] { return heard.size() == 1; }));
    EXPECT_THAT(heard.all(), ElementsAre("error 33003"));
    heard.clear();
    EXPECT_THAT(core.calls(), IsEmpty());
    // The missing address becomes an empty last field in the engine's record, not (null).
    client->downloadMediaFile(
        1, "u2", 1, std::nullopt, [&](int32_t p) { heard.add("p" + std::to_string(p)); },
        [&](const std::string& path) { heard.add(path); }, nullptr);
    EXPECT_THAT(core.calls(), ElementsAre("download|u2|1|1|"));
    auto* download = core.take<ImageListener>("download|");
    download->OnAnswer(10);
    // As with uploads, the end is reported through OnError: code 0 is success, and the text is the
    // path of the local file.
    download->OnError(0, "/cache/x");
    EXPECT_THAT(heard.all(), ElementsAre("p10", "/cache/x"));
}

// Without a given sender the message counts as the signed-in user's own, u1 here. Inserting uses
// its own engine call, "insert|", so neither a save nor a send may appear.
TEST_F(SendTest, InsertingStoresWithoutSending) {
    core.nextMessageId = 30;
    auto inserted =
        client->insertMessage(1, "u2", std::nullopt, 30, QVTextMessage::messageWithContent("note"));
    EXPECT_EQ(inserted->senderUserId, "u1");
    EXPECT_EQ(inserted->sentStatus, 30u);
    EXPECT_EQ(inserted->messageId, 30);
    EXPECT_EQ(inserted->messageDirection, QVMessageDirection_SEND);
    // The type is not stored, so the message comes back with the sender it was given but with id
    // 0, and no insert record is left for it.
    auto other =
        client->insertMessage(1, "u2", std::string("u9"), 20, std::make_shared<Transient>());
    EXPECT_EQ(other->senderUserId, "u9");
    EXPECT_EQ(other->messageId, 0);
    auto waiting =
        client->insertMessage(1, "u2", std::nullopt, 10, QVTextMessage::messageWithContent("w"));
    EXPECT_EQ(waiting->sentStatus, 10u);
    pf::drainMainQueue();
    // Stored with the status given, not the connection's, as no send's: the
    // engine never sends it, at no start either.
    EXPECT_THAT(core.calls(), ElementsAre(R"(insert|u2|1|QV:TxtMsg|{"content":"note"}|30)",
                                          R"(insert|u2|1|QV:TxtMsg|{"content":"w"}|10)"));
    // The watch hears of sends alone; an inserted message is not announced to it.
    EXPECT_THAT(watch->heard.all(), IsEmpty());
}

}  // namespace
