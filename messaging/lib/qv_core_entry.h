/*
 * Declares an abstract interface between client code and the messaging engine, with one pure
 * virtual method for each engine function it covers. Two styles of call run through it. Methods
 * that take a listener return nothing, apart from msgcore_get_remote_history_messages, and leave
 * the answer to the listener; the msgcore_store_ methods return a number directly and, where there
 * is more to hand back, fill objects that the caller passes by reference. Conversation types are
 * unsigned in the client's models but signed here, and typeOf bridges the two.
 */
#pragma once
// The engine's entry functions as the client facade reaches them. The facade
// talks to the engine only through this gate; engine() forwards every call
// to the msgcore_* function of the same name, and tests put a scripted gate
// in its place.
#include <cstdint>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/base/records.h"

// A conversation type as the engine's entry functions take it.
inline int32_t typeOf(uint32_t conversationType) {
    // Values up to 2147483647 pass unchanged. Larger ones wrap to negative numbers, 4294967295
    // becoming -1, so a type read from a stored -1 turns back into -1 here.
    return static_cast<int32_t>(conversationType);
}

// Since the methods are pure virtual, a new one must be added to each concrete gate before that
// gate can be instantiated again. Strings cross as const char*, so a caller holding an optional
// string has to decide what to pass when it is absent.
class QVCoreEntry {
  public:
    // Lets a replacement gate be deleted through a QVCoreEntry pointer with its own destructor
    // run. The instance from engine() is returned by reference and is not the caller's to delete.
    virtual ~QVCoreEntry() = default;

    // The gate to the engine of this process.
    static QVCoreEntry& engine();

    // ---- set-up, connection and listeners
    // True when the engine's client exists afterwards.
    virtual bool msgcore_init(const char* appKey, const char* bundleId, const char* deviceToken,
                              const char* imageCacheFolder, const char* documentsFolder) = 0;
    // Can be called apart from msgcore_init, which also takes a device token, so a token that
    // becomes known later does not need a second initialization.
    virtual void msgcore_set_device_token(const char* token) = 0;
    // The raw pointer says nothing about ownership. A caller must not assume that the listener may
    // be destroyed once this method returns, since the answer may still be on its way.
    virtual void msgcore_connect(const char* token, ConnectAckListener* listener) = 0;
    virtual void msgcore_disconnect(int32_t reason) = 0;
    // The four setters each take one pointer and return nothing, so a caller is not told whether a
    // listener was there before.
    virtual void msgcore_set_message_listener(MessageListener* listener) = 0;
    virtual void msgcore_set_exception_listener(ExceptionListener* listener) = 0;
    virtual void msgcore_set_navi_data_listener(NaviDataListener* listener) = 0;
    virtual void msgcore_set_upload_again_listener(UploadAgainListener* listener) = 0;
    // Takes a persistence flag as a number together with the object name, the same kind of name
    // that the save and send methods take to state a message's type.
    virtual int32_t msgcore_register_message_type(const char* objectName,
                                                  int32_t persistentFlag) = 0;
    // attachment is read-only for the engine and has no type of its own, so its meaning depends on
    // the code passed with it.
    virtual void msgcore_notify_environment_change(int32_t code, const void* attachment,
                                                   int32_t length,
                                                   EnvironmentChangeNotifyListener* listener) = 0;
    // The arguments are text without a length, so they have to end in a null character. The same
    // holds for the other const char* parameters of this interface, the only untyped buffers with
    // a length being void pointers.
    virtual void msgcore_set_device_info(const char* maker, const char* model,
                                         const char* systemVersion, const char* network,
                                         const char* carrier) = 0;

    // ---- messages and files
    virtual int64_t msgcore_store_save_outgoing_message(
        const char* targetId, int32_t conversationType, const char* objectName,
        const char* senderId, const char* content, const char* pushText, const char* pushData) = 0;
    // The extra PlaceFileForId argument is what sets this apart from the plain save. It is a const
    // reference, so it cannot be left out or passed as null.
    virtual int64_t msgcore_store_save_outgoing_media_message(
        const char* targetId, int32_t conversationType, const char* objectName,
        const char* senderId, const char* content, const char* pushText, const char* pushData,
        const PlaceFileForId& place) = 0;
    virtual int64_t msgcore_store_insert_message(const char* targetId, int32_t conversationType,
                                                 const char* objectName, const char* content,
                                                 int32_t sendStatus) = 0;
    // Takes a messageId of the same 64-bit type that the save methods return, so a message can be
    // stored first and then sent under the number that the store gave. It also repeats the target,
    // type and content, as the interface does not let a caller send by id alone.
    virtual void msgcore_send_message(const char* targetId, int32_t conversationType,
                                      int32_t transferKind, const char* objectName,
                                      const char* content, const char* pushText,
                                      const char* pushData, int64_t messageId,
                                      PublishAckListener* listener, const char* senderId) = 0;
    // data and length describe one buffer. No overload takes a file path, so the bytes must be in
    // memory before the call.
    virtual void msgcore_upload_file(const char* targetId, int32_t conversationType,
                                     int32_t mediaType, const void* data, int32_t length,
                                     ImageListener* listener, const char* senderId) = 0;
    virtual void msgcore_download_file(const char* targetId, int32_t conversationType,
                                       int32_t mediaType, const char* url,
                                       ImageListener* listener) = 0;
    // The listener type is HistoryMessageListener, while the store's history method fills a
    // vector; code that merges both sources has to handle two forms of delivery.
    virtual int32_t msgcore_get_remote_history_messages(const char* targetId,
                                                        int32_t conversationType, int64_t time,
                                                        int32_t count,
                                                        HistoryMessageListener* listener) = 0;

