/*
 * Plain functions through which an application drives the one messaging client of the process and
 * the signed-in user's message store. A request fetches the client, checks its arguments and is
 * handed on; a refusal usually reaches the listener as a code. The msgcore_store_ functions work
 * on the open store instead and report through their return value. An outgoing message passes
 * through both halves: a save call stores it and gives an id, and msgcore_send_message takes that
 * id along. msgcore_init comes first, since without a client no request goes any further.
 */
#include "messaging/core/entry.h"

#include <filesystem>
#include <mutex>
#include <span>

#include "messaging/core/net/channel.h"
#include "messaging/core/qvnet_client.h"
#include "messaging/core/store/message_store.h"

namespace {

// Given to a listener when Client() returns null.
constexpr int32_t kNoClient = 33001;
// Given to a listener when an argument is null, empty or out of range, before the client sees the
// request.
constexpr int32_t kParameterError = 33003;
constexpr char kParameterErrorText[] = "Parameter error!";

// Can be null, so callers test the result before they use it.
QVnetClient* Client() {
    return QVnetClient::Instance();
}

// The signed-in user's store, when one is open.
CMessageStore* Store() {
    // With a client, its store() alone decides, even when that is null; without one, the store's
    // own instance is asked, so stored messages can be reached with no client at all. A store that
    // exists but is not open counts as none, which lets callers make a single null test.
    QVnetClient* client = Client();
    CMessageStore* store = client != nullptr ? client->store() : CMessageStore::GetInstance();
    return store != nullptr && store->IsOpen() ? store : nullptr;
}

// Only null counts as missing here: an empty text passes and goes on to the client or the store.
// Where an empty id makes no sense, MissingOrEmpty is used instead.
bool Missing(const char* text) {
    return text == nullptr;
}

// The null test has to stand first, because the second test reads the first character.
bool MissingOrEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// The overload with an error code makes a path that does not exist or cannot be read give false,
// where the other overload could throw into the application. The path must not be null, so
// msgcore_init tests for that before it calls this.
bool IsFolder(const char* path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Turns the store's bool into the 1 for success and 0 for failure that most store functions
// return.
int32_t Result(bool ok) {
    return ok ? 1 : 0;
}

// A view of the caller's array, not a copy, so the array has to stay in place during the store
// call. The count must not be negative: the cast would turn -1 into an enormous length. The
// callers refuse a count of 0 or less beforehand.
std::span<const int32_t> Types(const int32_t* types, int32_t count) {
    return {types, static_cast<size_t>(count)};
}

// Refusals answer the listener once, so that no caller waits for nothing.
void Refuse(PublishAckListener* listener, int32_t code) {
    // The answer is given on the caller's thread, before the refused function returns. A caller
    // must therefore not hold a lock that its own OnAnswer takes. A null listener is allowed and
    // simply hears nothing.
    if (listener != nullptr) listener->OnAnswer(code);
}
// This listener's answer carries a second value, which is 0 in a refusal. As 0 may also be a real
// result, the code has to be looked at first.
void Refuse(BizAckListener* listener, int32_t code) {
    if (listener != nullptr) listener->OnAnswer(code, 0);
}
// For the listener types that report failure through an OnError taking just a code. It is a
// template because they are separate types that share the method's form.
template <class Listener>
void RefuseWithError(Listener* listener, int32_t code) {
    if (listener != nullptr) listener->OnError(code);
}

}  // namespace

// ---- set-up, connection and listeners

QVnetClient* msgcore_init(const char* appKey, const char* bundleId, const char* deviceToken,
                          const char* imageCacheFolder, const char* documentsFolder) {
    // The look for an existing client and the making of a new one happen under one lock, so two
    // threads that start together get the same client. The lock is still held during Init and is
    // not recursive, so nothing that Init calls on this thread may call msgcore_init.
    static std::mutex mu;
    std::lock_guard hold(mu);
    // Stands before the argument checks: once a client exists, a later call gets that client back
    // whatever it passes, and its new key or folders are not applied.
    if (QVnetClient* existing = Client()) return existing;
    if (Missing(appKey) || Missing(bundleId) || Missing(deviceToken) || Missing(imageCacheFolder) ||
        Missing(documentsFolder)) {
        return nullptr;
    }
    // Both folders have to exist already, as nothing here creates them. A refusal at this point
    // leaves no client behind, so the application can create the folders and call again.
    if (!IsFolder(imageCacheFolder) || !IsFolder(documentsFolder)) return nullptr;
    // The one client lives as long as the process.
    auto* client = new QVnetClient();
    client->Init(appKey, bundleId, deviceToken, imageCacheFolder, documentsFolder);
    return client;
}

void msgcore_set_device_token(const char* token) {
    if (Missing(token)) return;
    if (QVnetClient* client = Client()) client->SetDeviceToken(token);
}

// Without a listener no connection is attempted, so a caller has to give one even when it does not
// care about the answer.
void msgcore_connect(const char* token, ConnectAckListener* listener) {
    if (Missing(token) || listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) {
        listener->OnAnswer(kNoClient, nullptr);
        return;
    }
    client->Connect(token, listener);
}

void msgcore_disconnect(int32_t reason) {
    if (QVnetClient* client = Client()) client->Disconnect(reason);
}

// The four listener setters share two rules. Null is ignored, so it cannot be used to take a
// listener off again. A listener given while there is no client is not remembered, so msgcore_init
// has to be called before them.
void msgcore_set_message_listener(MessageListener* listener) {
    if (listener == nullptr) return;
    if (QVnetClient* client = Client()) client->SetMessageListener(listener);
}

void msgcore_set_exception_listener(ExceptionListener* listener) {
    if (listener == nullptr) return;
    if (QVnetClient* client = Client()) client->SetExceptionListener(listener);
}

void msgcore_set_navi_data_listener(NaviDataListener* listener) {
    if (listener == nullptr) return;
    if (QVnetClient* client = Client()) client->SetNaviDataListener(listener);
}

void msgcore_set_upload_again_listener(UploadAgainListener* listener) {
    if (listener == nullptr) return;
    if (QVnetClient* client = Client()) client->SetUploadAgainListener(listener);
}

// 0 when there is no client or no name; otherwise the client's own result, unchanged.
int32_t msgcore_register_message_type(const char* objectName, int32_t persistentFlag) {
    QVnetClient* client = Client();
    if (client == nullptr || Missing(objectName)) return 0;
    return client->RegisterMessageType(objectName, persistentFlag);
}

void msgcore_notify_environment_change(int32_t code, const void* attachment, int32_t length,
                                       EnvironmentChangeNotifyListener* listener) {
    if (QVnetClient* client = Client()) {
        client->NotifyEnvironmentChange(code, attachment, length, listener);
    }
}

void msgcore_set_device_info(const char* maker, const char* model, const char* systemVersion,
                             const char* network, const char* carrier) {
    // The values go to a free function and not through the client, yet the client has to exist: a
    // call made earlier has no effect and must be repeated after msgcore_init.
    if (Client() == nullptr) return;
    SetDeviceInfo(maker, model, systemVersion, network, carrier);
}

// ---- messages and files

namespace {

// The shared path of the two save functions, which differ in the mark and in the place callback.
// Gives the id of the stored message, or -1 when the target is null, no store is open, the sender
// is not the store's user or the insert fails. The sender is compared after SafePathSegment, the
// form the store's user id is matched in; a null or empty sender skips that comparison.
int64_t SaveOutgoing(const char* targetId, int32_t conversationType, const char* objectName,
                     const char* senderId, const char* content, const char* pushText,
                     const char* pushData, CMessageStore::SendMark mark,
                     const PlaceFileForId& place = {}) {
    if (Missing(targetId)) return -1;
    CMessageStore* store = Store();
    if (store == nullptr) return -1;
    // Never into the store of a user signed in after the sender.
    if (!MissingOrEmpty(senderId) && SafePathSegment(senderId) != store->UserId()) return -1;
    QVnetClient* client = Client();
    // Read once, so that the way of storing and the status belong together: a connected client
    // means a pending insert with status 10, anything else a plain insert with status 20.
    const bool connected = client != nullptr && client->connected();
    // Starts as false, so an insert that fails without touching it leads to no AddRelation below.
    bool created = false;
    // The store records the current user as the sender of every sent message.
    // One about to be sent is committed with the others sent meanwhile,
    // before any of them leaves.
    int64_t id = connected
                     ? store->InsertPendingMessage(targetId, conversationType, objectName,
                                                   store->UserId(), content, pushText, pushData, 10,
                                                   client->clockOffset(), &created, 0, mark, place)
                     : store->InsertMessage(targetId, conversationType, objectName, store->UserId(),
                                            content, pushText, pushData, 0, 1, 20, 0, 0,
                                            client != nullptr ? client->clockOffset() : 0, &created,
                                            0, mark, place);
    // The client is told of the target just when the insert set the flag, so further messages that
    // leave it false do not repeat the call.
    if (created && client != nullptr) client->AddRelation(targetId, conversationType);
    // Any negative result becomes -1, so callers have one failure value to test; an id of -3 from
    // the store, for instance, is returned as -1.
    return id < 0 ? -1 : id;
}

}  // namespace

// For a message whose content is complete when it is stored. No file has to be placed, so
// SaveOutgoing uses its empty default callback.
int64_t msgcore_store_save_outgoing_message(const char* targetId, int32_t conversationType,
                                            const char* objectName, const char* senderId,
                                            const char* content, const char* pushText,
                                            const char* pushData) {
    return SaveOutgoing(targetId, conversationType, objectName, senderId, content, pushText,
                        pushData, CMessageStore::kSendAsKept);
}

// For a message whose file has to be uploaded before it can be sent. The mark says so to the
// store, and the place callback goes into the same insert call, which is where the new message's
// id comes into being.
int64_t msgcore_store_save_outgoing_media_message(const char* targetId, int32_t conversationType,
                                                  const char* objectName, const char* senderId,
                                                  const char* content, const char* pushText,
                                                  const char* pushData,
                                                  const PlaceFileForId& place) {
    return SaveOutgoing(targetId, conversationType, objectName, senderId, content, pushText,
                        pushData, CMessageStore::kUploadFirst, place);
}

// Puts a message into the store without sending it. Unlike the save functions it does not look at
// the connection: the insert uses status 10 with the kNotToSend mark in either case. Gives the id,
// or -1 when storing it failed.
int64_t msgcore_store_insert_message(const char* targetId, int32_t conversationType,
                                     const char* objectName, const char* content,
                                     int32_t sendStatus) {
    if (Missing(targetId)) return -1;
    CMessageStore* store = Store();
    if (store == nullptr) return -1;
    QVnetClient* client = Client();
    bool created = false;
    // Stored as one about to be sent, so that it is never taken for a
    // repeat of a delivery, then given the caller's status in the same step.
    CStoreBatch batch(store);
    // The push texts are empty because this message is never sent. Without a client there is no
    // clock offset to apply, so 0 is used.
    int64_t id = store->InsertMessage(
        targetId, conversationType, objectName, store->UserId(), content, "", "", 0, 1, 10, 0, 0,
        client != nullptr ? client->clockOffset() : 0, &created, 0, CMessageStore::kNotToSend);
    // A wanted status of 10 is what the insert has just written, so no second write is made. With
    // 30, the row is inserted as 10 and then set to 30 inside the same batch. If that change
    // fails, the caller gets -1 and not the id.
    if (id > 0 && sendStatus != 10 && !store->SetSentStatus(id, sendStatus)) id = -1;
    // An id counts only once the batch is committed; a failed commit turns even a good one into
    // -1.
    if (!batch.Commit()) id = -1;
    // Comes after the commit on purpose: a failed commit has already made the id -1, so the client
    // does not hear of a message that was not stored.
    if (id > 0 && created && client != nullptr) client->AddRelation(targetId, conversationType);
    return id < 0 ? -1 : id;
}

// messageId names the row a save function made beforehand; 0 or less means that there is no row to
// update. The listener may be null.
void msgcore_send_message(const char* targetId, int32_t conversationType, int32_t transferKind,
                          const char* objectName, const char* content, const char* pushText,
                          const char* pushData, int64_t messageId, PublishAckListener* listener,
                          const char* senderId) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(targetId) || Missing(objectName) || Missing(content)) {
        // A stored message that cannot go out is failed, not sending.
        if (CMessageStore* store = Store(); store != nullptr && messageId > 0) {
            // The row is updated before the listener is called, so a listener that reads the store
            // from its answer already finds the new state.
            store->SetSendResult(messageId, 0);
        }
        return Refuse(listener, kParameterError);
    }
    // The push texts and the sender are not checked above, so the client receives them as the
    // caller gave them, null included.
    client->SendMessage(targetId, conversationType, transferKind, objectName, content, pushText,
                        pushData, messageId, listener, senderId);
}

