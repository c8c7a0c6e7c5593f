#include <algorithm>
#include <map>
#include <utility>

#include "messaging/core/base/utils.h"
#include "messaging/core/store/store_internal.h"

using namespace store_queries;
using store_detail::IsUserType;
using store_detail::kGroupListTargetId;
using store_detail::TypesJson;

namespace {

// What a conversation record is built from.
struct Entry {
    std::string targetId;
    std::string title;
    std::string draft;
    int32_t type = 0;
    int32_t isTop = 0;
    int64_t lastTime = 0;

    int64_t messageId = -1;
    std::string objectName;
    std::string senderId;
    std::string content;
    int32_t direction = 0;
    int32_t readStatus = 0;
    int32_t sendStatus = 0;
    int64_t unreadCount = 0;
    int64_t receivedTime = 0;
    int64_t sentTime = 0;

    ConversationOrderKey OrderKey() const { return {isTop, messageId, sentTime, lastTime}; }
};

void ReadConversationRow(const CStatement& row, Entry& entry) {
    entry.targetId = row.ColumnText(0);
    entry.title = row.ColumnText(1);
    entry.draft = row.ColumnText(2);
    entry.type = row.ColumnInt(3);
    entry.isTop = row.ColumnInt(4);
    entry.lastTime = row.ColumnInt64(5);
}

// Columns of MessageById.
void ReadLatestMessage(const CStatement& row, Entry& entry) {
    entry.objectName = row.ColumnText(0);
    entry.senderId = row.ColumnText(1);
    entry.direction = row.ColumnInt(2);
    entry.readStatus = row.ColumnInt(3);
    entry.sendStatus = row.ColumnInt(4);
    entry.receivedTime = row.ColumnInt64(5);
    entry.sentTime = row.ColumnInt64(6);
    entry.content = row.ColumnText(7);
}

void BuildRecord(const Entry& entry, CConversationInfo& info) {
    info.targetId.Assign(entry.targetId);
    info.conversationTitle.Assign(entry.title);
    info.draft.Assign(entry.draft);
    info.conversationType = entry.type;
    info.isTop = entry.isTop;
    info.unreadMessageCount = static_cast<uint32_t>(entry.unreadCount);
    CMessageInfo& latest = info.latestMessage;
    latest.targetId.Assign(entry.targetId);
    latest.senderUserId.Assign(entry.senderId);
    latest.objectName.Assign(entry.objectName);
    latest.content.Assign(CutAfterLastBrace(entry.content));
    latest.conversationType = entry.type;
    latest.messageId = entry.messageId;
    latest.messageDirection = entry.direction != 0 ? 1 : 0;
    latest.receivedStatus = entry.readStatus;
    latest.sentStatus = entry.sendStatus;
    latest.sentTime = entry.messageId == -1 ? entry.lastTime : entry.sentTime;
    latest.receivedTime = entry.receivedTime;
}

}  // namespace

bool CMessageStore::GetConversationList(std::span<const int32_t> types,
                                        std::vector<CConversationInfo>& conversations) {
    conversations.clear();
    if (types.empty()) return false;
    const std::string typesJson = TypesJson(types);
    // One hold across every statement: the list never mixes the state before
    // and after a concurrent insert.
    Span span(*this);
    if (db_ == nullptr) return false;
    // A few statements per conversation: inside one read transaction rather
    // than each taking and dropping the file's locks on its own.
    Transaction reading = BeginReadTransaction();

    std::map<std::pair<std::string, int32_t>, Entry> entries;
    {
        CStatement rows(Prepared(ConversationRows));
        rows.BindInt64(1, NowMillis()).BindText(2, typesJson);
        while (rows.Next()) {
            Entry entry;
            ReadConversationRow(rows, entry);
            entries.emplace(std::make_pair(entry.targetId, entry.type), std::move(entry));
        }
        if (!rows.Done()) return false;
    }
    for (auto& [key, entry] : entries) {
        // Per conversation: the message with the greatest id and the number
        // still counted, each one index lookup.
        CStatement last(Prepared(LastIdOf));
        last.BindText(1, entry.targetId).BindInt(2, entry.type);
        if (!last.Next()) return false;
        if (!last.ColumnIsNull(0)) entry.messageId = last.ColumnInt64(0);
        CStatement unread(Prepared(UnreadOne));
        unread.BindText(1, entry.targetId).BindInt(2, entry.type);
        if (!unread.Next()) return false;
        entry.unreadCount = unread.ColumnInt64(0);
    }
    entries.erase({kGroupListTargetId, 3});

    std::vector<Entry*> ordered;
    ordered.reserve(entries.size());
    for (auto& [key, entry] : entries) {
        if (entry.messageId != -1) {
            CStatement latest(Prepared(MessageById));
            latest.BindInt64(1, entry.messageId);
            if (latest.Next()) ReadLatestMessage(latest, entry);
        }
        ordered.push_back(&entry);
    }
    reading.Commit();
    std::stable_sort(ordered.begin(), ordered.end(), [](const Entry* a, const Entry* b) {
        return ConversationOrder(a->OrderKey(), b->OrderKey());
    });

    conversations.resize(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i) BuildRecord(*ordered[i], conversations[i]);
    return !conversations.empty();
}

