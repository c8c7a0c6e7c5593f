/*
 * Turns the engine's raw callbacks into client state changes, application callbacks and watch
 * notices. One-shot listeners are heap objects that delete themselves after their final answer, so
 * they must be made with new and answered to the end just once; the receive, connection status,
 * environment and upload-again listeners do not delete themselves here. Connect and status answers
 * move to the main queue before they touch the client's state. A finished upload hands its
 * callbacks to a send listener, so the caller hears of success only when the send is answered.
 */
#include "messaging/lib/qv_listener_bridges.h"

#include <utility>

#include "messaging/lib/content/qv_chat_messages.h"
#include "messaging/lib/content/qv_notification_messages.h"
#include "messaging/lib/qv_core_entry.h"
#include "messaging/lib/qv_im_client.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

namespace {

// The stored send state of a message nothing will send any more.
constexpr int32_t kSentStatusFailed = 20;

// Keeps null apart from an empty text: null gives nothing, "" gives an empty string.
std::optional<std::string> textOf(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// The pieces of a text cut at every one of `separators`; empty pieces are
// left out.
std::vector<std::string> split(const std::string& text, std::string_view separators) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The last step leaves start one past the size, which ends the loop. "a,,b" cut at commas
    // gives "a", skips the empty piece at 2, gives "b" and stops with start at 5.
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void tellWatchKit(const std::weak_ptr<QVIMClient>& client,
                  const std::function<void(QVWatchKitStatusDelegate&)>& notice) {
    if (auto c = client.lock()) c->tellWatchKit(notice);
}

}  // namespace

// Maps an engine code to a connection status, with several codes sharing one: 2001, 2002 and 2004
// all give 9. Codes not listed give -1, and Handle stores and announces the result as it is.
int32_t QVConnectionStatusFromCode(int32_t code) {
    switch (code) {
        case 0:
            return 1;
        case 1:
            return 5;
        case 2:
        case 3:
            return 4;
        case 4:
            return 3;
        case 100:
            return 1;
        case 2001:
        case 2002:
            return 9;
        case 2003:
            return 8;
        case 2004:
            return 9;
        case 3001:
            return 1;
        case 3002:
            return 8;
        case 9002:
            return 1;
        case 10004:
            return 0;
        case 31010:
            return 6;
        case 33005:
            return 0;
        default:
            return -1;
    }
}

std::shared_ptr<QVPublicServiceProfile> QVPublicServiceProfileWithRecord(
    const CAccountInfo& record) {
    auto profile = std::make_shared<QVPublicServiceProfile>();
    profile->publicServiceId = record.publicServiceId.Text();
    profile->name = record.name.Text();
    profile->portraitUrl = record.portraitUrl.Text();
    profile->publicServiceType = static_cast<uint32_t>(record.conversationType);
    profile->initContent(record.extra.Text());
    return profile;
}

// The engine gets a raw listener that deletes itself after either of its two answers, so exactly
// one of success and error is to be expected, and neither block may be counted on to run before
// this returns.
void FetchDiscussionInfo(QVCoreEntry& core, const std::string& discussionId,
                         QVDiscussionBlock success, QVErrorBlock error) {
    core.msgcore_get_discussion_info(
        discussionId.c_str(), 2,
        new QVDiscussionInfoListener(std::move(success), std::move(error)));
}

// ---- QVReceiveMessageListener

void QVReceiveMessageListener::OnAnswer(const CMessageInfo& record, int32_t left) {
    QVMessagePtr message = QVMessage::messageWithRecord(record, QVMessage::RecordUse::Receive);
    // A record that yields no message is dropped whole: the watch, the location hook and the
    // delegate hear nothing of it.
    if (!message) return;

    // Class descriptors are compared by address, so only this exact content class matches, which
    // is what makes the static cast below valid.
    if (message->content &&
        &message->content->getClass() == &QVDiscussionNotificationMessage::contentClass()) {
        auto notice = std::static_pointer_cast<QVDiscussionNotificationMessage>(message->content);
        std::string discussionId = message->targetId.value_or("");
        int64_t type = notice->type;
        std::string extension = notice->extension.value_or("");
        QVCoreEntry* core = &client_.core();
        // The task may run after this call has returned, so it owns copies of the id and the
        // extension. The core is held as a bare pointer and must outlive the queued work.
        client_.discussionQueue().async([core, discussionId, type, extension] {
            FetchDiscussionInfo(
                *core, discussionId,
                [](const std::shared_ptr<QVDiscussion>& discussion) {
                    pf::NotificationCenter::defaultCenter().post(
                        kQVNeedReloadDiscussionListNotification, discussion);
                },
                [](int32_t) {});
            // Type 4 with the extension "u1,u2\nu3" makes three removals; type 3 takes the whole
            // extension as the new name and ignores an empty one. Neither uses the result of the
            // fetch above, whose failure is ignored and posts no notification.
            if (type == 4) {
                // The notice may name several members; the store takes one at a time.
                for (const std::string& member : split(extension, "\n,")) {
                    core->msgcore_store_remove_discussion_members(discussionId.c_str(),
                                                                  member.c_str());
                }
            } else if (type == 3 && !extension.empty()) {
                core->msgcore_store_rename_discussion(discussionId.c_str(), extension.c_str());
            }
        });
    }

    client_.tellWatchKit(
        [&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitReceivedMessage(message); });

    std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook;
    std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate;
    std::any object;
    {
        // Takes copies under the lock and calls out after releasing it, so a callback can replace
        // the delegate without waiting on a lock its own caller holds.
        std::lock_guard hold(mu_);
        hook = locationDelegate_;
        delegate = delegate_;
        object = object_;
    }
    // A hook that returns true has consumed the message, and the delegate does not see it. The
    // watch was told before this point either way.
    if (hook && hook->onReceived(message)) return;
    if (delegate) delegate->onReceived(message, left, object);
}

// Hands a locally made message to the delegate with 0 left, bypassing the watch and the location
// hook. With save set, the delegate gets the message that insertMessage returns, not the one
// passed in, and nothing is delivered when the insert returns null.
void QVReceiveMessageListener::DeliverLocalMessage(const QVMessagePtr& message, bool save) {
    QVMessagePtr delivered = message;
    if (save && message) {
        delivered =
            client_.insertMessage(message->conversationType, message->targetId.value_or(""),
                                  message->senderUserId, message->sentStatus, message->content);
    }
    auto target = delegate();
    if (target && delivered) target->onReceived(delivered, 0, object());
}

void QVReceiveMessageListener::setDelegate(
    std::shared_ptr<QVIMClientReceiveMessageDelegate> delegate, std::any object) {
    // Both members change under one lock, so OnAnswer, which copies them together, cannot pair a
    // new delegate with the former object.
    std::lock_guard hold(mu_);
    delegate_ = std::move(delegate);
    object_ = std::move(object);
}

std::shared_ptr<QVIMClientReceiveMessageDelegate> QVReceiveMessageListener::delegate() const {
    std::lock_guard hold(mu_);
    return delegate_;
}

std::any QVReceiveMessageListener::object() const {
    std::lock_guard hold(mu_);
    return object_;
}

void QVReceiveMessageListener::setRealTimeLocationReceiveMessageDelegate(
    std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate> hook) {
    std::lock_guard hold(mu_);
    locationDelegate_ = std::move(hook);
}

std::shared_ptr<QVRealTimeLocationReceiveMessageDelegate>
QVReceiveMessageListener::realTimeLocationDelegate() const {
    std::lock_guard hold(mu_);
    return locationDelegate_;
}

// ---- QVConnectionStatusChangeListener

void QVConnectionStatusChangeListener::OnAnswer(int32_t code, const char* /*text*/) {
    std::weak_ptr<QVIMClient> client = client_;
    // Reports are handled on the main queue, where QVConnectAckListener::Finish also runs, so both
    // change the client's status from the same queue.
    pf::mainQueue().async([this, client, code] {
        // The listener lives as long as its client.
        if (client.lock()) Handle(code);
    });
}

void QVConnectionStatusChangeListener::Handle(int32_t code) {
    auto client = client_.lock();
    if (!client) return;
    pf::log("QVConnectionStatusChangeListener ==>%d", code);
    pf::log("__global_last_connection_status : %ld",
            static_cast<long>(client->getConnectionStatus()));
    // Reports made while suspended in the background are dropped whole.
    if (client->suspended()) return;

    // Read once before the retry calls, so the choices below rest on the status as it was when the
    // report was handled, even if starting or stopping retries changes it.
    const int32_t status = client->getConnectionStatus();
    // 30002 and 30011 start retries whatever the status is, while 30001, 30013 and 30014 do so
    // only outside statuses 6, 10 and 12. In status 10, for example, 30011 starts a retry and
    // 30014 does not.
    if (code == 33005) {
        client->stopRetry();
    } else if (code == 30002 || code == 30011) {
        client->startRetry();
    } else if ((code == 30001 || code == 30013 || code == 30014) && status != 6 && status != 10 &&
               status != 12) {
        client->startRetry();
    }

    if (status == 6 || status == 12 || status == 31011) {
        // Only a new connect leaves these.
    } else if (status == 10) {
        // While a connect is pending, its own answer decides the status in
        // QVConnectAckListener::Finish. This report therefore stores nothing and tells neither the
        // delegate nor the watch.
        pf::log("is connecting, wait response");
        return;
    } else {
        const int32_t mapped = QVConnectionStatusFromCode(code);
        // Stored before it is announced, so a delegate that asks for the status while being told
        // reads the new one.
        client->setConnectionStatus(mapped);
        client->tellConnectionStatus(mapped);
    }
    // Read again because the branch above may have changed it. Code 2003 in status 5 tells the
    // watch 8; in status 6 the status is kept and the watch is told 6.
    const int32_t now = client->getConnectionStatus();
    client->tellWatchKit(
        [now](QVWatchKitStatusDelegate& d) { d.notifyWatchKitConnectionStatusChanged(now); });
}

// ---- QVEnvironmentChangeNotifyListener

void QVEnvironmentChangeNotifyListener::setCompletion(QVEnvironmentCompletion completion) {
    // Only one completion is held: setting another before the answer arrives replaces the first,
    // which is then not called.
    std::lock_guard hold(mu_);
    completion_ = std::move(completion);
}

void QVEnvironmentChangeNotifyListener::OnAnswer(int32_t status, const void* data) {
    QVEnvironmentCompletion completion;
    {
        std::lock_guard hold(mu_);
        // Taken out under the lock and called outside it, so each completion runs at most once and
        // may itself set the next one.
        completion = std::move(completion_);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly;
        // otherwise a second answer might find something to call.
        completion_ = nullptr;
    }
    if (completion) completion(status, textOf(static_cast<const char*>(data)));
}

// ---- QVConnectAckListener

QVConnectAckListener::QVConnectAckListener(std::weak_ptr<QVIMClient> client,
                                           QVConnectSuccessBlock success, QVErrorBlock error,
                                           QVTokenIncorrectBlock tokenIncorrect)
    : client_(std::move(client)),
      success_(std::move(success)),
      error_(std::move(error)),
      tokenIncorrect_(std::move(tokenIncorrect)) {
    // Made for exactly one connect of the engine, which starts now.
    if (auto c = client_.lock()) attempt_ = c->newConnectAttempt();
}

void QVConnectAckListener::FinishStale(int32_t status) {
    // Its caller still hears that its connect ended, with the engine's code
    // (30001, no channel, for one that did connect before it was ended); the
    // client's status, token and retries belong to the current connect.
    if (error_) {
        // An error callback must not be given 0, so a stale connect that succeeded reports 30001,
        // while a stale 31004 stays 31004.
        const int32_t code = status != 0 ? status : 30001;
        // The callback is copied into the block because the listener is deleted before the block
        // need have run.
        pf::globalQueue().async([error = error_, code] { error(code); });
    }
    delete this;
}

void QVConnectAckListener::OnAnswer(int32_t status, const char* text) {
    // The text is the engine's only for this call.
    std::string userId = text != nullptr ? text : "";
    // Capturing this works because the listener is deleted only in Finish, or in FinishStale
    // called from it.
    pf::mainQueue().async([this, status, userId] { Finish(status, userId); });
}

// Settles one connect on the main queue and deletes the listener on each path. If the client is
// gone, no callback runs; if the attempt is stale, only the error callback does. Otherwise the
// outcome updates retries, token, user and status, and the watch is told last, from the status
// then stored.
void QVConnectAckListener::Finish(int32_t status, const std::string& userId) {
    auto client = client_.lock();
    if (!client) {
        delete this;
        return;
    }
    // The number taken at construction no longer matches once the client has moved on to another
    // attempt. This check has to come before clearConnectTimer, or a late answer would cancel the
    // timer of the current connect.
    if (attempt_ != client->connectAttempt()) {
        FinishStale(status);
        return;
    }
    client->clearConnectTimer();
    if (status != 0) {
        pf::log("QVConnectAckListener status ==>%d", status);
        // The range leaves out 30001 and 31004: a refusal such as 31004 is not retried, while
        // 30003 is. The error callback still hears of a failure that is being retried.
        if (status >= 30002 && status <= 31000) client->startRetry();
        if (status == 31004) {
            client->clearCurrentToken();
            // With this callback set, it alone answers the caller: neither the error callback nor
            // the connection status notice carries 31004.
            if (tokenIncorrect_) {
                pf::globalQueue().async(tokenIncorrect_);
            } else {
                std::weak_ptr<QVIMClient> weak = client_;
                // Queued rather than called directly, because Finish itself runs on the main
                // queue: by the time 31004 is announced, the status below has been set to
                // unconnected.
                pf::mainQueue().async([weak] {
                    if (auto c = weak.lock()) c->tellConnectionStatus(31004);
                });
                // Without a token-incorrect callback the error callback is
                // the caller's only answer (a reconnect has no other).
                if (error_) pf::globalQueue().async([error = error_] { error(31004); });
            }
        } else {
            if (error_) pf::globalQueue().async([error = error_, status] { error(status); });
            client->tellConnectionStatus(QVConnectionStatus_Unconnected);
        }
        client->setConnectionStatus(QVConnectionStatus_Unconnected);
    } else {
        auto current = client->currentUserInfo();
        // The user is replaced only when the id differs. A reconnect of the same user keeps the
        // known name and portrait, which the new object would lack.
        if (!current || current->userId != userId) {
            client->setCurrentUserInfo(
                QVUserInfo::initWithUserId(userId, std::nullopt, std::nullopt));
        }
        if (success_) {
            std::weak_ptr<QVIMClient> weak = client_;
            pf::globalQueue().async([weak, success = success_, userId] {
                // The signed-in user as it is when the callback runs.
                std::string id = userId;
                if (auto c = weak.lock()) {
                    if (auto info = c->currentUserInfo(); info && info->userId) id = *info->userId;
                }
                success(id);
            });
        }
        client->tellConnectionStatus(QVConnectionStatus_Connected);
        client->setConnectionStatus(QVConnectionStatus_Connected);
        // Ends the retries that an earlier failure or status report may have started.
        client->stopRetry();
    }
    const int32_t now = client->getConnectionStatus();
    client->tellWatchKit(
        [now](QVWatchKitStatusDelegate& d) { d.notifyWatchKitConnectionStatusChanged(now); });
    // The lambdas queued above capture copies of the callbacks and a weak client, not this
    // listener, so none of them depends on it after this.
    delete this;
}

// ---- QVUserInfoOutputListener

void QVUserInfoOutputListener::OnAnswer(const char* userId, const char* name,
                                        const char* portraitUri) {
    if (success_)
        success_(QVUserInfo::initWithUserId(textOf(userId), textOf(name), textOf(portraitUri)));
    // OnAnswer and OnError both end the listener, so only one of them may be called, and only
    // once.
    delete this;
}

void QVUserInfoOutputListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

// ---- QVUploadAgainListener

void QVUploadAgainListener::OnAnswer(const CMessageInfo& record) {
    QVMessagePtr message = QVMessage::messageWithRecord(record, QVMessage::RecordUse::LocalHistory);
    if (!message) {
        // No body to send or upload.
        if (auto c = client_.lock()) {
            // Marking it failed takes it out of the unfinished uploads; without this, the row
            // would keep a state that nothing will ever complete.
            c->core().msgcore_store_set_sent_status(record.messageId, kSentStatusFailed);
        }
        return;
    }
    // After the connect's answer, which names the signed-in user, on the
    // main queue: the upload stores its failure only for that user.
    pf::mainQueue().async([client = client_, message, json = std::string(record.content.View()),
                           pushContent = record.pushContent.Text(),
                           pushData = record.pushData.Text()]() mutable {
        // The block owns copies of the content and push texts, since the record is only borrowed
        // for the call; being mutable, it can move them on instead of copying again.
        if (auto c = client.lock()) {
            c->sendLeftUnuploaded(message, std::move(json), std::move(pushContent),
                                  std::move(pushData));
        }
    });
}

// ---- QVSendMessageListener

QVSendMessageListener::QVSendMessageListener(std::weak_ptr<QVIMClient> client, QVMessagePtr message,
                                             QVSendSuccessBlock success, QVSendErrorBlock error,
                                             std::optional<std::string> localImageUrl)
    : client_(std::move(client)),
      message_(std::move(message)),
      success_(std::move(success)),
      error_(std::move(error)),
      localImageUrl_(std::move(localImageUrl)) {}

void QVSendMessageListener::OnAnswer(int32_t status) {
    // Puts the local image address back before the callbacks run, on failure as well as success,
    // so that the caller finds the address it set. Sends that swapped no address carry none here
    // and are left alone.
    if (message_ && localImageUrl_) {
        if (auto image = std::dynamic_pointer_cast<QVImageMessage>(message_->content)) {
            image->setImageUrl(*localImageUrl_);
        }
    }
    const int64_t messageId = message_ ? message_->messageId : 0;
    if (status != 0) {
        if (error_) error_(status, messageId);
    } else if (success_) {
        success_(messageId);
    }
    tellWatchKit(client_, [&](QVWatchKitStatusDelegate& d) {
        d.notifyWatchKitSendMessageCompletion(messageId, status);
    });
    delete this;
}

// ---- QVUploadImageStatusListener

std::shared_ptr<QVUploadImageStatusListener> QVUploadImageStatusListener::initWithMessage(
    QVMessagePtr message, std::function<void(int32_t)> uploadProgress,
    std::function<void(const std::string&)> uploadSuccess,
    std::function<void(int32_t)> uploadError) {
    auto status = std::make_shared<QVUploadImageStatusListener>();
    status->currentMessage = std::move(message);
    status->updateBlock = std::move(uploadProgress);
    status->successBlock = std::move(uploadSuccess);
    status->errorBlock = std::move(uploadError);
    return status;
}

// ---- QVUploadFileListener

// Everything an upload needs, shared with the status object of an
// application-side upload, which may outlive the listener.
struct QVUploadFileListener::State {
    // Weak, so that a long upload does not keep the client alive.
    std::weak_ptr<QVIMClient> client;
    // A bare pointer that this state does not own.
    QVCoreEntry* core = nullptr;
    QVMessagePtr message;
    std::string targetId;
    uint32_t conversationType = 0;
    std::optional<std::string> pushContent;
    std::optional<std::string> pushData;
    QVUploadProgressBlock progress;
    QVSendSuccessBlock success;
    QVSendErrorBlock error;
    // Set once by Complete; from then on further completions are refused and late progress is
    // dropped.
    std::atomic<bool> finished{false};
    // The listener to delete when the status object completes the upload.
    std::atomic<QVUploadFileListener*> owner{nullptr};