void msgcore_upload_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                         const void* data, int32_t length, ImageListener* listener,
                         const char* senderId) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    // ImageListener's OnError takes a text besides the code, so RefuseWithError does not fit.
    // Without a client the text is empty, not null.
    if (client == nullptr) return listener->OnError(kNoClient, "");
    // An empty file is refused like a missing one: a length of 0 gives the parameter error even
    // when the data pointer is good.
    if (MissingOrEmpty(targetId) || data == nullptr || length <= 0) {
        return listener->OnError(kParameterError, kParameterErrorText);
    }
    client->UploadFile(targetId, conversationType, mediaType, data, length, listener, senderId);
}

void msgcore_download_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                           const char* url, ImageListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return listener->OnError(kNoClient, "");
    // Both the target and the address must have at least one character; the address is not
    // examined further here.
    if (MissingOrEmpty(targetId) || MissingOrEmpty(url)) {
        return listener->OnError(kParameterError, kParameterErrorText);
    }
    client->DownloadFile(targetId, conversationType, mediaType, url, listener);
}

// 1 says that the request was handed to the client, not that any message was found; 0 means there
// was no client.
int32_t msgcore_get_remote_history_messages(const char* targetId, int32_t conversationType,
                                            int64_t time, int32_t count,
                                            HistoryMessageListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return 0;
    client->GetRemoteHistoryMessages(targetId, conversationType, time, count, listener);
    return 1;
}

