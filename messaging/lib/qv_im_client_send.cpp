// Sending messages, image uploads, media downloads and local inserts.
#include <atomic>
#include <filesystem>

#include "messaging/lib/qv_im_client.h"
#include "messaging/lib/qv_utilities.h"
#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/user_defaults.h"
#include "platform/media/picture_intake.h"

namespace {

// The ordinary sendMessage overloads, and an image sent again as stored, pass this transfer type;
// sendStatusMessage passes the next one.
constexpr int32_t kTransferMessage = 3;
constexpr int32_t kTransferStatus = 1;
constexpr uint32_t kMediaImage = 1;
// Every message built by makeOutgoingMessage starts with this status; kFailed is written to the
// row by sendLeftUnuploaded when it finds nothing to upload.
constexpr int32_t kSending = 10;
constexpr int32_t kFailed = 20;
// A media type this library does not download: a parameter error.
constexpr int32_t kUnfetchedMediaType = 33003;

// Keeps absent and empty apart: absent becomes a null pointer, empty a pointer to "". Fields that
// use value_or("") instead lose that difference on purpose of the call. The pointer borrows the
// optional's own text, so the optional must outlive its use.
const char* textOrNull(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// The id of a message the store did not take (none is open yet): each its
// own, below the engine's -1, so no two messages share an id or image file.
int64_t unsavedMessageId() {
    // fetch_sub returns the value before subtracting, so the first id is -2, then -3, then -4. The
    // atomic lets several threads draw ids without a lock. Numbering starts over with each
    // process.
    static std::atomic<int64_t> next{-2};
    return next.fetch_sub(1);
}

// Any negative answer of the store is replaced, so -1 becomes for example -2, while 42 stays 42
// and 0 stays 0.
int64_t savedOrOwnId(int64_t id) {
    return id < 0 ? unsavedMessageId() : id;
}

}  // namespace

// False means the content's class has no object name, and both outputs are then empty. True does
// not promise a body: if encode gives nothing, json stays empty. Callers keep the result as a flag
// so that they can pass a null name instead of an empty one.
bool QVIMClient::encodeContent(const QVMessageContent& content, std::string& json,
                               std::string& objectName) {
    json.clear();
    objectName.clear();
    const std::optional<std::string>& name = content.getClass().getObjectName();
    if (!name) return false;
    objectName = *name;
    if (auto body = content.encode()) json.assign(body->begin(), body->end());
    return true;
}

// Content must not be null, as its class is read here; callers check that first. The sender is
// fixed at this moment from the signed-in user, and queued work later compares against it. The
// message has no row yet: callers store it and then set messageId.
QVMessagePtr QVIMClient::makeOutgoingMessage(uint32_t conversationType, const std::string& targetId,
                                             const QVMessageContentPtr& content) {
    auto message =
        QVMessage::initWithType(conversationType, targetId, QVMessageDirection_SEND, 0, content);
    auto user = currentUserInfo();
    message->senderUserId = user ? user->userId : std::nullopt;
    message->sentStatus = kSending;
    message->objectName = content->getClass().getObjectName();
    return message;
}

// First half of a resend: it remembers the failed message's client id under its conversation, and
// carryResendIdentity gives that id to the next stored message there. The new row thus counts as
// the same message and not as a second one. A failed id of 0 or below, or one without a client id,
// drops whatever was kept.
void QVIMClient::keepIdentityForResend(uint32_t conversationType, const std::string& targetId,
                                       int64_t failedMessageId) {
    // Asked before the lock is taken, so mu_ is not held during an engine call.
    const int64_t id =
        failedMessageId > 0 ? core_.msgcore_store_get_client_message_id(failedMessageId) : 0;
    std::pair<uint32_t, std::string> conversation{conversationType, targetId};
    uint64_t keeping = 0;
    {
        std::lock_guard hold(mu_);
        if (id == 0) {
            resendIdentity_.erase(conversation);
            return;
        }
        // The stamp tells this keeping from a later one for the same conversation. Say one is
        // stamped 7 and, before its clean-up runs, another is stamped 8: the clean-up for 7 finds
        // 8 in the map and leaves it alone.
        keeping = ++keepings_;
        resendIdentity_[conversation] = {id, keeping};
    }
    // The resend goes in this turn; one that did not (refused, or cancelled
    // by a hook) must not make the next message a repeat of the failed one.
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    // Queued behind the current main-queue work, so a resend made in the same turn has already
    // taken the entry by then. The weak pointer keeps the queued block from prolonging the
    // client's life.
    pf::mainQueue().async([weak, conversation = std::move(conversation), keeping] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard hold(self->mu_);
        auto kept = self->resendIdentity_.find(conversation);
        if (kept != self->resendIdentity_.end() && kept->second.keeping == keeping) {
            self->resendIdentity_.erase(kept);
        }
    });
}

