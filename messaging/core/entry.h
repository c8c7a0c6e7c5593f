#pragma once
// The only way into the messaging engine: plain functions that find the one
// core client (or the signed-in user's store), check their arguments and
// hand over. Server operations answer later, on a core thread, through the
// listener passed in (which the engine never deletes); msgcore_store_*
// operations run on the caller's thread and answer by their result.
//
// Every server operation with a listener answers it exactly once: a call
// refused before anything is sent answers at once, with 33001 when no core
// client exists and 33003 for a parameter error.
#include <cstdint>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/base/records.h"

class QVnetClient;

// ---- set-up, connection and listeners

// Creates the one core client and sets it up; every later call returns it
// and ignores its arguments. Null when a text is missing or a folder does
// not exist.
QVnetClient* msgcore_init(const char* appKey, const char* bundleId, const char* deviceToken,
                          const char* imageCacheFolder, const char* documentsFolder);
void msgcore_set_device_token(const char* token);
void msgcore_connect(const char* token, ConnectAckListener* listener);
// Reason 2 for a plain disconnect, 4 for a log-out.
void msgcore_disconnect(int32_t reason);
void msgcore_set_message_listener(MessageListener* listener);
void msgcore_set_exception_listener(ExceptionListener* listener);
void msgcore_set_navi_data_listener(NaviDataListener* listener);
void msgcore_set_upload_again_listener(UploadAgainListener* listener);
// 1, or 0 without client or object name.
int32_t msgcore_register_message_type(const char* objectName, int32_t persistentFlag);
void msgcore_notify_environment_change(int32_t code, const void* attachment, int32_t length,
                                       EnvironmentChangeNotifyListener* listener);
void msgcore_set_device_info(const char* maker, const char* model, const char* systemVersion,
                             const char* network, const char* carrier);

// ---- messages and files

// The new message id, or -1. Left sending when the program ends, the
// message goes again at the next start as its send put it on the wire.
int64_t msgcore_store_save_outgoing_message(const char* targetId, int32_t conversationType,
                                            const char* objectName, const char* senderId,
                                            const char* content, const char* pushText,
                                            const char* pushData);
// The same for a message whose content names a local file that is uploaded
// before it is sent (an image): left sending before a send of it took the
// uploaded address, it goes to the upload-again listener at the next start.
// `place` runs inside the row's transaction, so that a row stored has its
// file. A sender given who is not the user of the open store stores nothing.
int64_t msgcore_store_save_outgoing_media_message(const char* targetId, int32_t conversationType,
                                                  const char* objectName, const char* senderId,
                                                  const char* content, const char* pushText,
                                                  const char* pushData,
                                                  const PlaceFileForId& place = {});
// A message of the user's own stored with the caller's send status and never
// sent by the engine, at no start either. The new message id, or -1.
int64_t msgcore_store_insert_message(const char* targetId, int32_t conversationType,
                                     const char* objectName, const char* content,
                                     int32_t sendStatus);
// A send or an upload goes for its sender (null: whoever is signed in). While
// another user is signed in it is answered 30001, and nothing is sent or
// stored: the message stays for its sender's next start.
void msgcore_send_message(const char* targetId, int32_t conversationType, int32_t transferKind,
                          const char* objectName, const char* content, const char* pushText,
                          const char* pushData, int64_t messageId, PublishAckListener* listener,
                          const char* senderId = nullptr);
void msgcore_upload_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                         const void* data, int32_t length, ImageListener* listener,
                         const char* senderId = nullptr);
void msgcore_download_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                           const char* url, ImageListener* listener);
// 1, or 0 without client.
int32_t msgcore_get_remote_history_messages(const char* targetId, int32_t conversationType,
                                            int64_t time, int32_t count,
                                            HistoryMessageListener* listener);

// ---- discussions

void msgcore_create_discussion(const char* name, const TargetEntry* members, int32_t count,
                               CreateDiscussionListener* listener);
void msgcore_add_discussion_members(const char* discussionId, const TargetEntry* members,
                                    int32_t count, PublishAckListener* listener);
void msgcore_quit_discussion(const char* discussionId, PublishAckListener* listener);
void msgcore_remove_discussion_member(const char* discussionId, const char* memberId,
                                      PublishAckListener* listener);
void msgcore_get_discussion_info(const char* discussionId, int32_t conversationType,
                                 DiscussionInfoListener* listener);
void msgcore_rename_discussion(const char* discussionId, const char* name,
                               PublishAckListener* listener);
// Status 0 open, 1 closed.
void msgcore_set_discussion_invite_status(const char* discussionId, int32_t status,
                                          PublishAckListener* listener);

// ---- users, blacklist, push settings, groups and chat rooms