// ---- discussions

void msgcore_create_discussion(const char* name, const TargetEntry* members, int32_t count,
                               CreateDiscussionListener* listener) {
    // A discussion request without a listener stops here and never reaches the client. This test
    // also comes before the others so that the refusals below have someone to answer.
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    // A count of 0 is accepted even with a null array, so a discussion can be requested without
    // naming members. A count of 2 with a null array is refused, since the client would be told of
    // entries that are not there.
    if (Missing(name) || count < 0 || (count > 0 && members == nullptr)) {
        return RefuseWithError(listener, kParameterError);
    }
    client->CreateDiscussion(name, members, count, listener);
}

void msgcore_add_discussion_members(const char* discussionId, const TargetEntry* members,
                                    int32_t count, PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    // The same rule as for a new discussion: null is acceptable for the array when the count is 0,
    // and a negative count never is.
    if (Missing(discussionId) || count < 0 || (count > 0 && members == nullptr)) {
        return Refuse(listener, kParameterError);
    }
    client->AddDiscussionMembers(discussionId, members, count, listener);
}

void msgcore_quit_discussion(const char* discussionId, PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(discussionId)) return Refuse(listener, kParameterError);
    client->QuitDiscussion(discussionId, listener);
}

void msgcore_remove_discussion_member(const char* discussionId, const char* memberId,
                                      PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(discussionId) || Missing(memberId)) return Refuse(listener, kParameterError);
    client->RemoveDiscussionMember(discussionId, memberId, listener);
}