bool CMessageStore::GetConversation(const StoreText& targetId, int32_t type,
                                    CConversationInfo& conversation) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Entry entry;
    {
        CStatement row(Prepared(ConversationRow));
        row.BindInt64(1, NowMillis()).BindText(2, targetId).BindInt(3, type);
        if (!row.Next()) return false;
        ReadConversationRow(row, entry);
    }
    {
        // Here the latest message is the one sent last (ties: the later id).
        CStatement latest(Prepared(LatestOfConversation));
        latest.BindText(1, targetId).BindInt(2, type);
        if (latest.Next()) {
            entry.objectName = latest.ColumnText(0);
            entry.senderId = latest.ColumnText(1);
            entry.messageId = latest.ColumnInt64(2);
            entry.direction = latest.ColumnInt(3);
            entry.readStatus = latest.ColumnInt(4);
            entry.sendStatus = latest.ColumnInt(5);
            entry.receivedTime = latest.ColumnInt64(6);
            entry.sentTime = latest.ColumnInt64(7);
            entry.content = latest.ColumnText(8);
        } else if (!latest.Done()) {
            return false;
        }
    }
    entry.unreadCount = GetUnreadCount(targetId, type);
    conversation = CConversationInfo();
    BuildRecord(entry, conversation);
    return true;
}

bool CMessageStore::RemoveConversation(const StoreText& targetId, int32_t type, bool /*lock*/) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    bool ran = false;
    {
        CStatement remove(Prepared(DeleteConversation));
        remove.BindText(1, targetId).BindInt(2, type);
        ran = remove.Run();
    }
    {
        // The messages stay; those still unread stop counting.
        CStatement read(Prepared(MarkConversationRead));
        read.BindText(1, targetId).BindInt(2, type);
        ran = read.Run() && ran;
    }
    return transaction.Commit() && ran;
}

bool CMessageStore::ClearUnreadStatus(const StoreText& targetId, int32_t type) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    {
        // Statuses above 1 are the library's own; they are kept, only uncounted.
        CStatement beyond(Prepared(UncountBeyondRead));
        beyond.BindText(1, targetId).BindInt(2, type);
        beyond.Run();
    }
    bool ran = false;
    {
        CStatement read(Prepared(MarkConversationRead));
        read.BindText(1, targetId).BindInt(2, type);
        ran = read.Run();
    }
    return transaction.Commit() && ran;
}

bool CMessageStore::SetConversationTop(const StoreText& targetId, int32_t type, bool top) {
    Span span(*this);
    if (top) {
        const int64_t now = NowMillis();
        CStatement statement(Prepared(Pin));
        statement.BindInt64(1, now).BindInt64(2, now).BindText(3, targetId).BindInt(4, type);
        return statement.Run();
    }
    CStatement statement(Prepared(Unpin));
    statement.BindText(1, targetId).BindInt(2, type);
    return statement.Run();
}

int32_t CMessageStore::GetTotalUnreadCount() {
    Span span(*this);
    CStatement statement(Prepared(TotalUnread));
    return statement.Next() ? statement.ColumnInt(0) : 0;
}

int32_t CMessageStore::GetUnreadCount(const StoreText& targetId, int32_t type) {
    Span span(*this);
    CStatement statement(Prepared(UnreadOne));
    statement.BindText(1, targetId).BindInt(2, type);
    return statement.Next() ? statement.ColumnInt(0) : 0;
}

int32_t CMessageStore::GetUnreadCountByTypes(std::span<const int32_t> types) {
    if (types.empty()) return 0;
    const std::string typesJson = TypesJson(types);
    Span span(*this);
    CStatement statement(Prepared(UnreadByTypes));
    statement.BindText(1, typesJson);
    return statement.Next() ? statement.ColumnInt(0) : 0;
}