    // ---- discussions
    virtual void msgcore_create_discussion(const char* name, const TargetEntry* members,
                                           int32_t count, CreateDiscussionListener* listener) = 0;
    // members must point to at least count entries. The array is const, so results for single
    // members cannot come back through it.
    virtual void msgcore_add_discussion_members(const char* discussionId,
                                                const TargetEntry* members, int32_t count,
                                                PublishAckListener* listener) = 0;
    virtual void msgcore_quit_discussion(const char* discussionId,
                                         PublishAckListener* listener) = 0;
    virtual void msgcore_remove_discussion_member(const char* discussionId, const char* memberId,
                                                  PublishAckListener* listener) = 0;
    // Delivers through a listener, in contrast to msgcore_store_get_discussion, which fills a
    // CDiscussionInfo before it returns.
    virtual void msgcore_get_discussion_info(const char* discussionId, int32_t conversationType,
                                             DiscussionInfoListener* listener) = 0;
    virtual void msgcore_rename_discussion(const char* discussionId, const char* name,
                                           PublishAckListener* listener) = 0;
    virtual void msgcore_set_discussion_invite_status(const char* discussionId, int32_t status,
                                                      PublishAckListener* listener) = 0;

    // ---- users, blacklist, push settings, groups and chat rooms
    virtual void msgcore_get_user_info(const char* userId, UserInfoListener* listener) = 0;
    virtual void msgcore_add_to_blacklist(const char* userId, PublishAckListener* listener) = 0;
    virtual void msgcore_remove_from_blacklist(const char* userId,
                                               PublishAckListener* listener) = 0;
    // Asks about one user, while msgcore_get_blacklist asks for the whole list and therefore needs
    // a different listener type.
    virtual void msgcore_get_blacklist_status(const char* userId, BizAckListener* listener) = 0;
    virtual void msgcore_get_blacklist(BlacklistInfoListener* listener) = 0;
    virtual void msgcore_set_conversation_notification_status(const char* targetId,
                                                              int32_t conversationType,
                                                              int32_t blocked,
                                                              BizAckListener* listener) = 0;
    virtual void msgcore_get_conversation_notification_status(const char* targetId,
                                                              int32_t conversationType,
                                                              BizAckListener* listener) = 0;
    // Start and span belong together and are replaced as a pair; the interface has no method to
    // change only one of them.
    virtual void msgcore_set_quiet_hours(const char* startTime, int32_t spanMinutes,
                                         PublishAckListener* listener) = 0;
    virtual void msgcore_remove_quiet_hours(PublishAckListener* listener) = 0;
    virtual void msgcore_get_quiet_hours(PushSettingListener* listener) = 0;
    virtual void msgcore_sync_groups(const TargetEntry* groups, int32_t count,
                                     PublishAckListener* listener) = 0;
    // Passing by value means that a caller can build the entry in the call expression and need not
    // keep it afterwards, though text it merely points to must outlive the call.
    virtual void msgcore_join_group(TargetEntry group, PublishAckListener* listener) = 0;
    virtual void msgcore_quit_group(TargetEntry group, PublishAckListener* listener) = 0;
    virtual void msgcore_join_chat_room(const char* roomId, int32_t conversationType, int32_t count,
                                        PublishAckListener* listener) = 0;
    virtual void msgcore_quit_chat_room(const char* roomId, int32_t conversationType,
                                        PublishAckListener* listener) = 0;