void msgcore_get_discussion_info(const char* discussionId, int32_t conversationType,
                                 DiscussionInfoListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    if (Missing(discussionId)) return RefuseWithError(listener, kParameterError);
    client->GetDiscussionInfo(discussionId, conversationType, listener);
}

void msgcore_rename_discussion(const char* discussionId, const char* name,
                               PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    // The new name must not be null, but an empty one is passed on to the client.
    if (Missing(discussionId) || Missing(name)) return Refuse(listener, kParameterError);
    client->RenameDiscussion(discussionId, name, listener);
}

void msgcore_set_discussion_invite_status(const char* discussionId, int32_t status,
                                          PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(discussionId)) return Refuse(listener, kParameterError);
    client->SetDiscussionInviteStatus(discussionId, status, listener);
}

// ---- users, blacklist, push settings, groups and chat rooms

void msgcore_get_user_info(const char* userId, UserInfoListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    if (Missing(userId)) return RefuseWithError(listener, kParameterError);
    client->GetUserInfo(userId, listener);
}

// Unlike the discussion requests, the blacklist, group and chat room requests do not need a
// listener: they still go to the client with a null one, and Refuse copes with null by itself.
void msgcore_add_to_blacklist(const char* userId, PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(userId)) return Refuse(listener, kParameterError);
    client->AddToBlacklist(userId, listener);
}

