/*
 * Lets a test drive the client with no real engine: a call made through the QVCoreEntry interface
 * leaves a text line in calls_ and, where it brings a listener, an entry in held_. The private
 * helpers do the recording, and keep and borrow write both records under mu_. A test then works in
 * three moves: set the script fields, call the client, and check the lines or take a listener and
 * answer it by hand. Nothing in this header answers a held listener by itself, so a request stays
 * open until the test acts on it.
 */
#pragma once
// A scripted engine gate for the client facade: every call is logged as one
// line ("send|u2|1|3|QV:TxtMsg|{...}|(null)||7"; missing texts as
// "(null)"; a send or upload also "by|<sender>|send|<id>", "by|<sender>|upload"), listeners are
// kept for the test to answer, and the store operations answer from values the test sets. Listeners
// the test never answered are deleted with the gate.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/lib/qv_core_entry.h"

// Lines carry the engine's argument order, not the client's. For example,
// client->removeConversation(3, "g1") is logged as "remove_conversation|g1|3", with the target
// before the type, and a list of numbers becomes one field joined by commas, as in
// "unread_by_types|1,3". Tests compare these lines as exact text, so a changed field order or
// separator breaks them.
class FakeCore : public QVCoreEntry {
  public:
    FakeCore() = default;
    ~FakeCore() override;
    // A copy would hold the same listener pointers in its own held_, and both gates would then
    // delete them.
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    // ---- what was called
    std::vector<std::string> calls() const;
    // Calls whose line starts with `prefix`.
    std::vector<std::string> calls(const std::string& prefix) const;
    // Counts log lines, not client operations. The extra "by|" line of a send or upload starts
    // differently, so count("send|") gives one for each send, while an unfiltered calls() shows
    // both lines.
    size_t count(const std::string& prefix) const { return calls(prefix).size(); }
    void clearCalls();

    // The oldest listener not yet taken of a call starting with `prefix`;
    // null when there is none. The test then answers it (which deletes it).
    template <class L>
    L* take(const std::string& prefix) {
        // The lock covers only the search and is released on return. The test therefore answers
        // the listener without holding mu_, and an answer that makes the client call the gate
        // again can record that call without a deadlock.
        std::lock_guard hold(mu_);
        for (auto& held : held_) {
            // rfind with position 0 can match only at the start of the line, so this is a
            // starts-with test. End a prefix with the separator when the field must match whole:
            // "send|u2" also matches a line for "u20", while "send|u2|" does not. An empty prefix
            // matches any entry not yet taken.
            if (!held.taken && held.line.rfind(prefix, 0) == 0) {
                // Marked rather than erased, so the next take with the same prefix moves on to the
                // following entry. With two matching sends, the first take gives the older
                // listener, the second the newer, and a third gives null.
                held.taken = true;
                // The void* carries no type, so nothing checks L here. It must be the same
                // listener type the call was recorded with; naming another type, even a base
                // class, is undefined behaviour.
                return static_cast<L*>(held.listener);
            }
        }
        // Also reached when the call was logged but came with a null listener, since keep holds no
        // entry for that. Null therefore doesn't prove that the call wasn't made; check count for
        // that.
        return nullptr;
    }