    void Progress(int32_t value) {
        if (finished.load()) return;
        const int64_t messageId = message ? message->messageId : 0;
        if (progress) progress(value, messageId);
        tellWatchKit(client, [&](QVWatchKitStatusDelegate& d) {
            d.notifyWatchKitUploadFileProgress(value, messageId);
        });
    }

    // False when the client is gone, the message is missing or another user is signed in. Complete
    // asks this before each use of the core, and a true answer also proves that message is not
    // null.
    bool SenderSignedIn() const {
        auto c = client.lock();
        return c && message && c->signedInAs(message->senderUserId);
    }

    // False when the upload had completed already.
    bool Complete(int32_t status, const char* url) {
        // The exchange sets the flag and reads its old value in one step, so of two threads
        // completing at once only one goes on, and the message is not sent twice.
        if (finished.exchange(true)) return false;
        const int64_t messageId = message ? message->messageId : 0;
        if (status != 0) {
            // Nothing sends it any more: stored as failed, it shows so on
            // every later opening and can be sent again. Only into its
            // sender's store, which a sign-in meanwhile may have closed.
            if (messageId > 0 && SenderSignedIn()) {
                core->msgcore_store_set_sent_status(messageId, kSentStatusFailed);
            }
            if (error) error(status, messageId);
            return true;
        }
        if (!SenderSignedIn()) {
            // Its sender signed out: nothing goes on another user's connection
            // or into another user's rows. The row, still to be uploaded,
            // goes at its user's next start.
            if (error) error(kQVSenderNotSignedIn, messageId);
            return true;
        }
        // Sent with the remote address; the send answer puts the local one back.
        auto image =
            message ? std::dynamic_pointer_cast<QVImageMessage>(message->content) : nullptr;
        // The local address has to be read before setImageUrl overwrites it. The send listener
        // carries it, and the new address has to be in place before encode() builds the body to
        // send.
        std::optional<std::string> local = image ? image->imageUrl() : std::nullopt;
        auto* send = new QVSendMessageListener(client, message, success, error, local);
        if (image) image->setImageUrl(std::string(url != nullptr ? url : ""));

        // The message model is the caller's to read: nothing of it is
        // written from this (upload) thread.
        std::string json;
        bool hasJson = false;
        std::optional<std::string> objectName = message ? message->objectName : std::nullopt;
        if (message && message->content) {
            auto name = message->content->getClass().getObjectName();
            auto body = message->content->encode();
            // Both name and body are needed to replace the message's own object name. If either is
            // missing, the content goes as null; hasJson keeps that apart from a body that is
            // merely empty.
            if (name && body) {
                json.assign(body->begin(), body->end());
                hasJson = true;
                objectName = name;
            }
        }
        // A missing push content goes as null, but missing push data goes as an empty text. The
        // send listener may have been answered and deleted by the time this returns, so it is not
        // touched afterwards.
        core->msgcore_send_message(
            targetId.c_str(), static_cast<int32_t>(conversationType), 3,
            objectName ? objectName->c_str() : nullptr, hasJson ? json.c_str() : nullptr,
            pushContent ? pushContent->c_str() : nullptr, pushData ? pushData->c_str() : "",
            messageId, send, message->senderUserId ? message->senderUserId->c_str() : nullptr);
        return true;
    }
};

QVUploadFileListener::QVUploadFileListener(std::weak_ptr<QVIMClient> client, QVCoreEntry& core,
                                           QVMessagePtr message, std::string targetId,
                                           uint32_t conversationType,
                                           std::optional<std::string> pushContent,
                                           std::optional<std::string> pushData,
                                           QVUploadProgressBlock progress,
                                           QVSendSuccessBlock success, QVSendErrorBlock error)
    : state_(std::make_shared<State>()) {
    state_->client = std::move(client);
    state_->core = &core;
    state_->message = std::move(message);
    state_->targetId = std::move(targetId);
    state_->conversationType = conversationType;
    state_->pushContent = std::move(pushContent);
    state_->pushData = std::move(pushData);
    state_->progress = std::move(progress);
    state_->success = std::move(success);
    state_->error = std::move(error);
}

QVUploadFileListener::~QVUploadFileListener() {
    // The shared state can outlive the listener through the status object's blocks. With the owner
    // cleared, a completion arriving later finds null and does nothing.
    state_->owner.store(nullptr);
}

// Lets the application carry out the upload and report through the returned object. Its blocks
// hold the shared state, not this listener, so the application may keep the object after the
// upload has ended.
std::shared_ptr<QVUploadImageStatusListener> QVUploadFileListener::makeUploadStatusListener() {
    std::shared_ptr<State> state = state_;
    state->owner.store(this);
    auto complete = [state](int32_t status, const std::string& url) {
        // Whichever completion comes first takes the owner and, through OnError, deletes the
        // listener; a second one gets null and is ignored.
        if (QVUploadFileListener* owner = state->owner.exchange(nullptr)) {
            owner->OnError(status, url.c_str());
        }
    };
    // An error reported with code 0 is turned into -1, because Complete reads 0 as success and
    // would go on to send the message with an empty address.
    statusListener_ = QVUploadImageStatusListener::initWithMessage(
        state->message, [state](int32_t progress) { state->Progress(progress); },
        [complete](const std::string& url) { complete(0, url); },
        [complete](int32_t code) { complete(code == 0 ? -1 : code, ""); });
    return statusListener_;
}

void QVUploadFileListener::OnAnswer(int32_t progress) {
    state_->Progress(progress);
}

// Despite its name, this ends the upload both ways: status 0 with an address starts the send,
// another status reports the failure. Progress comes through OnAnswer, which leaves the listener
// alive.
void QVUploadFileListener::OnError(int32_t status, const char* url) {
    state_->Complete(status, url);
    delete this;
}

// ---- QVDownFileListener

void QVDownFileListener::OnAnswer(int32_t progress) {
    if (progress_) progress_(progress);
}

// Called at the end of the download for success too, with status 0 and the path; a null path
// reaches the callback as an empty text.
void QVDownFileListener::OnError(int32_t status, const char* path) {
    if (status != 0) {
        if (error_) error_(status);
    } else if (success_) {
        success_(path != nullptr ? path : "");
    }
    delete this;
}

// ---- QVDiscussionInfoListener

void QVDiscussionInfoListener::OnAnswer(const CDiscussionInfo& info, int32_t /*count*/) {
    if (success_) success_(QVDiscussion::initWithRecord(info));
    delete this;
}

void QVDiscussionInfoListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

// ---- acknowledgements

void QVAckListener::OnAnswer(int32_t status) {
    if (status != 0) {
        if (error_) error_(status);
    } else if (success_) {
        success_();
    }
    delete this;
}

// ---- QVCreateDiscussionListener

QVCreateDiscussionListener::QVCreateDiscussionListener(std::weak_ptr<QVIMClient> client,
                                                       QVCoreEntry& core, QVDiscussionBlock success,
                                                       QVErrorBlock error)
    : client_(std::move(client)),
      core_(core),
      success_(std::move(success)),
      error_(std::move(error)) {}

// The engine answers a creation with just an id, so the discussion itself is fetched before the
// caller is told. The listener stays alive until that second answer, and a failed fetch reaches
// the caller through the error callback just as a failed creation does.
void QVCreateDiscussionListener::OnAnswer(const char* discussionId) {
    std::string id = discussionId != nullptr ? discussionId : "";
    auto fetch = [this, id] {
        FetchDiscussionInfo(
            core_, id,
            [this, id](const std::shared_ptr<QVDiscussion>& discussion) {
                if (success_) success_(discussion);
                tellWatchKit(client_, [&](QVWatchKitStatusDelegate& d) {
                    d.notifyWatchKitCreateDiscussionSuccess(id);
                });
                // The running closure belongs to the discussion info listener, not to this object,
                // so its captured id is not destroyed by this delete.
                delete this;
            },
            [this](int32_t code) {
                if (error_) error_(code);
                tellWatchKit(client_, [&](QVWatchKitStatusDelegate& d) {
                    d.notifyWatchKitCreateDiscussionError(code);
                });
                delete this;
            });
    };
    // Without a client there is no discussion queue, so the fetch starts on this thread; skipping
    // it would leave the caller unanswered and the listener undeleted.
    if (auto client = client_.lock()) {
        client->discussionQueue().async(fetch);
    } else {
        fetch();
    }
}

void QVCreateDiscussionListener::OnError(int32_t code) {
    if (error_) error_(code);
    tellWatchKit(client_,
                 [&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitCreateDiscussionError(code); });
    delete this;
}

// ---- QVOperateDiscussionListener

QVOperateDiscussionListener::QVOperateDiscussionListener(
    std::weak_ptr<QVIMClient> client, QVCoreEntry& core, std::string discussionId,
    int32_t operation, QVDiscussionBlock success, QVErrorBlock error)
    : client_(std::move(client)),
      core_(core),
      discussionId_(std::move(discussionId)),
      operation_(operation),
      success_(std::move(success)),
      error_(std::move(error)) {}

void QVOperateDiscussionListener::OnAnswer(int32_t status) {
    // The watch hears the engine's answer to the operation itself, before and regardless of the
    // fetch that may follow.
    tellWatchKit(client_, [&](QVWatchKitStatusDelegate& d) {
        d.notifyWatchKitDiscussionOperationCompletion(operation_, status);
    });
    if (status != 0) {
        if (error_) error_(status);
        delete this;
        return;
    }
    // Only these two operations fetch the discussion again, so that the caller receives it with
    // its changed members.
    if (operation_ == QVDiscussionOperation_AddMembers ||
        operation_ == QVDiscussionOperation_RemoveMember) {
        auto fetch = [this] {
            FetchDiscussionInfo(
                core_, discussionId_,
                [this](const std::shared_ptr<QVDiscussion>& discussion) {
                    if (success_) success_(discussion);
                    delete this;
                },
                [this](int32_t code) {
                    if (error_) error_(code);
                    delete this;
                });
        };
        if (auto client = client_.lock()) {
            client->discussionQueue().async(fetch);
        } else {
            fetch();
        }
        // Returns without deleting: the fetch callbacks still use this listener and delete it
        // themselves.
        return;
    }
    // The remaining operations succeed with a null discussion, which the callback has to accept.
    if (success_) success_(nullptr);
    delete this;
}

// ---- answers with a value

void QVStatusAckListener::OnAnswer(int32_t status, int32_t value) {
    if (status != 0) {
        if (error_) error_(status);
    } else if (success_) {
        // The engine's value is inverted for the caller: 0 becomes 1, and another value, such as
        // 1, becomes 0.
        success_(value == 0 ? 1 : 0);
    }
    delete this;
}

void QVBlackListStatusListener::OnAnswer(int32_t status, int32_t value) {
    if (status != 0) {
        if (error_) error_(status);
    } else if (success_) {
        // Unlike in QVStatusAckListener, the value is passed on unchanged.
        success_(value);
    }
    delete this;
}

void QVBlacklistInfoListener::OnAnswer(const char* userIds) {
    if (success_) {
        std::optional<std::vector<std::string>> ids;
        // A null or empty answer gives nothing rather than an empty list. "u1\nu2\n" gives two
        // ids, since the piece after the last newline is empty and left out.
        if (userIds != nullptr && *userIds != '\0') ids = split(userIds, "\n");
        success_(ids);
    }
    delete this;
}

void QVBlacklistInfoListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

void QVPushSettingOperationListener::OnAnswer(const char* startTime, int32_t spanMinutes) {
    if (success_) success_(textOf(startTime), spanMinutes);
    delete this;
}

void QVPushSettingOperationListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

void QVPublicServiceSearchListener::OnAnswer(const CAccountInfo* accounts, int32_t count) {
    if (success_) {
        std::vector<std::shared_ptr<QVPublicServiceProfile>> profiles;
        // A null array counts as no accounts whatever count says, and the caller then gets an
        // empty list as a success.
        for (int32_t i = 0; accounts != nullptr && i < count; ++i) {
            profiles.push_back(QVPublicServiceProfileWithRecord(accounts[i]));
        }
        success_(profiles);
    }
    delete this;
}

void QVPublicServiceSearchListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

void QVGetUserDataListener::OnAnswer(const char* json) {
    // A null answer is still a success, passed on as a null object, so the callback must check for
    // it.
    if (success_)
        success_(json != nullptr ? QVUserData::decodeWithJsonString(std::string(json)) : nullptr);
    delete this;
}

void QVGetUserDataListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

void QVHistoryMessageListener::OnError(int32_t code) {
    if (error_) error_(code);
    delete this;
}

void QVHistoryMessageListener::OnAnswer(const CMessageInfo* messages, int32_t count) {
    if (success_) {
        std::vector<QVMessagePtr> result;
        for (int32_t i = 0; messages != nullptr && i < count; ++i) {
            auto message =
                QVMessage::messageWithRecord(messages[i], QVMessage::RecordUse::RemoteHistory);
            // Records that yield no message are left out while the order is kept, so the list may
            // be shorter than count: 20 records with 2 such give 18 messages.
            if (message) result.push_back(std::move(message));
        }
        success_(result);
    }
    delete this;
}