void msgcore_remove_from_blacklist(const char* userId, PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(userId)) return Refuse(listener, kParameterError);
    client->RemoveFromBlacklist(userId, listener);
}

void msgcore_get_blacklist_status(const char* userId, BizAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(userId)) return Refuse(listener, kParameterError);
    client->GetBlacklistStatus(userId, listener);
}

void msgcore_get_blacklist(BlacklistInfoListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    client->GetBlacklist(listener);
}

void msgcore_set_conversation_notification_status(const char* targetId, int32_t conversationType,
                                                  int32_t blocked, BizAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (MissingOrEmpty(targetId)) return Refuse(listener, kParameterError);
    client->SetConversationNotificationStatus(targetId, conversationType, blocked, listener);
}

// Type 4, the chat room, is answered here with code 0 and value 0, without asking the client. That
// answer comes before the function returns, so the caller must be ready for it during the call.
void msgcore_get_conversation_notification_status(const char* targetId, int32_t conversationType,
                                                  BizAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (MissingOrEmpty(targetId)) return Refuse(listener, kParameterError);
    // Chat rooms never push.
    if (conversationType == 4) return listener->OnAnswer(0, 0);
    client->GetConversationNotificationStatus(targetId, conversationType, listener);
}

void msgcore_set_quiet_hours(const char* startTime, int32_t spanMinutes,
                             PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    // A day has 1440 minutes, so the longest span stops one minute short of a full day: 1439 is
    // accepted, 0 and 1440 are refused. The start time is tested for null alone; its format is not
    // looked at here.
    if (Missing(startTime) || spanMinutes < 1 || spanMinutes > 1439) {
        return Refuse(listener, kParameterError);
    }
    client->SetQuietHours(startTime, spanMinutes, listener);
}

void msgcore_remove_quiet_hours(PublishAckListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    client->RemoveQuietHours(listener);
}

void msgcore_get_quiet_hours(PushSettingListener* listener) {
    if (listener == nullptr) return;
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    client->GetQuietHours(listener);
}

void msgcore_sync_groups(const TargetEntry* groups, int32_t count, PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    // A count of 0 is a valid request and hands an empty list to the client; in that case the
    // array may be null.
    if (count < 0 || (count > 0 && groups == nullptr)) return Refuse(listener, kParameterError);
    client->SyncGroups(groups, count, listener);
}

