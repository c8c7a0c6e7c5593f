#include "messaging/core/commands/message_commands.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "messaging/core/base/qv_mutex.h"
#include "messaging/core/store/message_store.h"

namespace {

template <class T>
T* As(const std::unique_ptr<CCommandArgs>& args) {
    return dynamic_cast<T*>(args.get());
}

CMessageStore* OpenStore(ICommandClient* client) {
    if (client == nullptr) return nullptr;
    CMessageStore* store = client->store();
    return store != nullptr && store->IsOpen() ? store : nullptr;
}

// The records of a pulled list, stored as the incoming path decides; those
// the store refused (-1) are left out. The list is stored in one commit,
// together with the sync time when one is given; when that commit fails
// nothing of it counts as stored and nothing is kept.
std::vector<CMessageInfo> HandleList(ICommandClient* client, const CPayload& batch,
                                     const std::atomic<bool>* cancelled,
                                     std::optional<int64_t> syncTime = std::nullopt) {
    std::vector<CMessageInfo> kept;
    int n = batch.Count("list");
    kept.reserve(static_cast<size_t>(n));
    CStoreBatch stored(OpenStore(client));
    for (int i = 0; i < n; ++i) {
        if (cancelled != nullptr && cancelled->load()) break;
        CMessageInfo record;
        client->HandleDownStreamMessage(batch.Element("list", i), 0, record);
        if (record.messageId != -1) kept.push_back(std::move(record));
    }
    if (syncTime) {
        if (CMessageStore* store = OpenStore(client)) store->SetSyncTime(*syncTime);
    }
    if (!stored.Commit()) kept.clear();
    return kept;
}

}  // namespace

const char* HistoryTopicFor(int conversationType) {
    switch (conversationType) {
        case 2:
            return "qryDMsg";
        case 3:
            return "qryGMsg";
        case 5:
            return "qryCMsg";
        case 6:
            return "qrySMsg";
        default:
            return "qryPMsg";
    }
}

// ---- CMessageCommand

void CMessageCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CMessageArgs>(args);
    if (a == nullptr) return;
    targetId_ = a->targetId;
    conversationType_ = a->conversationType;
    topic_ = a->topic;
    qos_ = a->qos;
    objectName_ = a->objectName;
    content_ = a->content;
    pushText_ = a->pushText;
    pushData_ = a->pushData;
    messageId_ = a->messageId;
    persistentFlag_ = a->persistentFlag;
    listener_ = a->listener;
}

void CMessageCommand::Execute() {
    CPayload up = NewPayload("UpStreamMessage");
    up.SetString("classname", objectName_);
    up.SetInt("sessionId", persistentFlag_);
    up.SetString("content", content_);
    if (!pushText_.empty()) up.SetString("pushText", pushText_);
    if (!pushData_.empty()) up.SetString("appData", pushData_);
    Publish(topic_, targetId_, qos_, up);
}

void CMessageCommand::StoreResult() {
    int64_t sendTime = 0;
    if (status_ == 0) sendTime = serverTime_ != 0 ? serverTime_ : NowMillis();
    if (messageId_ > 0) {
        if (CMessageStore* store = OpenStore(client_)) store->SetSendResult(messageId_, sendTime);
    }
    if (status_ == 20406 || status_ == 20407) {
        if (CMessageStore* store = OpenStore(client_)) {
            store->SetConversationRejectCode(targetId_, conversationType_, status_);
        }
    }
}

void CMessageCommand::Finish() {
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

// ---- CSyncMessageCommand

void CSyncMessageCommand::Execute() {
    int64_t syncTime = 0;
    if (CMessageStore* store = OpenStore(client_)) {
        if (!store->GetSyncTime(syncTime)) syncTime = 0;
    }
    CPayload request = NewPayload("SyncRequestMsg");
    request.SetInt("syncTime", syncTime);
    request.SetInt("ispolling", 0);
    Query("pullMsg", "", 0, request);
}

void CSyncMessageCommand::Parse() {
    CPayload batch = ParseAnswer("DownStreamMessages");
    if (batch) {
        // The sync time moves on in the same commit as the batch, so a batch
        // cut short is pulled again rather than lost.
        std::optional<int64_t> syncTime;
        if (batch.Count("syncTime") > 0) syncTime = batch.GetInt("syncTime");
        std::vector<CMessageInfo> kept = HandleList(client_, batch, nullptr, syncTime);
        client_->DeliverBatch(std::move(kept), nullptr);
    }
    client_->SetSyncInProgress(false);
}

void CSyncMessageCommand::Finish() {
    if (client_ != nullptr) client_->OnSyncFinished();
    delete this;
}

// ---- CChatMessageCommand

void CChatMessageCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CChatPullArgs>(args);
    if (a == nullptr) return;
    roomId_ = a->roomId;
    syncTime_ = a->syncTime;
    count_ = a->count;
}

