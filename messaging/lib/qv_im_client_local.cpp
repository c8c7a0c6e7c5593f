// The signed-in user's local store: conversations, messages, drafts, counts
// and stored public-service accounts.
#include "messaging/lib/qv_im_client.h"

namespace {

// Upper bound on the types one request may name: a list of exactly 300 still passes, one of 301 is
// refused by typeList.
constexpr size_t kMaxConversationTypes = 300;

// The types as the engine takes them; none when the list is empty or too long.
std::optional<std::vector<int32_t>> typeList(const std::vector<uint32_t>& types) {
    // Callers turn this refusal into their own negative answer before touching the engine: no
    // list, a count of 0, or false.
    if (types.empty() || types.size() > kMaxConversationTypes) return std::nullopt;
    // Each value is converted to the signed type the engine takes; order and duplicates stay as
    // the caller gave them.
    return std::vector<int32_t>(types.begin(), types.end());
}

}  // namespace

std::optional<std::string> QVIMClient::convertDataBuffer(const CDataBuffer& buffer) {
    return buffer.Text();
}

// No value means the type list was refused. An empty vector means the list was accepted but the
// engine call failed or gave nothing usable, so callers should keep the two results apart.
std::optional<std::vector<QVConversationPtr>> QVIMClient::getConversationList(
    const std::vector<uint32_t>& conversationTypes) {
    auto types = typeList(conversationTypes);
    if (!types) return std::nullopt;
    std::vector<CConversationInfo> records;
    int32_t found = 0;
    std::vector<QVConversationPtr> conversations;
    if (core_.msgcore_store_get_conversation_list(
            types->data(), static_cast<int32_t>(types->size()), records, found)) {
        // Both bounds matter, since the vector's size and the reported count are separate numbers.
        // A negative count is raised to 0 first, because cast straight to size_t it would become
        // huge. With 5 records and found at 3 the loop handles 3; with found at -1 it handles
        // none.
        for (size_t i = 0; i < records.size() && i < static_cast<size_t>(std::max(found, 0)); ++i) {
            // A record that yields no conversation is skipped, so the result can be shorter than
            // found.
            if (auto conversation = QVConversation::conversationWithRecord(records[i])) {
                conversations.push_back(std::move(conversation));
            }
        }
    }
    return conversations;
}

// Null covers three cases the caller cannot tell apart: an empty id, an engine call that returned
// zero, and a record that gives no conversation.
QVConversationPtr QVIMClient::getConversation(uint32_t conversationType,
                                              const std::string& targetId) {
    if (targetId.empty()) return nullptr;
    CConversationInfo record;
    if (!core_.msgcore_store_get_conversation(targetId.c_str(), typeOf(conversationType), record)) {
        return nullptr;
    }
    return QVConversation::conversationWithRecord(record);
}

bool QVIMClient::removeConversation(uint32_t conversationType, const std::string& targetId) {
    if (targetId.empty()) return false;
    return core_.msgcore_store_remove_conversation(targetId.c_str(), typeOf(conversationType)) != 0;
}

bool QVIMClient::setConversationToTop(uint32_t conversationType, const std::string& targetId,
                                      bool isTop) {
    if (targetId.empty()) return false;
    return core_.msgcore_store_set_conversation_top(targetId.c_str(), typeOf(conversationType),
                                                    isTop ? 1 : 0) != 0;
}

int32_t QVIMClient::getTotalUnreadCount() {
    return core_.msgcore_store_get_total_unread_count();
}

// An empty id answers 0, the same number as a conversation with nothing unread.
int32_t QVIMClient::getUnreadCount(uint32_t conversationType, const std::string& targetId) {
    if (targetId.empty()) return 0;
    return core_.msgcore_store_get_unread_count(targetId.c_str(), typeOf(conversationType));
}

// The whole list goes to the engine in one call instead of adding up single conversations; a list
// refused by typeList counts as 0.
int32_t QVIMClient::getUnreadCount(const std::vector<uint32_t>& conversationTypes) {
    auto types = typeList(conversationTypes);
    if (!types) return 0;
    return core_.msgcore_store_get_unread_count_by_types(types->data(),
                                                         static_cast<int32_t>(types->size()));
}

