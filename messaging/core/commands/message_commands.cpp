#include "messaging/core/commands/message_commands.h"

#include <mutex>
#include <utility>
#include <vector>

#include "messaging/core/base/qv_mutex.h"
#include "messaging/core/commands/command_support.h"
#include "messaging/core/store/message_store.h"

using command_support::As;

namespace {

// The records of a pulled list, stored as the incoming path decides;
// duplicates (-1) are left out. A message the store could not write ends the
// batch there, so that nothing after it overtakes it once it is pulled again;
// `complete` (when given) tells whether that happened. The list is kept in one
// commit; when that commit fails nothing of it is stored or kept, and it is
// pulled again from its earliest message.
std::vector<CMessageInfo> HandleList(ICommandClient* client, const CPayload& batch,
                                     const std::atomic<bool>* cancelled, bool* complete = nullptr) {
    std::vector<CMessageInfo> kept;
    int n = batch.Count("list");
    kept.reserve(static_cast<size_t>(n));
    if (complete != nullptr) *complete = true;
    CMessageStore* store = client->store();
    CStoreBatch stored(store != nullptr && store->IsOpen() ? store : nullptr);
    for (int i = 0; i < n; ++i) {
        if (cancelled != nullptr && cancelled->load()) break;
        CMessageInfo record;
        client->HandleDownStreamMessage(DownStreamFields::Of(batch.Element("list", i)), 0, record);
        if (record.messageId == CMessageStore::kInsertFailed) {
            if (complete != nullptr) *complete = false;
            break;
        }
        if (record.messageId != -1) kept.push_back(std::move(record));
    }
    if (!stored.Commit()) {
        const CMessageInfo* earliest = nullptr;
        for (const CMessageInfo& r : kept) {
            if (r.messageId > 0 && (earliest == nullptr || r.sentTime < earliest->sentTime)) {
                earliest = &r;
            }
        }
        if (earliest != nullptr) client->OnNotStored(*earliest);
        if (complete != nullptr) *complete = false;
        kept.clear();
    }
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

namespace {
// A send the connection took but that got no answer: the cloud may have it.
constexpr int32_t kNoAnswer = 30003;
}  // namespace

void CMessageCommand::Execute() {
    sentAfterLosses_ = client_ != nullptr ? client_->ConnectionsLost() : 0;
    goesAtOnce_ = false;
    if (clientMsgId_ == 0) {
        // The row keeps the id, so that a send after a restart carries it too.
        CMessageStore* store = messageId_ > 0 ? UserStore() : nullptr;
        CMessageStore::SendMark mark = CMessageStore::kNotToSend;
        if (store != nullptr) clientMsgId_ = store->ClientMessageId(messageId_, &mark);
        if (clientMsgId_ == 0) {
            const int64_t made = NewClientMessageId();
            clientMsgId_ = store != nullptr ? store->GiveClientMessageId(messageId_, made) : 0;
            if (clientMsgId_ == 0) clientMsgId_ = made;
        }
        // What the upload made of the message (its remote address) is what
        // goes again after a restart, not the local file its row shows.
        if (mark == CMessageStore::kUploadFirst) store->KeepSentBody(messageId_, content_);
    }
    Publish(topic_, targetId_, qos_,
            EncodeUpStreamMessage(persistentFlag_, objectName_, content_, pushText_, pushData_,
                                  clientMsgId_));
}

bool CMessageCommand::Unsettled() const {
    return status_ == kNoAnswer || (sentBefore_ && (status_ == 30001 || status_ == 30002));
}

void CMessageCommand::StoreResult() {
    // Whether it arrived is not known yet: Finish decides what becomes of it.
    if (Unsettled()) return;
    StoreSendResult();
}

void CMessageCommand::StoreSendResult() {
    int64_t sendTime = 0;
    if (status_ == 0) sendTime = serverTime_ != 0 ? serverTime_ : NowMillis();
    if (messageId_ > 0) {
        if (CMessageStore* store = UserStore()) store->SetSendResult(messageId_, sendTime);
    }
    if (client_ != nullptr) client_->SendSettled(userId_, messageId_);
    if (status_ == 20406 || status_ == 20407) {
        if (CMessageStore* store = UserStore()) {
            store->SetConversationRejectCode(targetId_, conversationType_, status_);
        }
    }
}

void CMessageCommand::Finish() {
    // A status message (QoS 0) is worth only its moment: sent again later it
    // would tell something stale, so it fails as it comes. Kept, any other
    // belongs to the client from here on: nothing of it may be touched.
    if (Unsettled() && qos_ != 0 && client_ != nullptr) {
        // Refused before it left: it goes again as soon as a connection is up.
        if (status_ != kNoAnswer) goesAtOnce_ = true;
        sentBefore_ = true;
        if (client_->KeepInDoubt(this)) return;
    }
    if (Unsettled()) StoreSendResult();
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

void CMessageCommand::PrepareAgain() {
    status_ = 0;
    serverTime_ = 0;
    answer_.clear();
    if (client_ != nullptr) {
        if (auto channel = client_->channel()) channel_ = std::move(channel);
    }
}

void CMessageCommand::FailInDoubt(bool storeFailed) {
    // One left from the program's last run never got an answer of its own.
    if (status_ == 0) status_ = kNoAnswer;
    if (storeFailed) {
        StoreSendResult();
    } else if (client_ != nullptr) {
        client_->SendSettled(userId_, messageId_);
    }
    if (listener_ != nullptr) listener_->OnAnswer(status_);
    delete this;
}

// ---- CSyncMessageCommand

void CSyncMessageCommand::Execute() {
    int64_t syncTime = client_ != nullptr ? client_->SyncTime() : 0;
    CPayload request = NewPayload("SyncRequestMsg");
    request.SetInt("syncTime", syncTime);
    request.SetInt("ispolling", 0);
    Query("pullMsg", "", 0, request);
}

void CSyncMessageCommand::Parse() {
    CPayload batch = ParseAnswer("DownStreamMessages");
    // A pull of the user before never stores into the next user's store.
    if (batch && SameUser()) {
        bool complete = true;
        std::vector<CMessageInfo> kept = HandleList(client_, batch, nullptr, &complete);
        // The sync time moves on only once the batch is stored, so a batch
        // cut short is pulled again rather than lost.
        if (batch.Count("syncTime") > 0) client_->OnSyncAnswer(batch.GetInt("syncTime"), complete);
        client_->DeliverBatch(std::move(kept), nullptr);
        // Caught up only when the whole batch was stored.
        if (complete) client_->OnSyncStored();
        answered_ = true;
    }
}

void CSyncMessageCommand::Finish() {
    // The client learns that this pull ended in the same step as whether it
    // succeeded, so a notice that came meanwhile is never left unseen.
    if (client_ != nullptr) {
        client_->OnSyncFinished(pull_, answered_ ? 0 : status_ != 0 ? status_ : 32001);
    }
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
    if (client_ == nullptr || client_->currentChatRoomId().empty() || cancelled() || !SameUser()) {
        return;
    }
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
    answered_ = true;
    if (listener_ != nullptr) listener_->OnAnswer(records.data(), n);
}

void CHistoryCommand::Finish() {
    // A failure, or an answer that is no history, still answers the caller.
    if (!answered_ && listener_ != nullptr) listener_->OnError(status_ != 0 ? status_ : 32001);
    delete this;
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