void CChatMessageCommand::Execute() {
    std::string target;
    if (client_ != nullptr) {
        client_->AddChatRoomCommand(this);
        target = client_->currentChatRoomId();
    }
    CPayload request = NewPayload("ChrmPullMsg");
    request.SetInt("syncTime", syncTime_);
    request.SetInt("count", count_);
    Query("chrmPull", target, 0, request);
}

void CChatMessageCommand::Parse() {
    if (client_ == nullptr || client_->currentChatRoomId().empty() || cancelled()) return;
    std::lock_guard hold(client_->lock());
    CPayload batch = ParseAnswer("DownStreamMessages");
    if (!batch) return;
    std::vector<CMessageInfo> kept = HandleList(client_, batch, cancelled_.get());
    client_->DeliverBatch(std::move(kept), cancelled_);
}

void CChatMessageCommand::Finish() {
    if (client_ != nullptr) client_->RemoveChatRoomCommand(this);
    delete this;
}

// ---- CHistoryCommand

void CHistoryCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CHistoryArgs>(args);
    if (a == nullptr) return;
    targetId_ = a->targetId;
    conversationType_ = a->conversationType;
    time_ = a->time;
    count_ = a->count;
    currentUserId_ = a->currentUserId;
    listener_ = a->listener;
}

void CHistoryCommand::Execute() {
    CPayload request = NewPayload("HistoryMessageInput");
    request.SetString("targetId", targetId_);
    request.SetInt("dataTime", time_);
    request.SetInt("size", count_);
    Query(HistoryTopicFor(conversationType_), "", 1, request);
}

void CHistoryCommand::Parse() {
    CPayload answer = ParseAnswer("HistoryMessagesOuput");
    if (!answer) return;
    int n = answer.Count("list");
    std::vector<CMessageInfo> records(static_cast<size_t>(n));
    int64_t now = NowMillis();
    for (int i = 0; i < n; ++i) {
        CPayload m = answer.Element("list", i);
        CMessageInfo& r = records[static_cast<size_t>(i)];
        std::string sender = m.GetString("fromUserId");
        int type = static_cast<int>(m.GetInt("type"));
        bool own = sender == currentUserId_;
        r.senderUserId.Assign(sender);
        r.conversationType = type;
        if (type == 2 || type == 3 || type == 4) {
            r.targetId.Assign(m.GetString("groupId"));
        } else {
            r.targetId.Assign(own ? targetId_ : sender);
        }
        r.objectName.Assign(m.GetString("classname"));
        r.content.Assign(m.GetString("content"));
        r.extra.Assign("", 0);
        r.pushContent.Assign("", 0);
        r.pushData.Assign("", 0);
        r.sentTime = m.GetInt("dataTime");
        r.receivedTime = now;
        r.receivedStatus = 1;
        r.sentStatus = 30;
        r.messageId = 0;
        r.messageDirection = own ? 0 : 1;
    }
    if (listener_ != nullptr) listener_->OnAnswer(records.data(), n);
}

// ---- CAddRelationCommand

void CAddRelationCommand::SetArgs(std::unique_ptr<CCommandArgs> args) {
    auto* a = As<CRelationArgs>(args);
    if (a == nullptr) return;
    targetId_ = a->targetId;
    conversationType_ = a->conversationType;
}

void CAddRelationCommand::Execute() {
    CPayload request = NewPayload("RelationsInput");
    request.SetInt("type", conversationType_);
    Query("addRelation", targetId_, 0, request);
}