    // ---- store script
    std::atomic<int64_t> nextMessageId{1};
    std::atomic<bool> storeOpen{true};
    // Starts as success, so a test changes it only to see a refusal. What 0 means to the client
    // depends on the operation: removeConversation turns it into false and getPublicServiceList
    // into nullopt, but getConversationList still answers with an empty list.
    std::atomic<int32_t> storeResult{1};
    std::atomic<int32_t> unreadCount{0};
    // What msgcore_store_get_client_message_id answers.
    std::atomic<int64_t> clientMessageId{0};
    // From here on the containers and optionals are plain members, and a test writes them without
    // mu_, which is private. Set them before starting a call that may read them on another thread;
    // only the atomic fields can be changed while the client is running.
    std::vector<CMessageInfo> history;
    std::vector<CConversationInfo> conversations;
    // Left empty, it stands for a conversation the store doesn't have: getConversation then gives
    // null even with storeResult at 1.
    std::optional<CConversationInfo> conversation;
    // A set draft still reaches the client while storeResult is 0, so the two can be scripted
    // separately.
    std::optional<std::string> draft;
    std::optional<CDiscussionInfo> storedDiscussion;
    std::optional<uint32_t> storedNotificationStatus;
    // While this is unset, a profile request with callbacks ends in its error callback with code
    // 0.
    std::optional<CAccountInfo> storedAccount;
    std::vector<CAccountInfo> accounts;
    std::atomic<int32_t> remoteHistoryResult{1};
    // Runs first in every msgcore_send_message, on the caller's thread (a
    // test holds the send queue there).
    std::function<void()> beforeSend;

