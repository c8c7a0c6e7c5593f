// A send the connection took but that got no answer may have reached the
// cloud: it stays sending, and goes again once a later connection is up, where
// the cloud tells a repeat from a new message. The client's sends are held
// here and answered by the test; the loop thread runs on the virtual clock.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/commands/payload.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"
#include "tests/messaging/core/client_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A client whose sends wait for the test; other requests are answered at once.
class SendHoldingClient : public QVnetClient {
  public:
    using QVnetClient::QVnetClient;
    // The loop calls the override: it ends before this part of the object.
    ~SendHoldingClient() override { StopLoop(); }

    void SendRequest(bool query, const std::shared_ptr<CChannel>&, const std::string& topic,
                     const std::string&, int, const std::string& payload,
                     Vessiq::ICallback* callback) override {
        if (query) {
            callback->OnStatus(0, "");
            return;
        }
        std::lock_guard hold(mu_);
        sends_.push_back({topic, payload, callback});
    }
    size_t Sends() {
        std::lock_guard hold(mu_);
        return sends_.size();
    }
    std::string ContentOf(size_t i) {
        std::lock_guard hold(mu_);
        CPayload up = CPayload::Parse(payloadEnvironment(), "com.qvnet.sdk.UpStreamMessage",
                                      sends_.at(i).payload.data(), sends_.at(i).payload.size());
        return up.GetString("content");
    }
    int64_t IdOf(size_t i) {
        std::lock_guard hold(mu_);
        CPayload up = CPayload::Parse(payloadEnvironment(), "com.qvnet.sdk.UpStreamMessage",
                                      sends_.at(i).payload.data(), sends_.at(i).payload.size());
        return up.GetInt("clientMsgId");
    }
    void Answer(size_t i, int32_t status) {
        Vessiq::ICallback* callback;
        {
            std::lock_guard hold(mu_);
            callback = sends_.at(i).callback;
        }
        callback->OnStatus(status, status == 0 ? "1700000000123" : "response timeout");
    }

  private:
    struct Held {
        std::string topic, payload;
        Vessiq::ICallback* callback;
    };
    std::mutex mu_;
    std::vector<Held> sends_;
};

struct Acks : PublishAckListener {
    void OnAnswer(int32_t status) override {
        std::lock_guard hold(mu);
        statuses.push_back(status);
    }
    std::vector<int32_t> heard() {
        std::lock_guard hold(mu);
        return statuses;
    }
    std::mutex mu;
    std::vector<int32_t> statuses;
};

// "<id> <target> <type> <object name> <sender> <content>" per row handed over.
struct UploadsAgain : UploadAgainListener {
    void OnAnswer(const CMessageInfo& m) override {
        std::lock_guard hold(mu);
        rows.push_back(std::to_string(m.messageId) + " " + std::string(m.targetId.View()) + " " +
                       std::to_string(m.conversationType) + " " + std::string(m.objectName.View()) +
                       " " + std::string(m.senderUserId.View()) + " " +
                       std::string(m.content.View()));
    }
    std::vector<std::string> heard() {
        std::lock_guard hold(mu);
        return rows;
    }
    std::mutex mu;
    std::vector<std::string> rows;
};

class SendInDoubtTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        InitInTestHome(*client_, "appkey", "device");
        ASSERT_TRUE(client_->OpenUserStore("me"));
        client_->RegisterMessageType("QV:TxtMsg", 3);
        client_->SetConnected(true);
    }

    // A message stored as the library stores it before sending (`mark`
    // kUploadFirst: one whose content names a file to upload first).
    int64_t Store(const char* objectName, const std::string& content,
                  CMessageStore::SendMark mark = CMessageStore::kSendAsKept) {
        bool created = false;
        const int64_t id = store_.InsertMessage("bob", 1, objectName, "me", content, "", "", 0, 1,
                                                10, 0, 0, 0, &created, 0, mark);
        EXPECT_GT(id, 0);
        return id;
    }
    // Such a message, then sent with `sent` (its content unless given).
    int64_t Send(const std::string& content,
                 CMessageStore::SendMark mark = CMessageStore::kSendAsKept,
                 const std::string& sent = {}) {
        const int64_t id = Store("QV:TxtMsg", content, mark);
        client_->SendMessage("bob", 1, 3, "QV:TxtMsg", (sent.empty() ? content : sent).c_str(),
                             nullptr, nullptr, id, &acks_);
        return id;
    }
    // The program ends; the next start opens the store before it connects.
    void Restart(UploadAgainListener* uploader) {
        client_->StopLoop();
        client_.reset();
        client_ = std::make_unique<SendHoldingClient>(&store_);
        InitInTestHome(*client_, "appkey", "device");
        client_->RegisterMessageType("QV:TxtMsg", 3);
        client_->SetUploadAgainListener(uploader);
        ASSERT_TRUE(client_->OpenUserStore("me"));
    }

    int32_t StatusOf(int64_t id) {
        std::vector<CMessageInfo> rows;
        store_.GetHistoryMessages("bob", 1, -1, 100, rows);
        for (const auto& row : rows) {
            if (row.messageId == id) return row.sentStatus;
        }
        return -1;
    }

    // Lets `seconds` pass, a second at a time, each with the loop's pass.
    void PassSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            advance(pf::seconds(1));
            pf::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    bool StepUntil(const std::function<bool()>& pred, int seconds) {
        for (int i = 0; i < seconds && !pred(); ++i) {
            advance(pf::seconds(1));
            pf::runMainLoopUntil(pred, std::chrono::milliseconds(200));
        }
        return pred() || pf::runMainLoopUntil(pred, std::chrono::seconds(20));
    }

    // Outlive the client, whose threads may still call them.
    Acks acks_, statusAcks_;
    UploadsAgain uploader_;
    RecordingListener listener_;
    CMessageStore store_;
    std::unique_ptr<SendHoldingClient> client_ = std::make_unique<SendHoldingClient>(&store_);
};

}  // namespace

TEST_F(SendInDoubtTest, ASendWithoutAnAnswerStaysSendingUntilALaterConnectionSendsItAgain) {
    const int64_t id = Send("{\"content\":\"hello\"}");
    ASSERT_EQ(client_->Sends(), 1u);
    client_->Answer(0, 30003);
    EXPECT_TRUE(acks_.heard().empty()) << "not told failed";
    EXPECT_EQ(StatusOf(id), 10);
    EXPECT_EQ(client_->sendsInDoubt(), 1u);
    // Its connection lives: the cloud would keep the same message twice if it
    // came again there.
    PassSeconds(3);
    EXPECT_EQ(client_->Sends(), 1u);

    // The connection ends: the row stays sending, unlike one nothing sends.
    const int64_t stale = Store("QV:TxtMsg", "{\"content\":\"x\"}");
    client_->OnStatus(30011, "socket disconnect.");
    EXPECT_EQ(StatusOf(id), 10);
    EXPECT_EQ(StatusOf(stale), 20);
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 1u) << "nothing goes without a connection";

    // The next connection sends it again, the same message for the same row.
    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return client_->Sends() >= 2; }, 3));
    EXPECT_EQ(client_->ContentOf(1), "{\"content\":\"hello\"}");
    EXPECT_NE(client_->IdOf(0), 0);
    EXPECT_EQ(client_->IdOf(1), client_->IdOf(0)) << "sent again, it is known as the same";
    EXPECT_EQ(client_->sendsInDoubt(), 0u);
    client_->Answer(1, 0);
    EXPECT_EQ(acks_.heard(), std::vector<int32_t>{0});
    EXPECT_EQ(StatusOf(id), 30);
}