// The entry is passed by value and its contents are not checked here. The caller's own copy plays
// no part once the call is made.
void msgcore_join_group(TargetEntry group, PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    client->JoinGroup(group, listener);
}

void msgcore_quit_group(TargetEntry group, PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    client->QuitGroup(group, listener);
}

void msgcore_join_chat_room(const char* roomId, int32_t conversationType, int32_t count,
                            PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    // An empty room id is refused just like null, before the client is asked to join.
    if (MissingOrEmpty(roomId)) return Refuse(listener, kParameterError);
    client->JoinChatRoom(roomId, conversationType, count, listener);
}

void msgcore_quit_chat_room(const char* roomId, int32_t conversationType,
                            PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(roomId)) return Refuse(listener, kParameterError);
    client->QuitChatRoom(roomId, conversationType, listener);
}

// ---- public services and user data

void msgcore_subscribe_public_service(const char* accountId, int32_t conversationType,
                                      int32_t follow, PublishAckListener* listener) {
    if (listener == nullptr) return;
    // Only types 7 and 8 can be followed. This test runs before the client is fetched, so a wrong
    // type gives 33003 even when there is no client, where the requests above would give 33001.
    if (conversationType != 7 && conversationType != 8) {
        return Refuse(listener, kParameterError);
    }
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (MissingOrEmpty(accountId)) return Refuse(listener, kParameterError);
    client->SubscribePublicService(accountId, conversationType, follow, listener);
}

void msgcore_search_public_service(const char* key, int32_t kind, int32_t searchMode,
                                   AccountListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    client->SearchPublicService(key, kind, searchMode, listener);
}

void msgcore_set_user_data(const char* data, PublishAckListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return Refuse(listener, kNoClient);
    if (Missing(data)) return Refuse(listener, kParameterError);
    client->SetUserData(data, listener);
}

// Uses the same listener type as msgcore_create_discussion; a refusal needs no more of it than
// OnError.
void msgcore_get_user_data(CreateDiscussionListener* listener) {
    QVnetClient* client = Client();
    if (client == nullptr) return RefuseWithError(listener, kNoClient);
    client->GetUserData(listener);
}

// ---- the signed-in user's store

int32_t msgcore_store_get_history_messages(const char* targetId, int32_t conversationType,
                                           int64_t oldestMessageId, int32_t count,
                                           std::vector<CMessageInfo>& messages, int32_t& found) {
    // Both outputs are reset before any check, so a refused call cannot leave the rows of an
    // earlier one in the caller's list.
    messages.clear();
    found = 0;
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr || count < 1) return 0;
    if (!store->GetHistoryMessages(targetId, conversationType, oldestMessageId, count, messages)) {
        // Rows read before the failure are dropped, so a 0 always comes with an empty list and a
        // count of 0.
        messages.clear();
        return 0;
    }
    // Taken from the list and not from the requested count: asking for 20 when the store gives 3
    // sets found to 3. A return of 1 with found at 0 means that the read worked and there was
    // nothing to give.
    found = static_cast<int32_t>(messages.size());
    return 1;
}

int32_t msgcore_store_delete_messages(const int64_t* messageIds, int32_t count) {
    CMessageStore* store = Store();
    // The count has to be positive before it is cast to an unsigned length below; an empty request
    // is reported as a failure.
    if (messageIds == nullptr || count <= 0 || store == nullptr) return 0;
    return Result(store->DeleteMessages({messageIds, static_cast<size_t>(count)}));
}

int32_t msgcore_store_clear_messages(const char* targetId, int32_t conversationType) {
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr) return 0;
    return Result(store->ClearMessages(targetId, conversationType));
}