// Second half of a resend. The entry is used once: it is erased as it is read, so a further
// message in the conversation keeps its own identity. A message without a row returns early and
// leaves the entry for a stored one.
void QVIMClient::carryResendIdentity(uint32_t conversationType, const std::string& targetId,
                                     int64_t messageId) {
    // Only a stored message can be the resend (a status message is not).
    if (messageId <= 0) return;
    int64_t id = 0;
    {
        std::lock_guard hold(mu_);
        auto kept = resendIdentity_.find({conversationType, targetId});
        if (kept == resendIdentity_.end()) return;
        id = kept->second.clientMsgId;
        resendIdentity_.erase(kept);
    }
    // Called after the lock's scope has ended, for the same reason as in keepIdentityForResend: no
    // engine call under mu_.
    core_.msgcore_store_set_client_message_id(messageId, id);
}

// The other text and status overloads end here. The message is built, stored if its type asks for
// it, given its id and queued; it is returned before the outcome is known, which arrives through
// the blocks. A null return means nothing was stored or queued and neither block will be called.
QVMessagePtr QVIMClient::sendMessage(uint32_t conversationType, const std::string& targetId,
                                     const QVMessageContentPtr& content,
                                     const std::optional<std::string>& pushContent,
                                     const std::optional<std::string>& pushData,
                                     int32_t transferType, QVSendSuccessBlock success,
                                     QVSendErrorBlock error) {
    if (targetId.empty() || !content) return nullptr;
    QVMessagePtr message = makeOutgoingMessage(conversationType, targetId, content);
    // Created before the row is stored, but it gets its message further down, once the id is
    // known. The queued job passes it on exactly once: either it answers the listener itself or it
    // hands it to the engine.
    auto* listener =
        new QVSendMessageListener(weak_from_this(), nullptr, std::move(success), std::move(error));

    // A content that cannot be encoded goes out with no object name and an
    // empty body; the engine then refuses it through the listener.
    std::string json, objectName;
    const bool named = encodeContent(*content, json, objectName);

    int64_t messageId = 0;
    // A content type without this bit gets no row and keeps id 0, which also makes
    // carryResendIdentity ignore it. The type's flag decides this, not the transfer type.
    if (content->getClass().persistentFlag() & kQVPersistentStored) {
        messageId = core_.msgcore_store_save_outgoing_message(
            targetId.c_str(), static_cast<int32_t>(conversationType),
            named ? objectName.c_str() : nullptr, textOrNull(message->senderUserId), json.c_str(),
            textOrNull(pushContent), pushData.value_or("").c_str());
        messageId = savedOrOwnId(messageId);
    }
    // Has to come before queueing, so that the new row carries the failed message's client id by
    // the time the send runs.
    carryResendIdentity(conversationType, targetId, messageId);
    message->messageId = messageId;
    // Set before the job is queued, because from then on an answer can arrive on another thread
    // and needs the message with its final id.
    listener->setMessage(message);

    // The job holds a plain pointer to the engine, which therefore has to outlive whatever is
    // queued. The client is held weakly and may be gone.
    QVCoreEntry* core = &core_;
    std::weak_ptr<const QVIMClient> weak = weak_from_this();
    // Everything is captured by value, since the job runs after this method has returned and its
    // reference parameters may no longer exist. The sender is the one fixed when the message was
    // built, not whoever is signed in when the job runs.
    sendQueue_->async([core, weak, sender = message->senderUserId, targetId, conversationType,
                       transferType, named, objectName, json, pushContent, pushData, messageId,
                       listener] {
        // Signed out and another signed in meanwhile: not on that user's
        // connection, nor into that user's rows; its row waits for its user.
        if (auto self = weak.lock(); self && !self->signedInAs(sender)) {
            listener->OnAnswer(kQVSenderNotSignedIn);
            return;
        }
        core->msgcore_send_message(targetId.c_str(), static_cast<int32_t>(conversationType),
                                   transferType, named ? objectName.c_str() : nullptr, json.c_str(),
                                   textOrNull(pushContent), pushData.value_or("").c_str(),
                                   messageId, listener, textOrNull(sender));
    });
    tellWatchKit([&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitSendMessage(message); });
    return message;
}