// Reads through getHistoryMessages with -1 as the oldest id, the lowest value its check lets
// through, so both share one way of reading and filtering records.
std::optional<std::vector<QVMessagePtr>> QVIMClient::getLatestMessages(uint32_t conversationType,
                                                                       const std::string& targetId,
                                                                       int32_t count) {
    if (targetId.empty() || count <= 0) return std::nullopt;
    return getHistoryMessages(conversationType, targetId, -1, count);
}

std::optional<std::vector<QVMessagePtr>> QVIMClient::getHistoryMessages(uint32_t conversationType,
                                                                        const std::string& targetId,
                                                                        int64_t oldestMessageId,
                                                                        int32_t count) {
    // The lower bound is -1 and not 0 because getLatestMessages passes -1. Ids from -2 down, which
    // the send code gives to messages without a row, are refused here.
    if (targetId.empty() || oldestMessageId < -1 || count < 1) return std::nullopt;
    std::vector<CMessageInfo> records;
    int32_t found = 0;
    std::vector<QVMessagePtr> messages;
    // When the engine call fails the vector stays empty and is still returned; no value is kept
    // for refused arguments.
    if (core_.msgcore_store_get_history_messages(targetId.c_str(), typeOf(conversationType),
                                                 oldestMessageId, count, records, found)) {
        for (size_t i = 0; i < records.size() && i < static_cast<size_t>(std::max(found, 0)); ++i) {
            // A stored message without a body is left out.
            auto message =
                QVMessage::messageWithRecord(records[i], QVMessage::RecordUse::LocalHistory);
            // Skipped records are not replaced by older ones, so a page shorter than count does
            // not prove that the history has ended.
            if (message) messages.push_back(std::move(message));
        }
    }
    return messages;
}

bool QVIMClient::deleteMessages(const std::vector<int64_t>& messageIds) {
    if (messageIds.empty()) return false;
    const bool deleted = core_.msgcore_store_delete_messages(
                             messageIds.data(), static_cast<int32_t>(messageIds.size())) != 0;
    // The watch delegate is told whatever the engine answered; the return value alone carries the
    // outcome. The lambda refers to the caller's vector, so it is usable only while this call
    // runs.
    tellWatchKit([&](QVWatchKitStatusDelegate& d) { d.notifyWatchKitDeleteMessages(messageIds); });
    return deleted;
}

// Two audiences hear of a clearing under different conditions: notification observers only after
// the engine reports success, the watch delegate after every accepted call. quitChatRoom also
// comes through here, so its clearing reaches both in the same way.
bool QVIMClient::clearMessages(uint32_t conversationType, const std::string& targetId) {
    if (targetId.empty()) return false;
    const bool cleared =
        core_.msgcore_store_clear_messages(targetId.c_str(), typeOf(conversationType)) != 0;
    if (cleared) {
        pf::Notification notification;
        notification.name = kQVClearConversationMessagesNotification;
        notification.userInfo = {{"conversationType", conversationType}, {"targetId", targetId}};
        pf::NotificationCenter::defaultCenter().post(notification);
    }
    tellWatchKit([&](QVWatchKitStatusDelegate& d) {
        d.notifyWatchKitClearMessages(conversationType, targetId);
    });
    return cleared;
}

// Unlike clearMessages this posts no notification; the watch delegate is the one told, on success
// and on failure alike.
bool QVIMClient::clearMessagesUnreadStatus(uint32_t conversationType, const std::string& targetId) {
    if (targetId.empty()) return false;
    const bool cleared =
        core_.msgcore_store_clear_unread_status(targetId.c_str(), typeOf(conversationType)) != 0;
    tellWatchKit([&](QVWatchKitStatusDelegate& d) {
        d.notifyWatchKitClearUnReadStatus(conversationType, targetId);
    });
    return cleared;
}

bool QVIMClient::clearConversations(const std::vector<uint32_t>& conversationTypes) {
    auto types = typeList(conversationTypes);
    if (!types) return false;
    const bool cleared = core_.msgcore_store_clear_conversations(
                             types->data(), static_cast<int32_t>(types->size())) != 0;
    tellWatchKit([&](QVWatchKitStatusDelegate& d) {
        // The delegate gets the caller's own unsigned list, not the converted copy made for the
        // engine.
        d.notifyWatchKitClearConversations(conversationTypes);
    });
    return cleared;
}