// The program ends while a send is in doubt: its caller hears of it, but the
// row stays sending, and the next start sends it again, with its id, on its
// first connection (not before); the cloud's answer settles the row.
TEST_F(SendInDoubtTest, ASendInDoubtWhenTheProgramEndsGoesAgainAfterTheRestart) {
    const int64_t id = Send("{\"content\":\"last words\"}");
    client_->Answer(0, 30003);
    EXPECT_TRUE(acks_.heard().empty());
    const int64_t first = client_->IdOf(0);
    // And one the program never got to send.
    const int64_t unsent = Store("QV:TxtMsg", "{\"content\":\"p\"}");
    const int64_t unsentId = store_.ClientMessageId(unsent);
    client_->StopLoop();
    client_.reset();
    EXPECT_EQ(acks_.heard(), std::vector<int32_t>{30003});
    EXPECT_EQ(StatusOf(id), 10);
    EXPECT_EQ(StatusOf(unsent), 10);

    // The next start: the store opens before the connection is made.
    client_ = std::make_unique<SendHoldingClient>(&store_);
    InitInTestHome(*client_, "appkey", "device");
    client_->RegisterMessageType("QV:TxtMsg", 3);
    ASSERT_TRUE(client_->OpenUserStore("me"));
    EXPECT_EQ(StatusOf(id), 10) << "in doubt, not failed";
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 0u) << "nothing goes without a connection";
    client_->OnStatus(30011, "socket disconnect.");
    EXPECT_EQ(StatusOf(id), 10) << "a failed connect leaves it in doubt";
    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return client_->Sends() >= 2; }, 3));
    EXPECT_EQ(client_->ContentOf(0), "{\"content\":\"last words\"}");
    EXPECT_EQ(client_->IdOf(0), first);
    EXPECT_EQ(client_->IdOf(1), unsentId);
    client_->Answer(0, 0);
    client_->Answer(1, 20406);
    EXPECT_EQ(StatusOf(id), 30);
    EXPECT_EQ(StatusOf(unsent), 20) << "refused by the cloud";
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 2u);
}

// A send again that the connection refused before it left (no connection
// after all) is no answer of the cloud: the first copy may have arrived, so
// it stays in doubt and goes as soon as it can.
TEST_F(SendInDoubtTest, ASendAgainRefusedBeforeItLeftStaysInDoubt) {
    const int64_t id = Send("{\"content\":\"again\"}");
    client_->Answer(0, 30003);
    client_->OnStatus(30011, "socket disconnect.");
    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return client_->Sends() >= 2; }, 3));
    for (int32_t refused : {30001, 30002}) {
        const size_t sends = client_->Sends();
        client_->Answer(sends - 1, refused);
        EXPECT_TRUE(acks_.heard().empty()) << refused;
        EXPECT_EQ(StatusOf(id), 10) << refused;
        ASSERT_TRUE(StepUntil([&] { return client_->Sends() > sends; }, 3)) << refused;
    }
    EXPECT_EQ(client_->IdOf(client_->Sends() - 1), client_->IdOf(0));
    client_->Answer(client_->Sends() - 1, 0);
    EXPECT_EQ(acks_.heard(), std::vector<int32_t>{0});
    EXPECT_EQ(StatusOf(id), 30);
}

// Rows left in doubt by the program's last run fail when another user signs
// in before they could go: that user's connection does not send them.
TEST_F(SendInDoubtTest, RowsLeftInDoubtFailWhenAnotherUserSignsIn) {
    const int64_t id = Send("{\"content\":\"mine\"}");
    client_->Answer(0, 30003);
    const int64_t uploading = Store("QV:ImgMsg", "{}", CMessageStore::kUploadFirst);
    ASSERT_NO_FATAL_FAILURE(Restart(&uploader_));
    EXPECT_EQ(client_->sendsInDoubt(), 1u);
    ASSERT_TRUE(client_->OpenUserStore("someone-else"));
    EXPECT_EQ(client_->sendsInDoubt(), 0u);
    client_->SetConnected(true);
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 0u);
    EXPECT_TRUE(uploader_.heard().empty());
    ASSERT_TRUE(client_->OpenUserStore("me"));
    EXPECT_EQ(StatusOf(id), 20);
    EXPECT_EQ(StatusOf(uploading), 20);
    EXPECT_EQ(client_->sendsInDoubt(), 0u);
}