QVMessagePtr QVIMClient::sendMessage(uint32_t conversationType, const std::string& targetId,
                                     const QVMessageContentPtr& content,
                                     const std::optional<std::string>& pushContent,
                                     const std::optional<std::string>& pushData,
                                     QVSendSuccessBlock success, QVSendErrorBlock error) {
    return sendMessage(conversationType, targetId, content, pushContent, pushData, kTransferMessage,
                       std::move(success), std::move(error));
}

// The empty string becomes a present but empty push data. The full overload turns absent data into
// "" as well, so the engine sees no difference.
QVMessagePtr QVIMClient::sendMessage(uint32_t conversationType, const std::string& targetId,
                                     const QVMessageContentPtr& content,
                                     const std::optional<std::string>& pushContent,
                                     QVSendSuccessBlock success, QVSendErrorBlock error) {
    return sendMessage(conversationType, targetId, content, pushContent, std::string(),
                       kTransferMessage, std::move(success), std::move(error));
}

// Push content is given as empty, not absent, so the engine receives a pointer to "" where an
// absent one would arrive as null.
QVMessagePtr QVIMClient::sendStatusMessage(uint32_t conversationType, const std::string& targetId,
                                           const QVMessageContentPtr& content,
                                           QVSendSuccessBlock success, QVSendErrorBlock error) {
    return sendMessage(conversationType, targetId, content, std::string(), std::string(),
                       kTransferStatus, std::move(success), std::move(error));
}

// For user "u1" and id 42 this gives the cache directory followed by /u1/QVImageCache/Image_42; an
// own id of -2 gives Image_-2 in the same directory. Temporary and final names therefore differ
// only in the last part, and the rename stays within one directory.
std::string QVIMClient::localImagePath(const std::string& userId, int64_t messageId) {
    return QVUtilities::vessImageCacheDirectory() + "/" + userId + "/QVImageCache/Image_" +
           std::to_string(messageId);
}