// An absent value and an empty one are both refused, so an extra cannot be blanked through this
// method. Ids of 0 and below are refused too: they belong to messages that have no row.
bool QVIMClient::setMessageExtra(int64_t messageId, const std::optional<std::string>& value) {
    if (messageId <= 0 || !value || value->empty()) return false;
    return core_.msgcore_store_set_message_extra(messageId, value->c_str()) != 0;
}

// The status value is handed on unchecked; just the id is tested, since a message without a row
// has nothing to update.
bool QVIMClient::setMessageReceivedStatus(int64_t messageId, uint32_t receivedStatus) {
    if (messageId <= 0) return false;
    return core_.msgcore_store_set_received_status(messageId,
                                                   static_cast<int32_t>(receivedStatus)) != 0;
}

bool QVIMClient::setMessageSentStatus(int64_t messageId, uint32_t sentStatus) {
    if (messageId <= 0) return false;
    return core_.msgcore_store_set_sent_status(messageId, static_cast<int32_t>(sentStatus)) != 0;
}

std::optional<std::string> QVIMClient::getTextMessageDraft(uint32_t conversationType,
                                                           const std::string& targetId) {
    if (targetId.empty()) return std::nullopt;
    CDataBuffer draft;
    if (!core_.msgcore_store_get_draft(targetId.c_str(), typeOf(conversationType), draft)) {
        return std::nullopt;
    }
    return draft.Text();
}

// An absent content is saved as empty text, which makes it equal to clearTextMessageDraft. The
// temporary string from value_or lives until the call returns, so the pointer taken from it stays
// valid for the engine.
bool QVIMClient::saveTextMessageDraft(uint32_t conversationType, const std::string& targetId,
                                      const std::optional<std::string>& content) {
    if (targetId.empty()) return false;
    return core_.msgcore_store_save_draft(targetId.c_str(), typeOf(conversationType),
                                          content.value_or("").c_str()) != 0;
}

// Clearing is saving an empty draft, so the empty-id check and the result are those of
// saveTextMessageDraft.
bool QVIMClient::clearTextMessageDraft(uint32_t conversationType, const std::string& targetId) {
    return saveTextMessageDraft(conversationType, targetId, std::string());
}

std::shared_ptr<QVPublicServiceProfile> QVIMClient::getPublicServiceProfile(
    uint32_t conversationType, const std::string& publicServiceId) {
    CAccountInfo record;
    if (!core_.msgcore_store_get_public_service(publicServiceId.c_str(), typeOf(conversationType),
                                                record)) {
        return nullptr;
    }
    // The engine also succeeds when no row matched and leaves the fresh
    // record empty: that account is not stored.
    if (!record.publicServiceId.Text()) return nullptr;
    return QVPublicServiceProfileWithRecord(record);
}

// Answers from the local store before returning, despite the blocks. It differs from the overload
// above by argument order: id first, then type. A missing profile gives error code 0, and a found
// profile with no success block calls nothing.
void QVIMClient::getPublicServiceProfile(const std::string& publicServiceId,
                                         uint32_t conversationType, ProfileBlock onSuccess,
                                         QVErrorBlock onError) {
    auto profile = getPublicServiceProfile(conversationType, publicServiceId);
    if (profile) {
        if (onSuccess) onSuccess(profile);
    } else if (onError) {
        onError(0);
    }
}

// Here an engine failure gives no value and an empty vector means no accounts were listed, unlike
// getConversationList, which returns an empty vector in both cases.
std::optional<std::vector<std::shared_ptr<QVPublicServiceProfile>>>
QVIMClient::getPublicServiceList() {
    std::vector<CAccountInfo> records;
    int32_t found = 0;
    if (!core_.msgcore_store_get_public_service_list(records, found)) return std::nullopt;
    std::vector<std::shared_ptr<QVPublicServiceProfile>> profiles;
    for (size_t i = 0; i < records.size() && i < static_cast<size_t>(std::max(found, 0)); ++i) {
        profiles.push_back(QVPublicServiceProfileWithRecord(records[i]));
    }
    return profiles;
}