int32_t msgcore_store_set_message_extra(int64_t messageId, const char* text) {
    CMessageStore* store = Store();
    // Null is refused, but an empty text goes to the store, so a caller can replace an earlier
    // text with an empty one.
    if (messageId <= 0 || Missing(text) || store == nullptr) return 0;
    return Result(store->SetMessageExtra(messageId, text));
}

int32_t msgcore_store_set_received_status(int64_t messageId, int32_t status) {
    CMessageStore* store = Store();
    if (messageId <= 0 || store == nullptr) return 0;
    return Result(store->SetReceivedStatus(messageId, status));
}

int32_t msgcore_store_set_sent_status(int64_t messageId, int32_t status) {
    CMessageStore* store = Store();
    if (messageId <= 0 || store == nullptr) return 0;
    return Result(store->SetSentStatus(messageId, status));
}

int32_t msgcore_store_set_message_content(int64_t messageId, const char* content) {
    CMessageStore* store = Store();
    if (messageId <= 0 || Missing(content) || store == nullptr) return 0;
    return Result(store->SetMessageContent(messageId, content));
}

// 0 stands for no usable answer, as when the id is not positive or no store is open. The setter
// below refuses 0 as a value, which keeps the two meanings apart.
int64_t msgcore_store_get_client_message_id(int64_t messageId) {
    CMessageStore* store = Store();
    if (messageId <= 0 || store == nullptr) return 0;
    return store->ClientMessageId(messageId);
}

int32_t msgcore_store_set_client_message_id(int64_t messageId, int64_t clientMsgId) {
    CMessageStore* store = Store();
    // A client message id of 0 is refused because 0 is what the getter returns when it has none to
    // give; negative values are passed on.
    if (messageId <= 0 || clientMsgId == 0 || store == nullptr) return 0;
    return Result(store->SetClientMessageId(messageId, clientMsgId));
}

int32_t msgcore_store_get_conversation_list(const int32_t* conversationTypes, int32_t count,
                                            std::vector<CConversationInfo>& conversations,
                                            int32_t& found) {
    conversations.clear();
    found = 0;
    CMessageStore* store = Store();
    if (conversationTypes == nullptr || count <= 0 || store == nullptr) return 0;
    // Unlike the history call, a failure does not empty the list: found and the list show whatever
    // the store filled in, so the return value has to be checked before the rows are used.
    bool ok = store->GetConversationList(Types(conversationTypes, count), conversations);
    found = static_cast<int32_t>(conversations.size());
    return Result(ok);
}

int32_t msgcore_store_get_conversation(const char* targetId, int32_t conversationType,
                                       CConversationInfo& conversation) {
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr) return 0;
    return Result(store->GetConversation(targetId, conversationType, conversation));
}

int32_t msgcore_store_remove_conversation(const char* targetId, int32_t conversationType) {
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr) return 0;
    return Result(store->RemoveConversation(targetId, conversationType));
}

int32_t msgcore_store_clear_conversations(const int32_t* conversationTypes, int32_t count) {
    CMessageStore* store = Store();
    // An empty list of types does not mean all types: it clears nothing and gives 0.
    if (conversationTypes == nullptr || count <= 0 || store == nullptr) return 0;
    return Result(store->ClearConversations(Types(conversationTypes, count)));
}

int32_t msgcore_store_clear_unread_status(const char* targetId, int32_t conversationType) {
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr) return 0;
    return Result(store->ClearUnreadStatus(targetId, conversationType));
}

int32_t msgcore_store_set_conversation_top(const char* targetId, int32_t conversationType,
                                           int32_t top) {
    CMessageStore* store = Store();
    if (store == nullptr) return 0;
    // Any value other than 0 puts the conversation on top, so 2 has the same effect as 1.
    return Result(store->SetConversationTop(targetId, conversationType, top != 0));
}

int32_t msgcore_store_get_total_unread_count() {
    CMessageStore* store = Store();
    // -1 keeps a missing store apart from a user who has no unread messages, which is 0.
    if (store == nullptr) return -1;
    return store->GetTotalUnreadCount();
}