// Shared first part of both image sends: it writes the photo, stores the row, settles the id and
// creates the upload listener, but starts no upload. On success the caller must put the returned
// listener to use, because the message's outcome comes through it.
QVMessagePtr QVIMClient::startImageMessage(uint32_t conversationType, const std::string& targetId,
                                           const std::shared_ptr<QVImageMessage>& content,
                                           const std::optional<std::string>& pushContent,
                                           const std::optional<std::string>& pushData,
                                           QVUploadFileListener*& upload,
                                           QVUploadProgressBlock progress,
                                           QVSendSuccessBlock success, QVSendErrorBlock error) {
    // Cleared first, so that the early return for bad arguments leaves no stale pointer with the
    // caller.
    upload = nullptr;
    if (targetId.empty() || !content) return nullptr;
    QVMessagePtr message = makeOutgoingMessage(conversationType, targetId, content);
    const std::string user = message->senderUserId.value_or("");

    // The photo is on disk before its row says it exists: written under an
    // id of its own first, then moved to the row's name inside the row's
    // transaction. A row stored has its file; killed before, nothing is.
    const int64_t ownId = unsavedMessageId();
    std::optional<std::string> written;
    if (content->originalImage) {
        const std::string path = localImagePath(user, ownId);
        std::error_code ec;
        // The error code is not looked at; whether the photo counts as written is decided by the
        // write below.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        auto jpeg = content->originalImage->encodeJPEG(1.0);
        if (jpeg && pf::writeFileAtomically(path, pf::asText(*jpeg))) written = path;
    }
    // Must precede encodeContent, so that the first body already names the file. Without a written
    // file the address is left as the caller set it.
    if (written) content->setImageUrl(*written);
    std::string json, objectName;
    const bool named = encodeContent(*content, json, objectName);
    // Stays empty when no file was written, as there is then nothing to move and the first body
    // stands.
    PlaceFileForId place;
    if (written) {
        // Receives the new row's id and returns the body to store in its place. For row 42 it
        // moves Image_-2 to Image_42, points the content there and encodes again, so that row,
        // content and disk agree. It captures locals by reference, so the engine may call it only
        // during the save below.
        place = [&](int64_t id) -> std::optional<std::string> {
            const std::string path = localImagePath(user, id);
            std::error_code ec;
            std::filesystem::rename(*written, path, ec);
            // Left where it was written, which the row then names.
            if (ec) return std::nullopt;
            content->setImageUrl(path);
            std::string body, name;
            encodeContent(*content, body, name);
            return body;
        };
    }

    // Stored whatever the type's flag says: the local file is named after the
    // row. Until a send takes the uploaded address, a start uploads it again.
    const int64_t stored = core_.msgcore_store_save_outgoing_media_message(
        targetId.c_str(), static_cast<int32_t>(conversationType),
        named ? objectName.c_str() : nullptr, textOrNull(message->senderUserId), json.c_str(),
        textOrNull(pushContent), pushData.value_or("").c_str(), place);
    // Without a row the message keeps the same own id its file was written under, so id and file
    // name still match. A new id from unsavedMessageId would break that link. Unlike savedOrOwnId,
    // this treats 0 as not stored.
    const int64_t messageId = stored > 0 ? stored : ownId;
    carryResendIdentity(conversationType, targetId, messageId);
    message->messageId = messageId;

    // Created last, since it takes the message with its final id and a content whose address is
    // settled.
    upload = new QVUploadFileListener(weak_from_this(), core_, message, targetId, conversationType,
                                      pushContent, pushData, std::move(progress),
                                      std::move(success), std::move(error));
    tellWatchKit([&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitSendMessage(message); });
    return message;
}

namespace {

// The bytes an image is uploaded as: its picture fitted into 960 x 960.
std::optional<pf::Bytes> uploadBytesOf(const pf::ImagePtr& picture) {
    return QVUtilities::compressedImageAndScalingSizePercent(picture, pf::Size{960, 960}, 0.85);
}

// The match is exact and case-sensitive; an absent address is not remote.
bool isRemoteAddress(const std::optional<std::string>& url) {
    return url && (url->starts_with("http://") || url->starts_with("https://"));
}

}  // namespace

