/*
 * Stands in for a messaging engine: calls are turned into text lines that tests can read back, and
 * answers come from fields set beforehand. Calls without a listener go to log, which appends to
 * calls_ under mu_; calls with one pass their text and the listener to keep or borrow. Store
 * queries copy preset fields such as history or conversations to the caller, while store writes
 * record their arguments and leave those fields alone, so a write does not show up in a later
 * read. Set the fields before the call under test, then check the lines through calls().
 */
#include "tests/messaging/lib/client/fake_core.h"

#include <string_view>

// Turns a null pointer into the visible word "(null)", so a test can tell a null argument from an
// empty one: null gives "(null)" and "" gives nothing between the separators. It also keeps
// std::string from being built from null, which is undefined. It sits outside the unnamed
// namespace, so other source files can link to it.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string("(null)");
}

namespace {

std::string N(int64_t value) {
    return std::to_string(value);
}

// Joins entries with commas, as ids alone or as id=name pairs: ids a and b named X and Y give
// "a,b" or "a=X,b=Y". A null array or a count of zero or less gives an empty string, so callers
// that need to show the count must add it to the line themselves. Commas and equals signs inside
// ids or names are not escaped.
std::string Entries(const TargetEntry* entries, int32_t count, bool withNames) {
    std::string text;
    for (int32_t i = 0; entries != nullptr && i < count; ++i) {
        if (i > 0) text += ",";
        text += entries[i].id;
        if (withNames) text += std::string("=") + entries[i].name;
    }
    return text;
}

// Follows the same rules as Entries for plain numbers: types 1 and 3 give "1,3", while a null
// array or a count of zero or less gives an empty string. A null list and an empty list therefore
// look alike in the recorded line.
std::string Types(const int32_t* types, int32_t count) {
    std::string text;
    for (int32_t i = 0; types != nullptr && i < count; ++i) {
        if (i > 0) text += ",";
        text += N(types[i]);
    }
    return text;
}

}  // namespace