int32_t msgcore_store_get_unread_count(const char* targetId, int32_t conversationType) {
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr) return -1;
    return store->GetUnreadCount(targetId, conversationType);
}

int32_t msgcore_store_get_unread_count_by_types(const int32_t* conversationTypes, int32_t count) {
    CMessageStore* store = Store();
    // Here 0 covers a missing store and an empty type list as well as a true count of 0, so it
    // cannot be told apart as the -1 of the two calls above can.
    if (conversationTypes == nullptr || count <= 0 || store == nullptr) return 0;
    return store->GetUnreadCountByTypes(Types(conversationTypes, count));
}

int32_t msgcore_store_get_draft(const char* targetId, int32_t conversationType,
                                CDataBuffer& draft) {
    CMessageStore* store = Store();
    if (Missing(targetId) || store == nullptr) return 0;
    return Result(store->GetDraft(targetId, conversationType, draft));
}

int32_t msgcore_store_save_draft(const char* targetId, int32_t conversationType,
                                 const char* draft) {
    CMessageStore* store = Store();
    // An empty draft is accepted and goes to the store; null is refused.
    if (Missing(targetId) || Missing(draft) || store == nullptr) return 0;
    return Result(store->SaveDraft(targetId, conversationType, draft));
}

// The discussion is looked up by its id alone; the conversation type has no influence on the
// result.
int32_t msgcore_store_get_discussion(const char* discussionId, int32_t /*conversationType*/,
                                     CDiscussionInfo& discussion) {
    CMessageStore* store = Store();
    if (store == nullptr) return 0;
    return Result(store->GetDiscussion(discussionId, discussion));
}

int32_t msgcore_store_rename_discussion(const char* discussionId, const char* name) {
    CMessageStore* store = Store();
    if (Missing(discussionId) || Missing(name) || store == nullptr) return 0;
    return Result(store->RenameDiscussion(discussionId, name));
}

int32_t msgcore_store_remove_discussion_members(const char* discussionId, const char* memberId) {
    CMessageStore* store = Store();
    if (Missing(discussionId) || Missing(memberId) || store == nullptr) return 0;
    // The store's call takes a list of members, so the single id is wrapped in a list of one.
    return Result(store->RemoveDiscussionMembers(discussionId, {std::string(memberId)}));
}

int32_t msgcore_store_get_conversation_notification_status(const char* targetId,
                                                           int32_t conversationType,
                                                           uint32_t& status) {
    CMessageStore* store = Store();
    if (store == nullptr) return 0;
    // The store writes through a signed reference, which cannot bind to the caller's unsigned one,
    // hence the local copy. It is copied back after success only, so a failed call leaves the
    // caller's status as it was.
    int32_t value = static_cast<int32_t>(status);
    if (!store->GetConversationNotificationStatus(targetId, conversationType, value)) return 0;
    status = static_cast<uint32_t>(value);
    return 1;
}

int32_t msgcore_store_get_public_service(const char* accountId, int32_t conversationType,
                                         CAccountInfo& account) {
    CMessageStore* store = Store();
    // Types 1 to 8 are let through to the lookup, a wider range than the 7 and 8 that subscribing
    // accepts; 0 and 9 give 0 without asking the store.
    if (MissingOrEmpty(accountId) || conversationType < 1 || conversationType > 8 ||
        store == nullptr) {
        return 0;
    }
    return Result(store->GetPublicService(accountId, conversationType, account));
}

int32_t msgcore_store_get_public_service_list(std::vector<CAccountInfo>& accounts, int32_t& found) {
    accounts.clear();
    found = 0;
    CMessageStore* store = Store();
    if (store == nullptr) return 0;
    // As with the conversation list, rows filled in before a failure stay in the list and are
    // counted in found; the return value tells whether the list is complete.
    bool ok = store->GetPublicServiceList(accounts);
    found = static_cast<int32_t>(accounts.size());
    return Result(ok);
}