// Takes up again a stored message whose sending was not finished. It ends in one of three ways:
// the message goes out as stored, its row is marked failed, or its picture is uploaded again. All
// of it runs on the send queue, file reading and compression included.
void QVIMClient::sendLeftUnuploaded(const QVMessagePtr& message, std::string json,
                                    std::optional<std::string> pushContent,
                                    std::optional<std::string> pushData) {
    std::weak_ptr<QVIMClient> weak = weak_from_this();
    sendQueue_->async([weak, message, json = std::move(json), pushContent = std::move(pushContent),
                       pushData = std::move(pushData)] {
        // Unlike the job in sendMessage, this one gives up when the client is gone, because it
        // reaches the engine through the client.
        auto self = weak.lock();
        if (!self || !message) return;
        // Another user signed in since: the row stays for its user's next start.
        if (!self->signedInAs(message->senderUserId)) return;
        QVCoreEntry& core = self->core_;
        const std::optional<std::string> sender = message->senderUserId;
        const std::string targetId = message->targetId.value_or("");
        const auto type = static_cast<int32_t>(message->conversationType);
        auto image = std::dynamic_pointer_cast<QVImageMessage>(message->content);
        const std::optional<std::string> url = image ? image->imageUrl() : std::nullopt;
        // The null listener means no caller waits for this answer, as the blocks of the first send
        // are not carried over.
        if (!image || isRemoteAddress(url)) {
            // It names no file of this device: it goes as it is stored.
            core.msgcore_send_message(targetId.c_str(), type, kTransferMessage,
                                      message->objectName ? message->objectName->c_str() : nullptr,
                                      json.c_str(), textOrNull(pushContent),
                                      pushData.value_or("").c_str(), message->messageId, nullptr,
                                      textOrNull(sender));
            return;
        }
        // Taken in as any picture from outside: a file cut short (or
        // claiming more than its bytes make) would go out grey.
        pf::ImagePtr picture;
        // An absent address, or one that is neither remote nor a local path, skips the reading,
        // leaves the picture null and ends in the failed branch without a log line.
        if (QVImageMessage::isLocalPath(url)) {
            std::string whyNot;
            if (auto file = pf::readRegularFile(*url, &whyNot)) {
                pf::PictureIntake intake = pf::takePictureIn(*file);
                picture = std::move(intake.image);
                // Replaces the reader's reason with the decoder's. It is logged only if no picture
                // came out, so its value after a success does not matter.
                whyNot = intake.reason;
            }
            if (!picture) {
                pf::log("image message %lld not sent again: %s",
                        static_cast<long long>(message->messageId), whyNot.c_str());
            }
        }
        // The picture may be null here; the check on the bytes below handles an unreadable file
        // and a failed compression alike.
        auto bytes = uploadBytesOf(picture);
        if (!bytes || bytes->empty()) {
            // Its file is gone or not whole: failed, so that a tap sends it anew.
            core.msgcore_store_set_sent_status(message->messageId, kFailed);
            return;
        }
        // Uploaded as on its first send; the upload then sends it with the
        // remote address.
        auto* upload =
            new QVUploadFileListener(weak, core, message, targetId, message->conversationType,
                                     pushContent, pushData, nullptr, nullptr, nullptr);
        core.msgcore_upload_file(targetId.c_str(), type, static_cast<int32_t>(kMediaImage),
                                 bytes->data(), static_cast<int32_t>(bytes->size()), upload,
                                 textOrNull(sender));
    });
}

// Splits the work in two: the photo is stored and compressed on the calling thread, and the upload
// alone is queued. The returned message already has its id, while the outcome comes through the
// blocks.
QVMessagePtr QVIMClient::sendImageMessage(uint32_t conversationType, const std::string& targetId,
                                          const std::shared_ptr<QVImageMessage>& content,
                                          const std::optional<std::string>& pushContent,
                                          const std::optional<std::string>& pushData,
                                          QVUploadProgressBlock progress,
                                          QVSendSuccessBlock success, QVSendErrorBlock error) {
    QVUploadFileListener* upload = nullptr;
    QVMessagePtr message =
        startImageMessage(conversationType, targetId, content, pushContent, pushData, upload,
                          std::move(progress), std::move(success), std::move(error));
    if (!message) return nullptr;

    // Content cannot be null at this point, since startImageMessage returns null for that and the
    // method has left already.
    auto bytes = uploadBytesOf(content->originalImage);
    QVCoreEntry* core = &core_;
    // The job is queued even without bytes, passing null and a size of 0, so the listener still
    // reaches the engine. The bytes are moved into the job, which keeps them alive until the call
    // is made.
    sendQueue_->async([core, targetId, conversationType, bytes = std::move(bytes), upload,
                       sender = message->senderUserId] {
        // The upload's completion sees whether its sender is still signed in.
        core->msgcore_upload_file(
            targetId.c_str(), static_cast<int32_t>(conversationType),
            static_cast<int32_t>(kMediaImage), bytes ? bytes->data() : nullptr,
            bytes ? static_cast<int32_t>(bytes->size()) : 0, upload, textOrNull(sender));
    });
    return message;
}