    // ---- the gate
    bool msgcore_init(const char* appKey, const char* bundleId, const char* deviceToken,
                      const char* imageCacheFolder, const char* documentsFolder) override;
    void msgcore_set_device_token(const char* token) override;
    void msgcore_connect(const char* token, ConnectAckListener* listener) override;
    void msgcore_disconnect(int32_t reason) override;
    void msgcore_set_message_listener(MessageListener* listener) override;
    void msgcore_set_exception_listener(ExceptionListener* listener) override;
    void msgcore_set_navi_data_listener(NaviDataListener* listener) override;
    void msgcore_set_upload_again_listener(UploadAgainListener* listener) override;
    int32_t msgcore_register_message_type(const char* objectName, int32_t persistentFlag) override;
    void msgcore_notify_environment_change(int32_t code, const void* attachment, int32_t length,
                                           EnvironmentChangeNotifyListener* listener) override;
    void msgcore_set_device_info(const char* maker, const char* model, const char* systemVersion,
                                 const char* network, const char* carrier) override;
    int64_t msgcore_store_save_outgoing_message(const char* targetId, int32_t conversationType,
                                                const char* objectName, const char* senderId,
                                                const char* content, const char* pushText,
                                                const char* pushData) override;
    int64_t msgcore_store_save_outgoing_media_message(const char* targetId,
                                                      int32_t conversationType,
                                                      const char* objectName, const char* senderId,
                                                      const char* content, const char* pushText,
                                                      const char* pushData,
                                                      const PlaceFileForId& place) override;
    int64_t msgcore_store_insert_message(const char* targetId, int32_t conversationType,
                                         const char* objectName, const char* content,
                                         int32_t sendStatus) override;
    // The "send" line follows the parameter order and leaves out the listener and the sender. In
    // "send|u2|1|3|QV:TxtMsg|{...}|(null)||7" the target is u2, the conversation type 1, the
    // transfer kind 3, pushText is null, pushData is empty and the message id is 7. The null and
    // the empty text stay distinct, so a test can tell which one the client passed.
    void msgcore_send_message(const char* targetId, int32_t conversationType, int32_t transferKind,
                              const char* objectName, const char* content, const char* pushText,
                              const char* pushData, int64_t messageId, PublishAckListener* listener,
                              const char* senderId) override;
    // Upload and download both report through ImageListener, so only the prefix given to take
    // tells their listeners apart.
    void msgcore_upload_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                             const void* data, int32_t length, ImageListener* listener,
                             const char* senderId) override;
    void msgcore_download_file(const char* targetId, int32_t conversationType, int32_t mediaType,
                               const char* url, ImageListener* listener) override;
    int32_t msgcore_get_remote_history_messages(const char* targetId, int32_t conversationType,
                                                int64_t time, int32_t count,
                                                HistoryMessageListener* listener) override;
    void msgcore_create_discussion(const char* name, const TargetEntry* members, int32_t count,
                                   CreateDiscussionListener* listener) override;
    void msgcore_add_discussion_members(const char* discussionId, const TargetEntry* members,
                                        int32_t count, PublishAckListener* listener) override;
    void msgcore_quit_discussion(const char* discussionId, PublishAckListener* listener) override;
    void msgcore_remove_discussion_member(const char* discussionId, const char* memberId,
                                          PublishAckListener* listener) override;
    void msgcore_get_discussion_info(const char* discussionId, int32_t conversationType,
                                     DiscussionInfoListener* listener) override;
    void msgcore_rename_discussion(const char* discussionId, const char* name,
                                   PublishAckListener* listener) override;
    void msgcore_set_discussion_invite_status(const char* discussionId, int32_t status,
                                              PublishAckListener* listener) override;
    void msgcore_get_user_info(const char* userId, UserInfoListener* listener) override;
    void msgcore_add_to_blacklist(const char* userId, PublishAckListener* listener) override;
    void msgcore_remove_from_blacklist(const char* userId, PublishAckListener* listener) override;
    void msgcore_get_blacklist_status(const char* userId, BizAckListener* listener) override;
    void msgcore_get_blacklist(BlacklistInfoListener* listener) override;
    void msgcore_set_conversation_notification_status(const char* targetId,
                                                      int32_t conversationType, int32_t blocked,
                                                      BizAckListener* listener) override;
    void msgcore_get_conversation_notification_status(const char* targetId,
                                                      int32_t conversationType,
                                                      BizAckListener* listener) override;
    void msgcore_set_quiet_hours(const char* startTime, int32_t spanMinutes,
                                 PublishAckListener* listener) override;
    void msgcore_remove_quiet_hours(PublishAckListener* listener) override;
    void msgcore_get_quiet_hours(PushSettingListener* listener) override;
    void msgcore_sync_groups(const TargetEntry* groups, int32_t count,
                             PublishAckListener* listener) override;
    void msgcore_join_group(TargetEntry group, PublishAckListener* listener) override;
    void msgcore_quit_group(TargetEntry group, PublishAckListener* listener) override;
    void msgcore_join_chat_room(const char* roomId, int32_t conversationType, int32_t count,
                                PublishAckListener* listener) override;
    void msgcore_quit_chat_room(const char* roomId, int32_t conversationType,
                                PublishAckListener* listener) override;
    void msgcore_subscribe_public_service(const char* accountId, int32_t conversationType,
                                          int32_t follow, PublishAckListener* listener) override;
    void msgcore_search_public_service(const char* key, int32_t kind, int32_t searchMode,
                                       AccountListener* listener) override;
    void msgcore_set_user_data(const char* data, PublishAckListener* listener) override;
    // Uses the listener type of msgcore_create_discussion, so a test has to take it as
    // CreateDiscussionListener although no discussion is involved.
    void msgcore_get_user_data(CreateDiscussionListener* listener) override;
    // An oldestMessageId of -1 is how the client asks for the latest messages:
    // getLatestMessages(1, "u2", 20) is logged as "history|u2|1|-1|20".
    int32_t msgcore_store_get_history_messages(const char* targetId, int32_t conversationType,
                                               int64_t oldestMessageId, int32_t count,
                                               std::vector<CMessageInfo>& messages,
                                               int32_t& found) override;
    int32_t msgcore_store_delete_messages(const int64_t* messageIds, int32_t count) override;
    int32_t msgcore_store_clear_messages(const char* targetId, int32_t conversationType) override;
    int32_t msgcore_store_set_message_extra(int64_t messageId, const char* text) override;
    int32_t msgcore_store_set_received_status(int64_t messageId, int32_t status) override;
    int32_t msgcore_store_set_sent_status(int64_t messageId, int32_t status) override;
    int32_t msgcore_store_set_message_content(int64_t messageId, const char* content) override;
    int64_t msgcore_store_get_client_message_id(int64_t messageId) override;
    int32_t msgcore_store_set_client_message_id(int64_t messageId, int64_t clientMsgId) override;
    int32_t msgcore_store_get_conversation_list(const int32_t* conversationTypes, int32_t count,
                                                std::vector<CConversationInfo>& conversations,
                                                int32_t& found) override;
    int32_t msgcore_store_get_conversation(const char* targetId, int32_t conversationType,
                                           CConversationInfo& conversation) override;
    int32_t msgcore_store_remove_conversation(const char* targetId,
                                              int32_t conversationType) override;
    int32_t msgcore_store_clear_conversations(const int32_t* conversationTypes,
                                              int32_t count) override;
    int32_t msgcore_store_clear_unread_status(const char* targetId,
                                              int32_t conversationType) override;
    int32_t msgcore_store_set_conversation_top(const char* targetId, int32_t conversationType,
                                               int32_t top) override;
    int32_t msgcore_store_get_total_unread_count() override;
    int32_t msgcore_store_get_unread_count(const char* targetId, int32_t conversationType) override;
    int32_t msgcore_store_get_unread_count_by_types(const int32_t* conversationTypes,
                                                    int32_t count) override;
    int32_t msgcore_store_get_draft(const char* targetId, int32_t conversationType,
                                    CDataBuffer& draft) override;
    // Clearing a draft comes through here as well, as a save of an empty text. The client also
    // turns a missing draft into an empty one, so both lines end in a bare separator, as in
    // "save_draft|u2|1|".
    int32_t msgcore_store_save_draft(const char* targetId, int32_t conversationType,
                                     const char* draft) override;
    int32_t msgcore_store_get_discussion(const char* discussionId, int32_t conversationType,
                                         CDiscussionInfo& discussion) override;
    int32_t msgcore_store_rename_discussion(const char* discussionId, const char* name) override;
    int32_t msgcore_store_remove_discussion_members(const char* discussionId,
                                                    const char* memberId) override;
    int32_t msgcore_store_get_conversation_notification_status(const char* targetId,
                                                               int32_t conversationType,
                                                               uint32_t& status) override;
    int32_t msgcore_store_get_public_service(const char* accountId, int32_t conversationType,
                                             CAccountInfo& account) override;
    int32_t msgcore_store_get_public_service_list(std::vector<CAccountInfo>& accounts,
                                                  int32_t& found) override;

  private:
    // One recorded listener with its type erased, so that listeners of unrelated classes fit in a
    // single list in call order.
    struct Held {
        std::string line;
        void* listener = nullptr;
        // Remembers the real type for deletion, because deleting through a void* is undefined. It
        // is empty for a borrowed listener, and calling an empty std::function throws, so test it
        // before use.
        std::function<void(void*)> destroy;
        // Once set, the listener is the test's to answer and the pointer kept here may dangle.
        // Check this flag before using the entry again or running destroy.
        bool taken = false;
    };
    // Records a call whose listener passes to the gate. L is deduced from the pointer's static
    // type, and that type is the one take has to name.
    template <class L>
    void keep(std::string line, L* listener) {
        // One lock spans both lists, so a thread that sees the line in the log can also take its
        // listener at once.
        std::lock_guard hold(mu_);
        // Copied here before the move below. Swapping the two steps would log a moved-from string.
        calls_.push_back(line);
        // A call without a listener is still logged, but there is nothing to answer or delete.
        if (listener != nullptr) {
            held_.push_back(
                {std::move(line), listener, [](void* p) { delete static_cast<L*>(p); }, false});
        }
    }
    // A listener the client owns (never deleted here).
    template <class L>
    void borrow(std::string line, L* listener) {
        std::lock_guard hold(mu_);
        calls_.push_back(line);
        held_.push_back({std::move(line), listener, nullptr, false});
    }
    void log(std::string line);

    // Guards calls_ and held_, and is mutable so that const readers can lock it. It isn't
    // recursive, so code already holding it must not call keep, borrow or take.
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    // Appended in call order, which is what lets take find the oldest match by searching from the
    // front.
    std::vector<Held> held_;
};

// "(null)" for a missing text.
std::string Text(const char* text);
