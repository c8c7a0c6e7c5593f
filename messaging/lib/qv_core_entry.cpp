/*
 * Connects the abstract gate to the engine's global functions. EngineEntry overrides each method
 * with a plain forward: arguments go through in the same order and results come back as the engine
 * gave them, save that msgcore_init turns a pointer into a bool. The class has no fields, so there
 * is no state here to set up, lock or reset, and whatever order the engine expects between calls
 * is left to the caller. QVCoreEntry::engine() hands out the one shared instance.
 */
#include "messaging/lib/qv_core_entry.h"

#include "messaging/core/entry.h"

namespace {

// The methods bear the same names as the functions they call, so the leading :: in each body
// matters: without it the name would resolve to the member itself and the call would recurse
// without end. The override keyword makes the build fail if a signature here drifts from the one
// in the gate.
class EngineEntry final : public QVCoreEntry {
  public:
    bool msgcore_init(const char* appKey, const char* bundleId, const char* deviceToken,
                      const char* imageCacheFolder, const char* documentsFolder) override {
        // Only whether the pointer is null survives the comparison, so a caller learns that there
        // is a client but never gets hold of it.
        return ::msgcore_init(appKey, bundleId, deviceToken, imageCacheFolder, documentsFolder) !=
               nullptr;
    }
    // Nothing is remembered here. A token set through this call is not compared with the
    // deviceToken given to msgcore_init; both simply reach the engine.
    void msgcore_set_device_token(const char* token) override { ::msgcore_set_device_token(token); }
    // There is no return value, so the outcome can reach the caller only through the listener.
    // This class neither stores nor frees that pointer.
    void msgcore_connect(const char* token, ConnectAckListener* listener) override {
        ::msgcore_connect(token, listener);
    }
    // Takes no listener, unlike connecting, so this call itself gives the caller no answer. The
    // reason number is handed on unchecked.
    void msgcore_disconnect(int32_t reason) override { ::msgcore_disconnect(reason); }
    // This and the three setters after it pass the pointer straight on, null included. The gate
    // keeps no copy, so it cannot be asked later which listener is set.
    void msgcore_set_message_listener(MessageListener* listener) override {
        ::msgcore_set_message_listener(listener);
    }
    void msgcore_set_exception_listener(ExceptionListener* listener) override {
        ::msgcore_set_exception_listener(listener);
    }
    void msgcore_set_navi_data_listener(NaviDataListener* listener) override {
        ::msgcore_set_navi_data_listener(listener);
    }
    void msgcore_set_upload_again_listener(UploadAgainListener* listener) override {
        ::msgcore_set_upload_again_listener(listener);
    }
    // The engine's number is returned as it is, not reduced to true or false as in msgcore_init,
    // so callers must interpret it themselves.
    int32_t msgcore_register_message_type(const char* objectName, int32_t persistentFlag) override {
        return ::msgcore_register_message_type(objectName, persistentFlag);
    }
    // The attachment is an untyped pointer, and length is the only statement of its size; the two
    // must describe the same buffer, as nothing here compares them.
    void msgcore_notify_environment_change(int32_t code, const void* attachment, int32_t length,
                                           EnvironmentChangeNotifyListener* listener) override {
        ::msgcore_notify_environment_change(code, attachment, length, listener);
    }
    // All five arguments are const char*, so a swapped pair compiles without complaint. The order
    // is maker, model, system version, network, carrier.
    void msgcore_set_device_info(const char* maker, const char* model, const char* systemVersion,
                                 const char* network, const char* carrier) override {
        ::msgcore_set_device_info(maker, model, systemVersion, network, carrier);
    }
    // The result is 64 bits wide, like the messageId parameters elsewhere in this class; keeping
    // it in an int32_t would cut off large values. Text pointers are passed on without a copy, so
    // they must stay valid at least until the call returns.
    int64_t msgcore_store_save_outgoing_message(const char* targetId, int32_t conversationType,
                                                const char* objectName, const char* senderId,
                                                const char* content, const char* pushText,
                                                const char* pushData) override {
        return ::msgcore_store_save_outgoing_message(targetId, conversationType, objectName,
                                                     senderId, content, pushText, pushData);
    }
    // Differs from the plain save by the place argument. It is bound by reference and not copied
    // here, so even a temporary given by the caller lives until the forwarded call has returned.
    int64_t msgcore_store_save_outgoing_media_message(const char* targetId,
                                                      int32_t conversationType,
                                                      const char* objectName, const char* senderId,
                                                      const char* content, const char* pushText,
                                                      const char* pushData,
                                                      const PlaceFileForId& place) override {
        return ::msgcore_store_save_outgoing_media_message(
            targetId, conversationType, objectName, senderId, content, pushText, pushData, place);
    }
    // Takes a send status from the caller but no sender id and no push texts, in contrast to the
    // two calls that save outgoing messages.
    int64_t msgcore_store_insert_message(const char* targetId, int32_t conversationType,
                                         const char* objectName, const char* content,
                                         int32_t sendStatus) override {
        return ::msgcore_store_insert_message(targetId, conversationType, objectName, content,
                                              sendStatus);
    }
    // The sender id comes last here, after the listener, while the calls that save outgoing
    // messages take it fourth. Code that moves arguments from one call to the other has to reorder
    // them.
    void msgcore_send_message(const char* targetId, int32_t conversationType, int32_t transferKind,
                              const char* objectName, const char* content, const char* pushText,
                              const char* pushData, int64_t messageId, PublishAckListener* listener,
                              const char* senderId) override {
        ::msgcore_send_message(targetId, conversationType, transferKind, objectName, content,
                               pushText, pushData, messageId, listener, senderId);
    }
    // The length is a signed 32-bit number, so one call can describe at most 2147483647 bytes. A
    // size_t from a container has to be checked before it is narrowed to this type.
    void msgcore_upload_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                             const void* data, int32_t length, ImageListener* listener,
                             const char* senderId) override {
        ::msgcore_upload_file(targetId, conversationType, mediaType, data, length, listener,
                              senderId);
    }
    // Uses the same listener type as the upload but takes a url in place of data and length, and
    // no sender id.
    void msgcore_download_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                               const char* url, ImageListener* listener) override {
        ::msgcore_download_file(targetId, conversationType, mediaType, url, listener);
    }
    // Among the methods with a listener, this is the only one that also returns a value. The
    // returned number and what the listener receives are separate channels, and the gate does not
    // combine them.
    int32_t msgcore_get_remote_history_messages(const char* targetId, int32_t conversationType,
                                                int64_t time, int32_t count,
                                                HistoryMessageListener* listener) override {
        return ::msgcore_get_remote_history_messages(targetId, conversationType, time, count,
                                                     listener);
    }
    // Members travel as a pointer and a count. The count is not checked against the array, so one
    // that is too large would let the engine read past its end.
    void msgcore_create_discussion(const char* name, const TargetEntry* members, int32_t count,
                                   CreateDiscussionListener* listener) override {
        ::msgcore_create_discussion(name, members, count, listener);
    }
    // Adds a whole array in one call, whereas msgcore_remove_discussion_member takes a single id;
    // removing three members therefore takes three calls, each with its own listener argument.
    void msgcore_add_discussion_members(const char* discussionId, const TargetEntry* members,
                                        int32_t count, PublishAckListener* listener) override {
        ::msgcore_add_discussion_members(discussionId, members, count, listener);
    }
    void msgcore_quit_discussion(const char* discussionId, PublishAckListener* listener) override {
        ::msgcore_quit_discussion(discussionId, listener);
    }
    void msgcore_remove_discussion_member(const char* discussionId, const char* memberId,
                                          PublishAckListener* listener) override {
        ::msgcore_remove_discussion_member(discussionId, memberId, listener);
    }
    // Passes a conversation type although the method is about discussions; the gate does not fill
    // it in, so the caller must supply it.
    void msgcore_get_discussion_info(const char* discussionId, int32_t conversationType,
                                     DiscussionInfoListener* listener) override {
        ::msgcore_get_discussion_info(discussionId, conversationType, listener);
    }
    // Separate from msgcore_store_rename_discussion, which takes no listener and returns a number.
    // Neither method calls the other, so code that needs both has to make both calls.
    void msgcore_rename_discussion(const char* discussionId, const char* name,
                                   PublishAckListener* listener) override {
        ::msgcore_rename_discussion(discussionId, name, listener);
    }
    void msgcore_set_discussion_invite_status(const char* discussionId, int32_t status,
                                              PublishAckListener* listener) override {
        ::msgcore_set_discussion_invite_status(discussionId, status, listener);
    }
    void msgcore_get_user_info(const char* userId, UserInfoListener* listener) override {
        ::msgcore_get_user_info(userId, listener);
    }
    // Adding and removing answer through a PublishAckListener, while the status query below needs
    // a BizAckListener. The two types are not interchangeable in these signatures.
    void msgcore_add_to_blacklist(const char* userId, PublishAckListener* listener) override {
        ::msgcore_add_to_blacklist(userId, listener);
    }
    void msgcore_remove_from_blacklist(const char* userId, PublishAckListener* listener) override {
        ::msgcore_remove_from_blacklist(userId, listener);
    }
    void msgcore_get_blacklist_status(const char* userId, BizAckListener* listener) override {
        ::msgcore_get_blacklist_status(userId, listener);
    }
    void msgcore_get_blacklist(BlacklistInfoListener* listener) override {
        ::msgcore_get_blacklist(listener);
    }
    // The setting is a plain int32_t named blocked, so a caller's bool arrives as 0 or 1. Which
    // number means what is not translated here.
    void msgcore_set_conversation_notification_status(const char* targetId,
                                                      int32_t conversationType, int32_t blocked,
                                                      BizAckListener* listener) override {
        ::msgcore_set_conversation_notification_status(targetId, conversationType, blocked,
                                                       listener);
    }
    // Answers through the listener. msgcore_store_get_conversation_notification_status is the
    // counterpart that writes its answer into a variable of the caller.
    void msgcore_get_conversation_notification_status(const char* targetId,
                                                      int32_t conversationType,
                                                      BizAckListener* listener) override {
        ::msgcore_get_conversation_notification_status(targetId, conversationType, listener);
    }
    // The period is given as a start and a length, not as a start and an end: a span of 480
    // minutes covers eight hours. The start is text and goes through without being parsed.
    void msgcore_set_quiet_hours(const char* startTime, int32_t spanMinutes,
                                 PublishAckListener* listener) override {
        ::msgcore_set_quiet_hours(startTime, spanMinutes, listener);
    }
    void msgcore_remove_quiet_hours(PublishAckListener* listener) override {
        ::msgcore_remove_quiet_hours(listener);
    }
    void msgcore_get_quiet_hours(PushSettingListener* listener) override {
        ::msgcore_get_quiet_hours(listener);
    }
    // Takes an array with its count, while the join and quit calls below take exactly one group
    // each.
    void msgcore_sync_groups(const TargetEntry* groups, int32_t count,
                             PublishAckListener* listener) override {
        ::msgcore_sync_groups(groups, count, listener);
    }
    // The entry is taken by value, so there is no null case to consider and the struct seen here
    // is the caller's copy, not the caller's object.
    void msgcore_join_group(TargetEntry group, PublishAckListener* listener) override {
        ::msgcore_join_group(group, listener);
    }
    void msgcore_quit_group(TargetEntry group, PublishAckListener* listener) override {
        ::msgcore_quit_group(group, listener);
    }
    // The count belongs to joining only; msgcore_quit_chat_room has no such argument.
    void msgcore_join_chat_room(const char* roomId, int32_t conversationType, int32_t count,
                                PublishAckListener* listener) override {
        ::msgcore_join_chat_room(roomId, conversationType, count, listener);
    }
    void msgcore_quit_chat_room(const char* roomId, int32_t conversationType,
                                PublishAckListener* listener) override {
        ::msgcore_quit_chat_room(roomId, conversationType, listener);
    }
    // The gate has no separate method for unsubscribing, so follow is the one argument that can
    // tell the two directions apart.
    void msgcore_subscribe_public_service(const char* accountId, int32_t conversationType,
                                          int32_t follow, PublishAckListener* listener) override {
        ::msgcore_subscribe_public_service(accountId, conversationType, follow, listener);
    }
    // kind and searchMode are neighbours of the same type, so exchanging them by mistake still
    // compiles.
    void msgcore_search_public_service(const char* key, int32_t kind, int32_t searchMode,
                                       AccountListener* listener) override {
        ::msgcore_search_public_service(key, kind, searchMode, listener);
    }
    void msgcore_set_user_data(const char* data, PublishAckListener* listener) override {
        ::msgcore_set_user_data(data, listener);
    }
    // The listener type is the one used for creating a discussion, so a caller has to implement
    // that interface to receive user data.
    void msgcore_get_user_data(CreateDiscussionListener* listener) override {
        ::msgcore_get_user_data(listener);
    }
    // messages and found are references to the caller's own objects, so whatever the engine writes
    // is visible as soon as the call returns. The returned number is a third, separate result.
    int32_t msgcore_store_get_history_messages(const char* targetId, int32_t conversationType,
                                               int64_t oldestMessageId, int32_t count,
                                               std::vector<CMessageInfo>& messages,
                                               int32_t& found) override {
        return ::msgcore_store_get_history_messages(targetId, conversationType, oldestMessageId,
                                                    count, messages, found);
    }
    int32_t msgcore_store_delete_messages(const int64_t* messageIds, int32_t count) override {
        return ::msgcore_store_delete_messages(messageIds, count);
    }
    int32_t msgcore_store_clear_messages(const char* targetId, int32_t conversationType) override {
        return ::msgcore_store_clear_messages(targetId, conversationType);
    }
    int32_t msgcore_store_set_message_extra(int64_t messageId, const char* text) override {
        return ::msgcore_store_set_message_extra(messageId, text);
    }
    // Has the same signature as msgcore_store_set_sent_status, so the compiler cannot tell when a
    // received status is sent to the wrong one.
    int32_t msgcore_store_set_received_status(int64_t messageId, int32_t status) override {
        return ::msgcore_store_set_received_status(messageId, status);
    }
    int32_t msgcore_store_set_sent_status(int64_t messageId, int32_t status) override {
        return ::msgcore_store_set_sent_status(messageId, status);
    }
    int32_t msgcore_store_set_message_content(int64_t messageId, const char* content) override {
        return ::msgcore_store_set_message_content(messageId, content);
    }
    int64_t msgcore_store_get_client_message_id(int64_t messageId) override {
        return ::msgcore_store_get_client_message_id(messageId);
    }
    // Both ids are int64_t, and the order matters: first the messageId that selects the message,
    // then the client id to attach to it.
    int32_t msgcore_store_set_client_message_id(int64_t messageId, int64_t clientMsgId) override {
        return ::msgcore_store_set_client_message_id(messageId, clientMsgId);
    }
    // The filter is an array of types with its count. The gate does not look inside, so an empty
    // or null filter reaches the engine unchanged.
    int32_t msgcore_store_get_conversation_list(const int32_t* conversationTypes, int32_t count,
                                                std::vector<CConversationInfo>& conversations,
                                                int32_t& found) override {
        return ::msgcore_store_get_conversation_list(conversationTypes, count, conversations,
                                                     found);
    }
    // Fills a single record and has no found argument, so the returned number is the only separate
    // sign of how the lookup went.
    int32_t msgcore_store_get_conversation(const char* targetId, int32_t conversationType,
                                           CConversationInfo& conversation) override {
        return ::msgcore_store_get_conversation(targetId, conversationType, conversation);
    }
    int32_t msgcore_store_remove_conversation(const char* targetId,
                                              int32_t conversationType) override {
        return ::msgcore_store_remove_conversation(targetId, conversationType);
    }
    int32_t msgcore_store_clear_conversations(const int32_t* conversationTypes,
                                              int32_t count) override {
        return ::msgcore_store_clear_conversations(conversationTypes, count);
    }
    int32_t msgcore_store_clear_unread_status(const char* targetId,
                                              int32_t conversationType) override {
        return ::msgcore_store_clear_unread_status(targetId, conversationType);
    }
    // top is a number, not a bool; a caller's true arrives as 1.
    int32_t msgcore_store_set_conversation_top(const char* targetId, int32_t conversationType,
                                               int32_t top) override {
        return ::msgcore_store_set_conversation_top(targetId, conversationType, top);
    }
    int32_t msgcore_store_get_total_unread_count() override {
        return ::msgcore_store_get_total_unread_count();
    }
    int32_t msgcore_store_get_unread_count(const char* targetId,
                                           int32_t conversationType) override {
        return ::msgcore_store_get_unread_count(targetId, conversationType);
    }
    // Passes several types in one call, while msgcore_store_get_unread_count takes one target and
    // type, and msgcore_store_get_total_unread_count takes no filter.
    int32_t msgcore_store_get_unread_count_by_types(const int32_t* conversationTypes,
                                                    int32_t count) override {
        return ::msgcore_store_get_unread_count_by_types(conversationTypes, count);
    }
    // The draft comes back through the CDataBuffer reference, whereas msgcore_store_save_draft
    // takes a plain C string; the returned number is not the draft's text.
    int32_t msgcore_store_get_draft(const char* targetId, int32_t conversationType,
                                    CDataBuffer& draft) override {
        return ::msgcore_store_get_draft(targetId, conversationType, draft);
    }
    int32_t msgcore_store_save_draft(const char* targetId, int32_t conversationType,
                                     const char* draft) override {
        return ::msgcore_store_save_draft(targetId, conversationType, draft);
    }
    int32_t msgcore_store_get_discussion(const char* discussionId, int32_t conversationType,
                                         CDiscussionInfo& discussion) override {
        return ::msgcore_store_get_discussion(discussionId, conversationType, discussion);
    }
    int32_t msgcore_store_rename_discussion(const char* discussionId, const char* name) override {
        return ::msgcore_store_rename_discussion(discussionId, name);
    }
    int32_t msgcore_store_remove_discussion_members(const char* discussionId,
                                                    const char* memberId) override {
        return ::msgcore_store_remove_discussion_members(discussionId, memberId);
    }
    // The status is written as uint32_t, although the matching setter takes its value as int32_t,
    // so comparing the two directly mixes signed and unsigned numbers.
    int32_t msgcore_store_get_conversation_notification_status(const char* targetId,
                                                               int32_t conversationType,
                                                               uint32_t& status) override {
        return ::msgcore_store_get_conversation_notification_status(targetId, conversationType,
                                                                    status);
    }
    int32_t msgcore_store_get_public_service(const char* accountId, int32_t conversationType,
                                             CAccountInfo& account) override {
        return ::msgcore_store_get_public_service(accountId, conversationType, account);
    }
    // Takes no filter and hands back the list and its count through two references, in the same
    // way as the history and conversation lists.
    int32_t msgcore_store_get_public_service_list(std::vector<CAccountInfo>& accounts,
                                                  int32_t& found) override {
        return ::msgcore_store_get_public_service_list(accounts, found);
    }
};

}  // namespace

QVCoreEntry& QVCoreEntry::engine() {
    // The language runs this initializer once, even when several threads make the first call
    // together. The object is allocated and never deleted, so the reference stays valid while
    // other static objects are destroyed at exit.
    static auto* entry = new EngineEntry;
    return *entry;
}