// Releases the listeners still in held_ when the fake goes away. An entry marked taken is skipped,
// and so is one with no destroy function, so both conditions must hold before a listener is
// destroyed here. No lock is taken, so other threads must have stopped using the object by now.
FakeCore::~FakeCore() {
    for (auto& held : held_) {
        if (!held.taken && held.destroy) held.destroy(held.listener);
    }
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep logging.
// Lines added later do not appear in a copy already taken.
std::vector<std::string> FakeCore::calls() const {
    std::lock_guard hold(mu_);
    return calls_;
}

std::vector<std::string> FakeCore::calls(const std::string& prefix) const {
    std::lock_guard hold(mu_);
    std::vector<std::string> found;
    for (const auto& line : calls_) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test that does not scan the rest. The prefix is compared as plain text: "save"
        // also finds "save_media|..." and "save_draft|...", while "save|" finds only the plain
        // save. An empty prefix matches every line.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// Empties the recorded lines only. Held listeners, preset answers and the next message id stay as
// they are, so ids keep counting up across a clear.
void FakeCore::clearCalls() {
    std::lock_guard hold(mu_);
    calls_.clear();
}

// Locks mu_ for the append alone; the line has already been built by the time the lock is taken.
// Two log calls in a row are two separate locked steps, so a line from another thread can fall
// between them.
void FakeCore::log(std::string line) {
    std::lock_guard hold(mu_);
    calls_.push_back(std::move(line));
}

bool FakeCore::msgcore_init(const char* appKey, const char* bundleId, const char* deviceToken,
                            const char* imageCacheFolder, const char* documentsFolder) {
    log("init|" + Text(appKey) + "|" + Text(bundleId) + "|" + Text(deviceToken) + "|" +
        Text(imageCacheFolder) + "|" + Text(documentsFolder));
    // Succeeds whatever the arguments, null ones included; a test checks them through the recorded
    // line.
    return true;
}

void FakeCore::msgcore_set_device_token(const char* token) {
    log("device_token|" + Text(token));
}

void FakeCore::msgcore_connect(const char* token, ConnectAckListener* listener) {
    keep("connect|" + Text(token), listener);
}

void FakeCore::msgcore_disconnect(int32_t reason) {
    log("disconnect|" + N(reason));
}

void FakeCore::msgcore_set_message_listener(MessageListener* listener) {
    borrow(std::string("set_message_listener"), listener);
}

void FakeCore::msgcore_set_exception_listener(ExceptionListener* listener) {
    borrow(std::string("set_exception_listener"), listener);
}

void FakeCore::msgcore_set_navi_data_listener(NaviDataListener* listener) {
    borrow(std::string("set_navi_data_listener"), listener);
}

void FakeCore::msgcore_set_upload_again_listener(UploadAgainListener* listener) {
    borrow(std::string("set_upload_again_listener"), listener);
}

int32_t FakeCore::msgcore_register_message_type(const char* objectName, int32_t persistentFlag) {
    log("type|" + Text(objectName) + "|" + N(persistentFlag));
    return 1;
}

void FakeCore::msgcore_notify_environment_change(int32_t code, const void* attachment,
                                                 int32_t length,
                                                 EnvironmentChangeNotifyListener* listener) {
    // The attachment is read by length, not up to a zero byte, so it need not be terminated and
    // any zero bytes inside it are kept: "abcd" with length 3 records "abc". A non-null attachment
    // of length 0 records empty text, which differs from "(null)". The length must not be negative
    // or exceed the readable bytes, because it is cast straight to size_t.
    std::string text = attachment != nullptr ? std::string(static_cast<const char*>(attachment),
                                                           static_cast<size_t>(length))
                                             : "(null)";
    borrow("env|" + N(code) + "|" + text, listener);
}

void FakeCore::msgcore_set_device_info(const char* maker, const char* model,
                                       const char* systemVersion, const char* network,
                                       const char* carrier) {
    log("device_info|" + Text(maker) + "|" + Text(model) + "|" + Text(systemVersion) + "|" +
        Text(network) + "|" + Text(carrier));
}

int64_t FakeCore::msgcore_store_save_outgoing_message(const char* targetId,
                                                      int32_t conversationType,
                                                      const char* objectName, const char* senderId,
                                                      const char* content, const char* pushText,
                                                      const char* pushData) {
    // Recorded before the checks below, so a save that fails still leaves its line.
    log("save|" + Text(targetId) + "|" + N(conversationType) + "|" + Text(objectName) + "|" +
        Text(senderId) + "|" + Text(content) + "|" + Text(pushText) + "|" + Text(pushData));
    // A closed store or a null target yields -1 and uses up no id. An empty target is accepted,
    // since only the pointer is tested.
    if (!storeOpen || targetId == nullptr) return -1;
    // Hands out the current value and then advances it: with nextMessageId at 5, this call returns
    // 5 and the next successful save or insert returns 6. The three storing methods share this
    // counter, so ids do not repeat between them.
    return nextMessageId++;
}

// Works like the plain save, but lets the caller supply content that depends on the new id. The id
// is allocated first, then place is called with it, and the id is returned last, so the callback
// runs before the caller has seen the id.
int64_t FakeCore::msgcore_store_save_outgoing_media_message(
    const char* targetId, int32_t conversationType, const char* objectName, const char* senderId,
    const char* content, const char* pushText, const char* pushData, const PlaceFileForId& place) {
    log("save_media|" + Text(targetId) + "|" + N(conversationType) + "|" + Text(objectName) + "|" +
        Text(senderId) + "|" + Text(content) + "|" + Text(pushText) + "|" + Text(pushData));
    if (!storeOpen || targetId == nullptr) return -1;
    const int64_t id = nextMessageId++;
    // What the row holds when it is committed.
    if (place) {
        // An empty result from place adds no "placed" line, yet the id is still used up and
        // returned. With id 5 and a result of "x", the line is "placed|5|x". The callback runs
        // after "save_media" was recorded, so anything it logs itself lands between the two lines.
        if (auto placed = place(id)) log("placed|" + N(id) + "|" + *placed);
    }
    return id;
}

int64_t FakeCore::msgcore_store_insert_message(const char* targetId, int32_t conversationType,
                                               const char* objectName, const char* content,
                                               int32_t sendStatus) {
    // The send status is recorded but has no effect on the outcome; success depends only on
    // storeOpen and the target, as in the save methods.
    log("insert|" + Text(targetId) + "|" + N(conversationType) + "|" + Text(objectName) + "|" +
        Text(content) + "|" + N(sendStatus));
    if (!storeOpen || targetId == nullptr) return -1;
    return nextMessageId++;
}

void FakeCore::msgcore_send_message(const char* targetId, int32_t conversationType,
                                    int32_t transferKind, const char* objectName,
                                    const char* content, const char* pushText, const char* pushData,
                                    int64_t messageId, PublishAckListener* listener,
                                    const char* senderId) {
    // The hook runs before this send is recorded, so a test that reads calls() inside it sees the
    // state just before the send. No lock is held here while it runs.
    if (beforeSend) beforeSend();
    // The sender goes on a line of its own, starting with "by|", so the send text keeps its shape
    // whoever sends. The message id is repeated here to tie the two together: sender u1 and
    // message 7 give "by|u1|send|7".
    log("by|" + Text(senderId) + "|send|" + N(messageId));
    keep("send|" + Text(targetId) + "|" + N(conversationType) + "|" + N(transferKind) + "|" +
             Text(objectName) + "|" + Text(content) + "|" + Text(pushText) + "|" + Text(pushData) +
             "|" + N(messageId),
         listener);
}

// As with sending, the sender is recorded on a separate "by|" line ahead of the upload text. This
// line carries no id, so only its order links it to an upload.
void FakeCore::msgcore_upload_file(const char* targetId, int32_t conversationType,
                                   int32_t mediaType, const void* data, int32_t length,
                                   ImageListener* listener, const char* senderId) {
    log("by|" + Text(senderId) + "|upload");
    keep("upload|" + Text(targetId) + "|" + N(conversationType) + "|" + N(mediaType) + "|" +
             (data != nullptr ? N(length) : "(null)"),
         listener);
}

void FakeCore::msgcore_download_file(const char* targetId, int32_t conversationType,
                                     int32_t mediaType, const char* url, ImageListener* listener) {
    keep("download|" + Text(targetId) + "|" + N(conversationType) + "|" + N(mediaType) + "|" +
             Text(url),
         listener);
}

int32_t FakeCore::msgcore_get_remote_history_messages(const char* targetId,
                                                      int32_t conversationType, int64_t time,
                                                      int32_t count,
                                                      HistoryMessageListener* listener) {
    // A preset result of 0 plays a refused request: the listener is not passed to keep and is
    // otherwise left untouched, and the arguments are not recorded. Any other value, negative ones
    // included, takes the normal path and is returned unchanged.
    if (remoteHistoryResult == 0) {
        log("remote_history|refused");
        return 0;
    }
    keep("remote_history|" + Text(targetId) + "|" + N(conversationType) + "|" + N(time) + "|" +
             N(count),
         listener);
    return remoteHistoryResult;
}

void FakeCore::msgcore_create_discussion(const char* name, const TargetEntry* members,
                                         int32_t count, CreateDiscussionListener* listener) {
    // The count is written after the ids because Entries drops it: null members with a count of 2
    // give an empty id field followed by 2, which a test can tell from a true empty list.
    keep("create_discussion|" + Text(name) + "|" + Entries(members, count, false) + "|" + N(count),
         listener);
}

void FakeCore::msgcore_add_discussion_members(const char* discussionId, const TargetEntry* members,
                                              int32_t count, PublishAckListener* listener) {
    keep(
        "add_members|" + Text(discussionId) + "|" + Entries(members, count, false) + "|" + N(count),
        listener);
}

void FakeCore::msgcore_quit_discussion(const char* discussionId, PublishAckListener* listener) {
    keep("quit_discussion|" + Text(discussionId), listener);
}

void FakeCore::msgcore_remove_discussion_member(const char* discussionId, const char* memberId,
                                                PublishAckListener* listener) {
    keep("remove_member|" + Text(discussionId) + "|" + Text(memberId), listener);
}

void FakeCore::msgcore_get_discussion_info(const char* discussionId, int32_t conversationType,
                                           DiscussionInfoListener* listener) {
    keep("discussion_info|" + Text(discussionId) + "|" + N(conversationType), listener);
}

void FakeCore::msgcore_rename_discussion(const char* discussionId, const char* name,
                                         PublishAckListener* listener) {
    keep("rename_discussion|" + Text(discussionId) + "|" + Text(name), listener);
}

void FakeCore::msgcore_set_discussion_invite_status(const char* discussionId, int32_t status,
                                                    PublishAckListener* listener) {
    keep("invite_status|" + Text(discussionId) + "|" + N(status), listener);
}

void FakeCore::msgcore_get_user_info(const char* userId, UserInfoListener* listener) {
    keep("user_info|" + Text(userId), listener);
}

void FakeCore::msgcore_add_to_blacklist(const char* userId, PublishAckListener* listener) {
    keep("blacklist_add|" + Text(userId), listener);
}

void FakeCore::msgcore_remove_from_blacklist(const char* userId, PublishAckListener* listener) {
    keep("blacklist_remove|" + Text(userId), listener);
}

void FakeCore::msgcore_get_blacklist_status(const char* userId, BizAckListener* listener) {
    keep("blacklist_status|" + Text(userId), listener);
}

void FakeCore::msgcore_get_blacklist(BlacklistInfoListener* listener) {
    keep(std::string("blacklist"), listener);
}

void FakeCore::msgcore_set_conversation_notification_status(const char* targetId,
                                                            int32_t conversationType,
                                                            int32_t blocked,
                                                            BizAckListener* listener) {
    keep("set_block|" + Text(targetId) + "|" + N(conversationType) + "|" + N(blocked), listener);
}

// Goes through a listener, unlike msgcore_store_get_conversation_notification_status below, which
// answers at once from a preset field.
void FakeCore::msgcore_get_conversation_notification_status(const char* targetId,
                                                            int32_t conversationType,
                                                            BizAckListener* listener) {
    keep("get_block|" + Text(targetId) + "|" + N(conversationType), listener);
}

void FakeCore::msgcore_set_quiet_hours(const char* startTime, int32_t spanMinutes,
                                       PublishAckListener* listener) {
    keep("set_quiet|" + Text(startTime) + "|" + N(spanMinutes), listener);
}

void FakeCore::msgcore_remove_quiet_hours(PublishAckListener* listener) {
    keep(std::string("remove_quiet"), listener);
}

void FakeCore::msgcore_get_quiet_hours(PushSettingListener* listener) {
    keep(std::string("get_quiet"), listener);
}

void FakeCore::msgcore_sync_groups(const TargetEntry* groups, int32_t count,
                                   PublishAckListener* listener) {
    // Here the count comes before the entries and names are included, the reverse order of the
    // discussion calls: two groups give "sync_groups|2|g1=A,g2=B".
    keep("sync_groups|" + N(count) + "|" + Entries(groups, count, true), listener);
}

void FakeCore::msgcore_join_group(TargetEntry group, PublishAckListener* listener) {
    // The group arrives by value, so its address is that of the local parameter. That is enough
    // because Entries builds its string before this call ends; the pointer must not be kept.
    keep("join_group|" + Entries(&group, 1, true), listener);
}

void FakeCore::msgcore_quit_group(TargetEntry group, PublishAckListener* listener) {
    keep("quit_group|" + Entries(&group, 1, true), listener);
}

void FakeCore::msgcore_join_chat_room(const char* roomId, int32_t conversationType, int32_t count,
                                      PublishAckListener* listener) {
    keep("join_chat_room|" + Text(roomId) + "|" + N(conversationType) + "|" + N(count), listener);
}

void FakeCore::msgcore_quit_chat_room(const char* roomId, int32_t conversationType,
                                      PublishAckListener* listener) {
    keep("quit_chat_room|" + Text(roomId) + "|" + N(conversationType), listener);
}

void FakeCore::msgcore_subscribe_public_service(const char* accountId, int32_t conversationType,
                                                int32_t follow, PublishAckListener* listener) {
    keep("subscribe|" + Text(accountId) + "|" + N(conversationType) + "|" + N(follow), listener);
}

void FakeCore::msgcore_search_public_service(const char* key, int32_t kind, int32_t searchMode,
                                             AccountListener* listener) {
    keep("search|" + Text(key) + "|" + N(kind) + "|" + N(searchMode), listener);
}

void FakeCore::msgcore_set_user_data(const char* data, PublishAckListener* listener) {
    keep("set_user_data|" + Text(data), listener);
}

void FakeCore::msgcore_get_user_data(CreateDiscussionListener* listener) {
    // The listener type is the one used for creating a discussion, so the text is what tells the
    // two requests apart.
    keep(std::string("get_user_data"), listener);
}

int32_t FakeCore::msgcore_store_get_history_messages(const char* targetId, int32_t conversationType,
                                                     int64_t oldestMessageId, int32_t count,
                                                     std::vector<CMessageInfo>& messages,
                                                     int32_t& found) {
    log("history|" + Text(targetId) + "|" + N(conversationType) + "|" + N(oldestMessageId) + "|" +
        N(count));
    // The preset list replaces whatever the caller's vector held. The requested count and oldest
    // id do not filter it: three preset messages come back as three even when one was asked for.
    // The output is filled even if storeResult is 0, so a test can pair a failure code with data.
    messages = history;
    found = static_cast<int32_t>(messages.size());
    return storeResult;
}

int32_t FakeCore::msgcore_store_delete_messages(const int64_t* messageIds, int32_t count) {
    std::string ids;
    // The right-hand side is evaluated first, so the separator and number are joined before being
    // appended: ids 4 and 9 give "4,9". There is no null check here, unlike in Types, so a
    // positive count needs a valid array. A count of 0 records "delete|" with nothing after it.
    for (int32_t i = 0; i < count; ++i) ids += (i > 0 ? "," : "") + N(messageIds[i]);
    log("delete|" + ids);
    return storeResult;
}

int32_t FakeCore::msgcore_store_clear_messages(const char* targetId, int32_t conversationType) {
    log("clear|" + Text(targetId) + "|" + N(conversationType));
    return storeResult;
}

int32_t FakeCore::msgcore_store_set_message_extra(int64_t messageId, const char* text) {
    log("extra|" + N(messageId) + "|" + Text(text));
    return storeResult;
}

int32_t FakeCore::msgcore_store_set_received_status(int64_t messageId, int32_t status) {
    log("received_status|" + N(messageId) + "|" + N(status));
    return storeResult;
}

int32_t FakeCore::msgcore_store_set_sent_status(int64_t messageId, int32_t status) {
    log("sent_status|" + N(messageId) + "|" + N(status));
    return storeResult;
}

int32_t FakeCore::msgcore_store_set_message_content(int64_t messageId, const char* content) {
    log("content|" + N(messageId) + "|" + Text(content));
    return storeResult;
}

int64_t FakeCore::msgcore_store_get_client_message_id(int64_t messageId) {
    log("client_id|" + N(messageId));
    // The same preset value answers for any message id, and msgcore_store_set_client_message_id
    // does not change it.
    return clientMessageId;
}

int32_t FakeCore::msgcore_store_set_client_message_id(int64_t messageId, int64_t clientMsgId) {
    log("set_client_id|" + N(messageId) + "|" + N(clientMsgId));
    return storeResult;
}

int32_t FakeCore::msgcore_store_get_conversation_list(const int32_t* conversationTypes,
                                                      int32_t count,
                                                      std::vector<CConversationInfo>& found_list,
                                                      int32_t& found) {
    log("conversations|" + Types(conversationTypes, count));
    // The whole preset list is returned whatever types were asked for; a test that cares about the
    // filter checks the recorded types. As with history, the list and its size are set regardless
    // of storeResult.
    found_list = conversations;
    found = static_cast<int32_t>(found_list.size());
    return storeResult;
}

int32_t FakeCore::msgcore_store_get_conversation(const char* targetId, int32_t conversationType,
                                                 CConversationInfo& out) {
    log("conversation|" + Text(targetId) + "|" + N(conversationType));
    // Whether a conversation was preset decides the answer, and storeResult plays no part. On 0
    // the caller's record is left as it was, so it must not be read as a result.
    if (!conversation) return 0;
    out = *conversation;
    return 1;
}

int32_t FakeCore::msgcore_store_remove_conversation(const char* targetId,
                                                    int32_t conversationType) {
    log("remove_conversation|" + Text(targetId) + "|" + N(conversationType));
    return storeResult;
}

int32_t FakeCore::msgcore_store_clear_conversations(const int32_t* conversationTypes,
                                                    int32_t count) {
    log("clear_conversations|" + Types(conversationTypes, count));
    return storeResult;
}

int32_t FakeCore::msgcore_store_clear_unread_status(const char* targetId,
                                                    int32_t conversationType) {
    log("clear_unread|" + Text(targetId) + "|" + N(conversationType));
    // unreadCount is not reset, so a later unread query still returns the preset number until the
    // test changes it.
    return storeResult;
}

int32_t FakeCore::msgcore_store_set_conversation_top(const char* targetId, int32_t conversationType,
                                                     int32_t top) {
    log("top|" + Text(targetId) + "|" + N(conversationType) + "|" + N(top));
    return storeResult;
}

// The total, per-conversation and per-type queries all return the one unreadCount field. Only
// their recorded lines show which was asked, so a test cannot give them different answers at the
// same time.
int32_t FakeCore::msgcore_store_get_total_unread_count() {
    log("total_unread");
    return unreadCount;
}

int32_t FakeCore::msgcore_store_get_unread_count(const char* targetId, int32_t conversationType) {
    log("unread|" + Text(targetId) + "|" + N(conversationType));
    return unreadCount;
}

int32_t FakeCore::msgcore_store_get_unread_count_by_types(const int32_t* conversationTypes,
                                                          int32_t count) {
    log("unread_by_types|" + Types(conversationTypes, count));
    return unreadCount;
}

int32_t FakeCore::msgcore_store_get_draft(const char* targetId, int32_t conversationType,
                                          CDataBuffer& out) {
    log("get_draft|" + Text(targetId) + "|" + N(conversationType));
    // Tests whether a draft is set, not what it contains. Without one the call returns 0 and out
    // is not assigned.
    if (!draft) return 0;
    out.Assign(*draft);
    return 1;
}

int32_t FakeCore::msgcore_store_save_draft(const char* targetId, int32_t conversationType,
                                           const char* text) {
    log("save_draft|" + Text(targetId) + "|" + N(conversationType) + "|" + Text(text));
    // The text is only recorded; draft keeps its preset value, so msgcore_store_get_draft does not
    // return what was saved here.
    return storeResult;
}

int32_t FakeCore::msgcore_store_get_discussion(const char* discussionId, int32_t conversationType,
                                               CDiscussionInfo& out) {
    log("stored_discussion|" + Text(discussionId) + "|" + N(conversationType));
    // Follows the same contract as the stored conversation: 0 leaves out untouched, 1 means it was
    // overwritten. A rename or member removal through the store calls below does not alter
    // storedDiscussion.
    if (!storedDiscussion) return 0;
    out = *storedDiscussion;
    return 1;
}

int32_t FakeCore::msgcore_store_rename_discussion(const char* discussionId, const char* name) {
    log("store_rename|" + Text(discussionId) + "|" + Text(name));
    return storeResult;
}

int32_t FakeCore::msgcore_store_remove_discussion_members(const char* discussionId,
                                                          const char* memberId) {
    log("store_remove_member|" + Text(discussionId) + "|" + Text(memberId));
    return storeResult;
}

int32_t FakeCore::msgcore_store_get_conversation_notification_status(const char* targetId,
                                                                     int32_t conversationType,
                                                                     uint32_t& status) {
    log("stored_block|" + Text(targetId) + "|" + N(conversationType));
    // Tests for presence rather than value, so a stored status of 0 is still reported with a
    // return of 1. Callers must look at the return value before reading status.
    if (!storedNotificationStatus) return 0;
    status = *storedNotificationStatus;
    return 1;
}

int32_t FakeCore::msgcore_store_get_public_service(const char* accountId, int32_t conversationType,
                                                   CAccountInfo& account) {
    log("stored_account|" + Text(accountId) + "|" + N(conversationType));
    // As the engine: a query that matched no row still succeeds and leaves
    // the record as it was.
    if (storeResult == 0) return 0;
    // The return value is 1 with or without a preset account, so a caller can notice a missing row
    // only by checking whether its record changed. Any non-zero storeResult is reported as 1 here:
    // a preset 7 returns 1, whereas the list query below returns 7.
    if (storedAccount) account = *storedAccount;
    return 1;
}

int32_t FakeCore::msgcore_store_get_public_service_list(std::vector<CAccountInfo>& list,
                                                        int32_t& found) {
    log("accounts");
    // Replaces the caller's list and sets found to its size even when storeResult signals failure,
    // as the other list queries do.
    list = accounts;
    found = static_cast<int32_t>(list.size());
    return storeResult;
}