bool CMessageStore::GetDraft(const StoreText& targetId, int32_t type, CDataBuffer& draft) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::GetDraft));
    statement.BindText(1, targetId).BindInt(2, type);
    if (!statement.Next()) return false;
    draft.Assign(statement.ColumnView(0));
    return true;
}

bool CMessageStore::SaveDraft(const StoreText& targetId, int32_t type, const StoreText& draft) {
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    if (draft.IsMissing()) {
        // A row held for a draft alone goes with it, so an opened chat left
        // empty does not stay in the list.
        CStatement drop(Prepared(DropDraftHolder));
        drop.BindText(1, targetId).BindInt(2, type);
        if (!drop.Run()) return false;
    }
    {
        CStatement statement(Prepared(store_queries::SaveDraft));
        statement.BindText(1, draft).BindText(2, targetId).BindInt(3, type);
        if (!statement.Run()) return false;
    }
    // A chat without messages has no row yet: the draft makes one rather
    // than being lost.
    if (sqlite3_changes(db_) == 0 && !draft.IsMissing()) {
        CStatement add(Prepared(AddDraftHolder));
        add.BindText(1, draft).BindText(2, targetId).BindInt(3, type).BindInt64(4, NowMillis());
        if (!add.Run()) return false;
    }
    return transaction.Commit();
}

bool CMessageStore::ClearConversations(std::span<const int32_t> types, bool /*lock*/) {
    if (types.empty()) return false;
    const std::string typesJson = TypesJson(types);
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    {
        CStatement conversations(Prepared(DeleteConversationsOfTypes));
        conversations.BindText(1, typesJson);
        if (!conversations.Run()) return false;
    }
    {
        CStatement messages(Prepared(DeleteMessagesOfTypes));
        messages.BindText(1, typesJson);
        if (!messages.Run()) return false;
    }
    return transaction.Commit();
}

bool CMessageStore::SetConversationRejectCode(const StoreText& targetId, int32_t type, int32_t code,
                                              bool /*lock*/) {
    Span span(*this);
    if (!ConversationExists(targetId, type)) return false;
    CStatement statement(Prepared(SetRejectCode));
    statement.BindInt(1, code).BindText(2, targetId).BindInt(3, type);
    return statement.Run();
}

bool CMessageStore::GetConversationNotificationStatus(const StoreText& targetId, int32_t type,
                                                      int32_t& status) {
    Span span(*this);
    const bool user = IsUserType(type);
    if (user ? !UserExists(targetId, type) : !GroupExists(targetId, type)) return false;
    CStatement statement(Prepared(user ? UserBlockPush : GroupBlockPush));
    statement.BindInt(1, type).BindText(2, targetId);
    while (statement.Next()) {
        const int32_t value = statement.ColumnInt(0);
        status = value == 1 ? 0 : value;
    }
    return statement.Done();
}

bool CMessageStore::SetConversationNotificationStatus(const StoreText& targetId, int32_t type,
                                                      int32_t value) {
    Span span(*this);
    Query query;
    if (IsUserType(type)) {
        query = UserExists(targetId, type) ? SetUserBlockPush : AddUserBlockPush;
    } else {
        query = GroupExists(targetId, type) ? SetGroupBlockPush : AddGroupBlockPush;
    }
    CStatement statement(Prepared(query));
    statement.BindInt(1, value).BindText(2, targetId).BindInt(3, type);
    return statement.Run();
}

bool CMessageStore::GetSyncTime(int64_t& syncTime) {
    Span span(*this);
    if (db_ == nullptr) {
        syncTime = 0;
        return true;
    }
    CStatement statement(Prepared(store_queries::GetSyncTime));
    statement.BindText(1, userId_);
    if (!statement.Next()) return false;
    syncTime = statement.ColumnInt64(0);
    return true;
}

bool CMessageStore::SetSyncTime(int64_t syncTime) {
    // The read and the write share one hold, so the stored time never goes
    // back when writers race.
    Span span(*this);
    if (db_ == nullptr) return false;
    int64_t stored = 0;
    if (!GetSyncTime(stored)) stored = 0;
    if (stored >= syncTime) return false;
    CStatement statement(Prepared(store_queries::SetSyncTime));
    statement.BindText(1, userId_).BindInt64(2, syncTime);
    return statement.Run();
}

bool CMessageStore::SaveSession(const StoreText& sessionId) {
    Span span(*this);
    const int64_t now = NowMillis();
    CStatement statement(Prepared(store_queries::SaveSession));
    statement.BindText(1, userId_).BindInt(2, 1).BindText(3, sessionId).BindInt64(4, now);
    return statement.Run();
}