void msgcore_get_user_info(const char* userId, UserInfoListener* listener);
void msgcore_add_to_blacklist(const char* userId, PublishAckListener* listener);
void msgcore_remove_from_blacklist(const char* userId, PublishAckListener* listener);
void msgcore_get_blacklist_status(const char* userId, BizAckListener* listener);
void msgcore_get_blacklist(BlacklistInfoListener* listener);
// Blocked 1 blocks pushes of the conversation, 0 unblocks them.
void msgcore_set_conversation_notification_status(const char* targetId, int32_t conversationType,
                                                  int32_t blocked, BizAckListener* listener);
void msgcore_get_conversation_notification_status(const char* targetId, int32_t conversationType,
                                                  BizAckListener* listener);
// Span 1 to 1439 minutes.
void msgcore_set_quiet_hours(const char* startTime, int32_t spanMinutes,
                             PublishAckListener* listener);
void msgcore_remove_quiet_hours(PublishAckListener* listener);
void msgcore_get_quiet_hours(PushSettingListener* listener);
void msgcore_sync_groups(const TargetEntry* groups, int32_t count, PublishAckListener* listener);
void msgcore_join_group(TargetEntry group, PublishAckListener* listener);
void msgcore_quit_group(TargetEntry group, PublishAckListener* listener);
void msgcore_join_chat_room(const char* roomId, int32_t conversationType, int32_t count,
                            PublishAckListener* listener);
void msgcore_quit_chat_room(const char* roomId, int32_t conversationType,
                            PublishAckListener* listener);

// ---- public services and user data

// Follow 1 follows the account, 0 stops following it.
void msgcore_subscribe_public_service(const char* accountId, int32_t conversationType,
                                      int32_t follow, PublishAckListener* listener);
// Kind 0 all accounts, 1 those of type 7, 2 those of type 8.
void msgcore_search_public_service(const char* key, int32_t kind, int32_t searchMode,
                                   AccountListener* listener);
void msgcore_set_user_data(const char* data, PublishAckListener* listener);
void msgcore_get_user_data(CreateDiscussionListener* listener);

// ---- the signed-in user's store (0 or -1 where stated without one)

// Up to `count` messages sent before `oldestMessageId` (-1: from the newest,
// which also marks the conversation read), newest first.
int32_t msgcore_store_get_history_messages(const char* targetId, int32_t conversationType,
                                           int64_t oldestMessageId, int32_t count,
                                           std::vector<CMessageInfo>& messages, int32_t& found);
int32_t msgcore_store_delete_messages(const int64_t* messageIds, int32_t count);
int32_t msgcore_store_clear_messages(const char* targetId, int32_t conversationType);
int32_t msgcore_store_set_message_extra(int64_t messageId, const char* text);
int32_t msgcore_store_set_received_status(int64_t messageId, int32_t status);
int32_t msgcore_store_set_sent_status(int64_t messageId, int32_t status);
int32_t msgcore_store_set_message_content(int64_t messageId, const char* content);
// The id every send of a stored message carries (0: none, or no such row),
// and its setting: a new row that sends an earlier message again takes that
// message's id before it is sent.
int64_t msgcore_store_get_client_message_id(int64_t messageId);
int32_t msgcore_store_set_client_message_id(int64_t messageId, int64_t clientMsgId);
int32_t msgcore_store_get_conversation_list(const int32_t* conversationTypes, int32_t count,
                                            std::vector<CConversationInfo>& conversations,
                                            int32_t& found);
int32_t msgcore_store_get_conversation(const char* targetId, int32_t conversationType,
                                       CConversationInfo& conversation);
int32_t msgcore_store_remove_conversation(const char* targetId, int32_t conversationType);
int32_t msgcore_store_clear_conversations(const int32_t* conversationTypes, int32_t count);
int32_t msgcore_store_clear_unread_status(const char* targetId, int32_t conversationType);
int32_t msgcore_store_set_conversation_top(const char* targetId, int32_t conversationType,
                                           int32_t top);
// -1 without a store.
int32_t msgcore_store_get_total_unread_count();
// -1 without an id or a store.
int32_t msgcore_store_get_unread_count(const char* targetId, int32_t conversationType);
int32_t msgcore_store_get_unread_count_by_types(const int32_t* conversationTypes, int32_t count);
int32_t msgcore_store_get_draft(const char* targetId, int32_t conversationType, CDataBuffer& draft);
int32_t msgcore_store_save_draft(const char* targetId, int32_t conversationType, const char* draft);
int32_t msgcore_store_get_discussion(const char* discussionId, int32_t conversationType,
                                     CDiscussionInfo& discussion);
int32_t msgcore_store_rename_discussion(const char* discussionId, const char* name);
int32_t msgcore_store_remove_discussion_members(const char* discussionId, const char* memberId);
// Leaves `status` as it was when nothing is stored for the conversation.
int32_t msgcore_store_get_conversation_notification_status(const char* targetId,
                                                           int32_t conversationType,
                                                           uint32_t& status);
int32_t msgcore_store_get_public_service(const char* accountId, int32_t conversationType,
                                         CAccountInfo& account);
int32_t msgcore_store_get_public_service_list(std::vector<CAccountInfo>& accounts, int32_t& found);