// A start sends a row left sending only as its send put it on the wire: the
// remote address an upload gave, not the local file its row names; a row
// whose upload never finished goes to be uploaded again (or fails where
// nothing can upload it), on the first connection; a row no send took stays.
TEST_F(SendInDoubtTest, RowsLeftSendingGoAgainOnlyAsTheirSendsPutThemOnTheWire) {
    const std::string local = R"({"imageUri":"/home/me/Image_1"})";
    const std::string remote = R"({"imageUri":"http://files/1.jpg"})";
    const int64_t inDoubt = Send(local, CMessageStore::kUploadFirst, remote);
    client_->Answer(0, 30003);
    const int64_t first = client_->IdOf(0);
    const int64_t uploading = Store("QV:ImgMsg", local, CMessageStore::kUploadFirst);
    const int64_t inserted = Store("QV:TxtMsg", "{}", CMessageStore::kNotToSend);

    ASSERT_NO_FATAL_FAILURE(Restart(&uploader_));
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 0u);
    EXPECT_TRUE(uploader_.heard().empty()) << "nothing before a connection";
    EXPECT_EQ(StatusOf(uploading), 10);
    client_->OnStatus(30011, "socket disconnect.");
    EXPECT_EQ(StatusOf(uploading), 10) << "a failed connect leaves it to upload";

    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return client_->Sends() >= 1 && !uploader_.heard().empty(); }, 3));
    EXPECT_EQ(client_->ContentOf(0), remote);
    EXPECT_EQ(client_->IdOf(0), first);
    EXPECT_EQ(uploader_.heard(),
              std::vector<std::string>{std::to_string(uploading) + " bob 1 QV:ImgMsg me " + local});
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 1u) << "the inserted row is not sent";
    EXPECT_EQ(uploader_.heard().size(), 1u);
    client_->Answer(0, 0);
    EXPECT_EQ(StatusOf(inDoubt), 30);
    EXPECT_EQ(StatusOf(inserted), 10);

    // Where nothing can upload it, it fails: a tap sends it anew.
    const int64_t orphan = Store("QV:ImgMsg", local, CMessageStore::kUploadFirst);
    ASSERT_NO_FATAL_FAILURE(Restart(nullptr));
    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return StatusOf(orphan) == 20; }, 3));
    EXPECT_EQ(client_->Sends(), 0u);
}

// An image whose upload was under way when its user signed out stays
// sending (the upload, ending while nobody is signed in, writes nothing):
// signed in again, the user has it handed over to be uploaded; a reconnect
// without a sign-out leaves it to the upload under way.
TEST_F(SendInDoubtTest, AnImageUploadingAtASignOutIsHandedOverAtTheUsersNextSignIn) {
    const std::string local = R"({"imageUri":"/home/me/Image_1"})";
    client_->SetUploadAgainListener(&uploader_);
    const int64_t uploading = Store("QV:ImgMsg", local, CMessageStore::kUploadFirst);
    client_->OnStatus(30011, "socket disconnect.");
    ASSERT_TRUE(client_->OpenUserStore("me"));
    client_->SetConnected(true);
    PassSeconds(2);
    EXPECT_TRUE(uploader_.heard().empty()) << "its upload answers for it";

    client_->Disconnect(4);
    EXPECT_EQ(StatusOf(uploading), 10);
    ASSERT_TRUE(client_->OpenUserStore("me"));
    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return !uploader_.heard().empty(); }, 3));
    EXPECT_EQ(uploader_.heard(),
              std::vector<std::string>{std::to_string(uploading) + " bob 1 QV:ImgMsg me " + local});
}

// A status message is not kept: sent again on a later connection it would
// tell something stale (a position, a typing notice). A text unanswered
// beside it is kept and goes again, and the status message not with it.
TEST_F(SendInDoubtTest, AStatusMessageWithoutAnAnswerIsToldFailedAndNotSentAgain) {
    Send("{\"content\":\"hello\"}");
    client_->SendMessage("bob", 1, 1, "QV:TxtMsg", "{\"content\":\"here\"}", nullptr, nullptr, 0,
                         &statusAcks_);
    ASSERT_EQ(client_->Sends(), 2u);
    client_->Answer(0, 30003);
    client_->Answer(1, 30003);
    EXPECT_TRUE(acks_.heard().empty());
    EXPECT_EQ(statusAcks_.heard(), std::vector<int32_t>{30003});
    EXPECT_EQ(client_->sendsInDoubt(), 1u);

    client_->OnStatus(30011, "socket disconnect.");
    client_->SetConnected(true);
    ASSERT_TRUE(StepUntil([&] { return client_->Sends() >= 3; }, 3));
    EXPECT_EQ(client_->ContentOf(2), "{\"content\":\"hello\"}");
    PassSeconds(2);
    EXPECT_EQ(client_->Sends(), 3u);
    client_->Answer(2, 0);
    EXPECT_EQ(acks_.heard(), std::vector<int32_t>{0});
}