    // ---- public services and user data
    virtual void msgcore_subscribe_public_service(const char* accountId, int32_t conversationType,
                                                  int32_t follow, PublishAckListener* listener) = 0;
    // Results go to an AccountListener, whereas the store's public service methods fill
    // CAccountInfo records.
    virtual void msgcore_search_public_service(const char* key, int32_t kind, int32_t searchMode,
                                               AccountListener* listener) = 0;
    virtual void msgcore_set_user_data(const char* data, PublishAckListener* listener) = 0;
    virtual void msgcore_get_user_data(CreateDiscussionListener* listener) = 0;

    // ---- the signed-in user's store
    virtual int32_t msgcore_store_get_history_messages(const char* targetId,
                                                       int32_t conversationType,
                                                       int64_t oldestMessageId, int32_t count,
                                                       std::vector<CMessageInfo>& messages,
                                                       int32_t& found) = 0;
    // Selects messages by id alone, so one call can cover several conversations.
    // msgcore_store_clear_messages instead selects by target and type.
    virtual int32_t msgcore_store_delete_messages(const int64_t* messageIds, int32_t count) = 0;
    virtual int32_t msgcore_store_clear_messages(const char* targetId,
                                                 int32_t conversationType) = 0;
    virtual int32_t msgcore_store_set_message_extra(int64_t messageId, const char* text) = 0;
    virtual int32_t msgcore_store_set_received_status(int64_t messageId, int32_t status) = 0;
    virtual int32_t msgcore_store_set_sent_status(int64_t messageId, int32_t status) = 0;
    virtual int32_t msgcore_store_set_message_content(int64_t messageId, const char* content) = 0;
    // Together with the setter below it links two 64-bit ids of one message. The id is returned
    // directly, so there is no separate status to consult.
    virtual int64_t msgcore_store_get_client_message_id(int64_t messageId) = 0;
    virtual int32_t msgcore_store_set_client_message_id(int64_t messageId, int64_t clientMsgId) = 0;
    // Both out-parameters are non-const references and must be real objects; a caller that wants
    // only the number still has to supply the vector.
    virtual int32_t msgcore_store_get_conversation_list(
        const int32_t* conversationTypes, int32_t count,
        std::vector<CConversationInfo>& conversations, int32_t& found) = 0;
    virtual int32_t msgcore_store_get_conversation(const char* targetId, int32_t conversationType,
                                                   CConversationInfo& conversation) = 0;
    // Works on one target and type, while msgcore_store_clear_conversations takes an array of
    // types and no target, so its reach is much wider.
    virtual int32_t msgcore_store_remove_conversation(const char* targetId,
                                                      int32_t conversationType) = 0;
    virtual int32_t msgcore_store_clear_conversations(const int32_t* conversationTypes,
                                                      int32_t count) = 0;
    // A conversation is named by target and type together, here and in the neighbouring methods.
    // The same target id under another type is a different argument pair.
    virtual int32_t msgcore_store_clear_unread_status(const char* targetId,
                                                      int32_t conversationType) = 0;
    virtual int32_t msgcore_store_set_conversation_top(const char* targetId,
                                                       int32_t conversationType, int32_t top) = 0;
    virtual int32_t msgcore_store_get_total_unread_count() = 0;
    virtual int32_t msgcore_store_get_unread_count(const char* targetId,
                                                   int32_t conversationType) = 0;
    virtual int32_t msgcore_store_get_unread_count_by_types(const int32_t* conversationTypes,
                                                            int32_t count) = 0;
    // The buffer belongs to the caller, who must read it after the call; the draft is not returned
    // as a pointer into the store.
    virtual int32_t msgcore_store_get_draft(const char* targetId, int32_t conversationType,
                                            CDataBuffer& draft) = 0;
    virtual int32_t msgcore_store_save_draft(const char* targetId, int32_t conversationType,
                                             const char* draft) = 0;
    virtual int32_t msgcore_store_get_discussion(const char* discussionId, int32_t conversationType,
                                                 CDiscussionInfo& discussion) = 0;
    virtual int32_t msgcore_store_rename_discussion(const char* discussionId, const char* name) = 0;
    virtual int32_t msgcore_store_remove_discussion_members(const char* discussionId,
                                                            const char* memberId) = 0;
    // status is meaningful only together with the returned number, so give the variable a value
    // before the call and check the result before relying on it.
    virtual int32_t msgcore_store_get_conversation_notification_status(const char* targetId,
                                                                       int32_t conversationType,
                                                                       uint32_t& status) = 0;
    virtual int32_t msgcore_store_get_public_service(const char* accountId,
                                                     int32_t conversationType,
                                                     CAccountInfo& account) = 0;
    // Lists records of the same CAccountInfo type that the single lookup above fills, so one
    // conversion routine can serve both.
    virtual int32_t msgcore_store_get_public_service_list(std::vector<CAccountInfo>& accounts,
                                                          int32_t& found) = 0;
};