QVMessagePtr QVIMClient::sendImageMessage(uint32_t conversationType, const std::string& targetId,
                                          const std::shared_ptr<QVImageMessage>& content,
                                          const std::optional<std::string>& pushContent,
                                          QVUploadProgressBlock progress,
                                          QVSendSuccessBlock success, QVSendErrorBlock error) {
    return sendImageMessage(conversationType, targetId, content, pushContent, std::string(),
                            std::move(progress), std::move(success), std::move(error));
}

// For callers that upload the picture themselves. The message is stored and prepared as in
// sendImageMessage, but instead of queueing an engine upload it hands uploadPrepare a status
// object through which the caller reports back.
QVMessagePtr QVIMClient::sendImageMessageWithUploadPrepare(
    uint32_t conversationType, const std::string& targetId,
    const std::shared_ptr<QVImageMessage>& content, const std::optional<std::string>& pushContent,
    const std::optional<std::string>& pushData, UploadPrepareBlock uploadPrepare,
    QVUploadProgressBlock progress, QVSendSuccessBlock success, QVSendErrorBlock error) {
    QVUploadFileListener* upload = nullptr;
    QVMessagePtr message =
        startImageMessage(conversationType, targetId, content, pushContent, pushData, upload,
                          std::move(progress), std::move(success), std::move(error));
    if (!message) return nullptr;

    auto status = upload->makeUploadStatusListener();
    if (uploadPrepare) {
        uploadPrepare(status);
    } else {
        // Nobody is there to upload: fail now rather than leave the message waiting.
        status->errorBlock(-1);
    }
    return message;
}

// The result goes to the blocks through the listener. An absent address is passed to the engine as
// empty text and not refused here.
void QVIMClient::downloadMediaFile(uint32_t conversationType, const std::string& targetId,
                                   uint32_t mediaType, const std::optional<std::string>& mediaUrl,
                                   QVDownloadProgressBlock progress, QVDownloadSuccessBlock success,
                                   QVErrorBlock error) {
    if (mediaType != kMediaImage) {
        // Only images are fetched here; the caller still hears so.
        if (error) pf::globalQueue().async([error] { error(kUnfetchedMediaType); });
        return;
    }
    auto* listener =
        new QVDownFileListener(std::move(progress), std::move(success), std::move(error));
    core_.msgcore_download_file(targetId.c_str(), static_cast<int32_t>(conversationType),
                                static_cast<int32_t>(kMediaImage), mediaUrl.value_or("").c_str(),
                                listener);
}

// Records a message locally without sending it: there is no listener and nothing is queued. The
// caller chooses the status, and may choose the sender; an absent sender means the signed-in user,
// while a present but empty one is taken as given.
QVMessagePtr QVIMClient::insertMessage(uint32_t conversationType, const std::string& targetId,
                                       const std::optional<std::string>& senderUserId,
                                       uint32_t sendStatus, const QVMessageContentPtr& content) {
    if (!content) return nullptr;
    auto message =
        QVMessage::initWithType(conversationType, targetId, QVMessageDirection_SEND, 0, content);
    if (senderUserId) {
        message->senderUserId = senderUserId;
    } else {
        auto user = currentUserInfo();
        message->senderUserId = user ? user->userId : std::nullopt;
    }
    message->sentStatus = sendStatus;

    std::string json, objectName;
    const bool named = encodeContent(*content, json, objectName);
    message->objectName = named ? std::optional<std::string>(objectName) : std::nullopt;
    // Content without the stored bit gets no row; the message is still returned, with the id it
    // was built with.
    if (content->getClass().persistentFlag() & kQVPersistentStored) {
        // With the status the caller gave; no send took it, so no start sends it.
        message->messageId = core_.msgcore_store_insert_message(
            targetId.c_str(), static_cast<int32_t>(conversationType),
            named ? objectName.c_str() : nullptr, json.c_str(), static_cast<int32_t>(sendStatus));
    }
    return message;
}
