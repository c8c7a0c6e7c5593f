#include "messaging/core/store/message_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "messaging/core/base/utils.h"
#include "messaging/core/store/schema.h"
#include "messaging/core/store/store_internal.h"
#include "platform/foundation/log.h"

using namespace store_queries;
using store_detail::kGroupListTargetId;
using store_detail::kGroupListTitle;

namespace {

// Five years after 1970: a server-corrected clock earlier than this is wrong.
constexpr int64_t kSaneServerTime = 157680000000LL;
// The store has always kept the path in a 255-byte buffer.
constexpr size_t kMaxPathLength = 254;

void Fill(CDataBuffer& buffer, const StoreText& text) {
    if (!text.IsNull()) buffer.Assign(text.View());
}

// Enough for any burst; past it the remembered rows start over.
constexpr size_t kMostRecentRows = 4096;

std::string ConversationKey(const StoreText& targetId, int32_t type) {
    std::string key(targetId.View());
    key += '\0';
    key += std::to_string(type);
    return key;
}

std::string RecentKey(const StoreText& targetId, int32_t type, int64_t sentTime) {
    std::string key = ConversationKey(targetId, type);
    key += '\0';
    key += std::to_string(sentTime);
    return key;
}

// What tells rows of one conversation and time apart; equal for duplicates.
size_t Fingerprint(int32_t direction, const StoreText& senderId, const StoreText& content) {
    std::hash<std::string_view> text;
    return CombineHashes({std::hash<int64_t>{}(direction * 4 + (senderId.IsNull() ? 2 : 0) +
                                               (content.IsNull() ? 1 : 0)),
                          text(senderId.View()), text(content.View())});
}

}  // namespace

CMessageStore* CMessageStore::GetInstance() {
    // Never destroyed: the engine's threads use it until the process ends.
    static auto* instance = new CMessageStore;
    return instance;
}

CMessageStore::CMessageStore() : prepared_(kCount, nullptr), reported_(kCount, false) {}

CMessageStore::~CMessageStore() {
    Span span(*this);
    CloseHandle();
}

sqlite3_stmt* CMessageStore::Prepared(int query) {
    if (db_ == nullptr) return nullptr;
    sqlite3_stmt*& slot = prepared_[query];
    if (slot == nullptr) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, Text(static_cast<Query>(query)), -1, SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK) {
            // Not kept: the table may appear later (a file being made). Told
            // once per open file, as a file of an old schema fails every time.
            if (!reported_[query]) {
                reported_[query] = true;
                pf::log("message store: cannot prepare %s: %s", Name(static_cast<Query>(query)),
                        sqlite3_errmsg(db_));
            }
            sqlite3_finalize(statement);
            return nullptr;
        }
        slot = statement;
    }
    return slot;
}

Transaction CMessageStore::BeginTransaction() {
    return Transaction(db_, {Prepared(Begin), Prepared(Commit), Prepared(Rollback)});
}

Transaction CMessageStore::BeginReadTransaction() {
    return Transaction(db_, {Prepared(BeginRead), Prepared(Commit), Prepared(Rollback), "BEGIN"});
}

void CMessageStore::FinalizeAll() {
    for (sqlite3_stmt*& statement : prepared_) {
        if (statement) sqlite3_finalize(statement);
        statement = nullptr;
    }
    reported_.assign(reported_.size(), false);
}

bool CMessageStore::CloseHandle() {
    if (db_ == nullptr) return true;
    if (pendingOpen_) CommitPendingHeld();
    FinalizeAll();
    ForgetAllRecent();
    recentColumns_[0] = recentColumns_[1] = recentColumns_[2] = -1;
    if (sqlite3_close(db_) != SQLITE_OK) return false;
    db_ = nullptr;
    path_.clear();
    userId_.clear();
    return true;
}

int CMessageStore::Open(const std::string& appFolder, const std::string& userId) {
    Span span(*this);
    if (db_ && userId == userId_) return 1;
    // Whatever happens below, no operation may run on the previous user's
    // file under the new user's id: close it first, as the open would.
    if (!CloseHandle()) return 0;
    if (userId.empty()) return 0;
    std::string path = appFolder + "/" + userId + "/storage";
    if (path.size() > kMaxPathLength) return 0;

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_busy_timeout(db, store_schema::kBusyTimeoutMs);
    // Also the first read of the file: one that is not a database fails here
    // rather than on every later operation. With a write-ahead log a commit
    // survives the process being killed right after it returns.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // Reads straight from the mapped file: a conversation's messages lie
    // scattered over the whole table, and a small page cache would reread them.
    sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    // The log is folded back into the file (with a sync) every 4000 pages
    // rather than every 1000: a commit stays as durable, and per-message
    // commits spend a quarter of the syncs.
    sqlite3_exec(db, "PRAGMA wal_autocheckpoint=4000", nullptr, nullptr, nullptr);
    db_ = db;
    path_ = path;
    userId_ = userId;
    ForgetAllRecent();
    sqlite3_preupdate_hook(db_, &CMessageStore::OnRowChanging, this);
    sqlite3_rollback_hook(db_, &CMessageStore::OnRolledBack, this);
    sqlite3_commit_hook(db_, &CMessageStore::OnCommitted, this);
    versionChecked_ = false;

    if (GetVersion().empty()) CreateNewestSchema();
    // Lookups that would otherwise read every message of a conversation or of
    // the file. Indexes only: a file without them (older, or made elsewhere)
    // reads the same, and one that cannot take them yet simply goes without.
    Execute(
        "CREATE INDEX IF NOT EXISTS message_conversation ON QVT_MESSAGE (target_id, category_id);"
        "CREATE INDEX IF NOT EXISTS message_unread ON QVT_MESSAGE (target_id, category_id) "
        "WHERE extra_column1 = 0 OR read_status = 0;"
        // The unread counts read this one alone, never the table.
        "CREATE INDEX IF NOT EXISTS message_counted ON QVT_MESSAGE "
        "(target_id, category_id, extra_column1) "
        "WHERE extra_column1 = 0");
    FindRecentColumns();
    MarkRowsLeftByEarlierPrograms();
    // Rows left sending stay so: their sends may have arrived, and go again
    // with their ids once connected (the core client's part).
    return 1;
}

void CMessageStore::MarkRowsLeftByEarlierPrograms() {
    // Version 1 of the file's own number: rows keep send marks.
    constexpr int kMarksKept = 1;
    {
        CStatement version(Prepared(UserVersion));
        if (!version.Next() || version.ColumnInt(0) >= kMarksKept) return;
    }
    // An earlier program sent its rows left sending as they were stored, and
    // stored an image by its local file: what they name is looked at before
    // they go. Rows it only inserted cannot be told from them.
    Transaction transaction = BeginTransaction();
    if (!Execute("UPDATE QVT_MESSAGE SET extra_column3 = 2 WHERE send_status = 10 AND "
                 "message_direction = 0 AND IFNULL(extra_column3,0) = 0;"
                 "PRAGMA user_version = 1")) {
        return;
    }
    transaction.Commit();
}

bool CMessageStore::CreateNewestSchema() {
    Transaction transaction = BeginTransaction();
    // Tables that exist already stay as they are; their creates fail.
    for (const auto& [key, create] :
         store_schema::CreateStatements(store_schema::kCurrentVersion, true)) {
        if (!create.empty()) Execute(create.c_str(), true);
    }
    Execute(store_schema::VersionRowStatement(store_schema::kCurrentVersion).c_str(), true);
    return transaction.Commit();
}

bool CMessageStore::IsOpen() {
    Span span(*this, true);
    return db_ != nullptr;
}

std::string CMessageStore::UserId() {
    Span span(*this, true);
    return userId_;
}

std::string CMessageStore::path() {
    Span span(*this, true);
    return path_;
}

bool CMessageStore::Execute(const char* sql, bool /*lock*/) {
    Span span(*this);
    if (db_ == nullptr || sql == nullptr) return false;
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    // Fixed SQL may empty a table without telling each row.
    ForgetAllRecent();
    return rc == SQLITE_OK;
}

bool CMessageStore::TableExists(const std::string& name) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::TableExists));
    statement.BindText(1, name);
    return statement.Next();
}

std::string CMessageStore::GetVersion() {
    Span span(*this);
    if (db_ == nullptr || !TableExists("QVT_VERSION")) return {};
    CStatement statement(Prepared(Version));
    return statement.Next() ? statement.ColumnText(0) : std::string();
}

void CMessageStore::ResetSendingMessages() {
    Span span(*this);
    CStatement statement(Prepared(ResetSending));
    statement.Run();
}

// --- Batches ----------------------------------------------------------------

struct CStoreBatch::Hold {
    explicit Hold(CMessageStore& store) : span(store), transaction(store.BeginTransaction()) {}
    CMessageStore::Span span;
    Transaction transaction;
};

CStoreBatch::CStoreBatch(CMessageStore* store) {
    if (store != nullptr) hold_ = std::make_unique<Hold>(*store);
}

CStoreBatch::~CStoreBatch() = default;

bool CStoreBatch::Commit() {
    return hold_ == nullptr || hold_->transaction.Commit();
}

// ---- Messages to be sent, committed together

int64_t CMessageStore::InsertPendingMessage(const StoreText& targetId, int32_t type,
                                            const StoreText& objectName, const StoreText& senderId,
                                            const StoreText& content, const StoreText& pushText,
                                            const StoreText& pushData, int32_t sendStatus,
                                            int64_t clockOffset, bool* conversationCreated,
                                            int64_t clientMsgId, SendMark sendMark,
                                            const PlaceForId& place) {
    // So many in one transaction are enough to spare the commits; more would
    // only grow the log.
    constexpr size_t kMostPending = 1000;
    Span span(*this, true);
    bool joins = span.taken() && db_ != nullptr;
    if (joins && !pendingOpen_) {
        // Without a transaction of its own it is stored and committed alone.
        joins = sqlite3_get_autocommit(db_) && CStatement(Prepared(Begin)).Run();
        pendingOpen_ = joins;
    }
    const int64_t id = InsertMessage(targetId, type, objectName, senderId, content, pushText,
                                     pushData, 0, 1, sendStatus, 0, 0, clockOffset,
                                     conversationCreated, clientMsgId, sendMark, place);
    if (!joins) return id;
    if (sqlite3_get_autocommit(db_)) {
        // A failure ended the whole transaction: what it held is lost.
        pendingOpen_ = false;
        if (pendingCount_ > 0) lostAny_ = true;
        pendingCount_ = 0;
        return id > 0 ? kInsertFailed : id;
    }
    if (id > 0) ++pendingCount_;
    if (pendingCount_ >= kMostPending) CommitPendingHeld();
    return id;
}

bool CMessageStore::CommitPending() {
    Span span(*this, true);
    return CommitPendingHeld();
}

bool CMessageStore::CommitPendingHeld() {
    if (!pendingOpen_) return true;
    pendingOpen_ = false;
    bool committed = db_ != nullptr && CStatement(Prepared(Commit)).Run();
    if (!committed) {
        if (db_ != nullptr && !sqlite3_get_autocommit(db_)) CStatement(Prepared(Rollback)).Run();
        if (pendingCount_ > 0) lostAny_ = true;
    }
    pendingCount_ = 0;
    return committed;
}

bool CMessageStore::LostPending(int64_t messageId, const StoreText& content) {
    if (!lostAny_) return false;
    Span span(*this, true);
    CStatement statement(Prepared(MessageById));
    statement.BindInt64(1, messageId);
    return !statement.Next() || statement.ColumnView(7) != content.View();
}

// --- Messages ---------------------------------------------------------------

int64_t CMessageStore::InsertMessage(const StoreText& targetId, int32_t type,
                                     const StoreText& objectName, const StoreText& senderId,
                                     const StoreText& content, const StoreText& pushText,
                                     const StoreText& pushData, int32_t direction,
                                     int32_t countedRead, int32_t sendStatus, int64_t receivedTime,
                                     int64_t sentTime, int64_t clockOffset,
                                     bool* conversationCreated, int64_t clientMsgId,
                                     SendMark sendMark, const PlaceForId& place) {
    const int64_t localNow = NowMillis();
    const int64_t serverNow = localNow - clockOffset;
    const int64_t now = serverNow >= kSaneServerTime ? serverNow : localNow;
    if (sentTime == 0) sentTime = now;
    if (receivedTime == 0) receivedTime = now;

    // The duplicate test and the insert share one hold of the lock, so two
    // deliveries of one message cannot both pass the test.
    Span span(*this);
    if (db_ == nullptr) return kInsertFailed;
    StoreText sender = senderId;
    if (direction == 0) {
        sender = StoreText(userId_);
        countedRead = 1;
    }
    if (type == 4) countedRead = 1;
    // A message of the user's own that is still to be sent is known by its
    // id from here on, whatever its content.
    const bool ownToSend = direction == 0 && sendStatus != 30;
    if (ownToSend && clientMsgId == 0) clientMsgId = NewClientMessageId();

    Transaction transaction = BeginTransaction();
    bool known = false;
    // What the user sends from here is a new message, however alike it reads:
    // only deliveries can repeat.
    if (!ownToSend && IsDuplicate(direction, content, sentTime, sender, targetId, type, &known)) {
        return -1;
    }
    {
        CStatement insert(Prepared(store_queries::InsertMessage));
        // Every message passes here: its texts are not copied for the insert.
        insert.BindBorrowedText(1, targetId)
            .BindInt(2, type)
            .BindBorrowedText(3, objectName)
            .BindBorrowedText(4, sender)
            .BindBorrowedText(5, content)
            .BindInt(6, direction)
            .BindInt(7, 0)
            .BindInt(8, sendStatus)
            .BindInt64(9, receivedTime)
            .BindInt64(10, sentTime)
            .BindInt(11, countedRead)
            .BindBorrowedText(12, pushText)
            .BindBorrowedText(13, pushData)
            .BindInt64(14, clientMsgId)
            .BindInt(15, direction == 0 ? sendMark : kNotToSend);
        insertingOwn_ = true;
        const bool inserted = insert.Run();
        insertingOwn_ = false;
        if (!inserted) return kInsertFailed;
    }
    const int64_t id = sqlite3_last_insert_rowid(db_);
    if (known || ownToSend)
        RememberInsert(id, direction, content, sentTime, sender, targetId, type);
    if (!latestTimes_.empty() && !targetId.IsNull()) {
        RaiseLatestTime(ConversationKey(targetId, type), sentTime);
    }
    if (place) {
        if (std::optional<std::string> placed = place(id)) {
            CStatement update(Prepared(SetContent));
            update.BindText(1, *placed).BindInt64(2, id);
            if (!update.Run()) {
                // Not without what it names, nor committed by a batch it joined.
                if (!sqlite3_get_autocommit(db_)) CStatement(Prepared(Rollback)).Run();
                return kInsertFailed;
            }
        }
    }

    // Conversation upkeep; its failures leave the message stored.
    [&] {
        if (!ConversationExists(targetId, type)) {
            if ((type == 7 || type == 8) && !UserExists(targetId, type)) return;
            bool made = AddConversation(targetId, type);
            if (conversationCreated) *conversationCreated = made;
            if (type == 7 || type == 8) {
                CStatement retitle(Prepared(RetitlePublicServices));
                retitle.Run();
                return;
            }
        }
        if (type == 3 && !ConversationExists(kGroupListTargetId, 3)) {
            bool made = AddConversation(kGroupListTargetId, 3);
            if (conversationCreated) *conversationCreated = made;
            SetConversationTitle(kGroupListTargetId, 3, kGroupListTitle);
        }
    }();

    if (!transaction.Commit()) return kInsertFailed;
    return id;
}

bool CMessageStore::MessageExists(int32_t direction, const StoreText& content, int64_t sentTime,
                                  const StoreText& senderId, const StoreText& targetId,
                                  int32_t type) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::MessageExists));
    statement.BindBorrowedText(1, content)
        .BindInt64(2, sentTime)
        .BindBorrowedText(3, senderId)
        .BindInt(4, direction)
        .BindBorrowedText(5, targetId)
        .BindInt(6, type);
    return statement.Next();
}

void CMessageStore::FindRecentColumns() {
    static const char* const kNames[] = {"target_id", "category_id", "send_time"};
    for (int c = 0; c < 3; ++c) {
        CStatement info(db_, "SELECT cid FROM pragma_table_info('QVT_MESSAGE') WHERE name = ?");
        info.BindText(1, kNames[c]);
        recentColumns_[c] = info.Next() ? info.ColumnInt(0) : -1;
    }
}

bool CMessageStore::IsDuplicate(int32_t direction, const StoreText& content, int64_t sentTime,
                                const StoreText& senderId, const StoreText& targetId, int32_t type,
                                bool* known) {
    *known = false;
    if (recentColumns_[0] < 0 || recentColumns_[1] < 0 || recentColumns_[2] < 0) {
        return MessageExists(direction, content, sentTime, senderId, targetId, type);
    }
    CheckDataVersion();
    if (!targetId.IsNull()) {
        const std::optional<int64_t> latest =
            LatestTime(ConversationKey(targetId, type), targetId, type);
        if (latest && sentTime > *latest) {
            *known = true;
            return false;
        }
    }
    std::string key;
    auto it = recent_.end();
    if (!recent_.empty()) {
        key = RecentKey(targetId, type, sentTime);
        it = recent_.find(key);
    }
    if (it == recent_.end()) {
        // The time's rows are read once; later messages of it need no read.
        std::vector<RecentRow> rows;
        CStatement statement(Prepared(RowsAtTime));
        statement.BindBorrowedText(1, targetId).BindInt(2, type).BindInt64(3, sentTime);
        while (statement.Next()) {
            StoreText sender, text;
            if (!statement.ColumnIsNull(2)) sender = StoreText(statement.ColumnView(2));
            if (!statement.ColumnIsNull(3)) text = StoreText(statement.ColumnView(3));
            rows.push_back(
                {statement.ColumnInt64(0), Fingerprint(statement.ColumnInt(1), sender, text)});
        }
        if (!statement.Done()) {
            return MessageExists(direction, content, sentTime, senderId, targetId, type);
        }
        // A time of no row is kept only once a second message comes to it:
        // most messages have a time of their own.
        if (rows.empty()) {
            *known = true;
            return false;
        }
        if (key.empty()) key = RecentKey(targetId, type, sentTime);
        if (recent_.size() >= kMostRecentRows ||
            recentKeyOf_.size() + rows.size() >= kMostRecentRows) {
            ForgetAllRecent();
        }
        for (const RecentRow& row : rows) recentKeyOf_[row.id] = key;
        it = recent_.emplace(key, std::move(rows)).first;
    }
    const size_t fingerprint = Fingerprint(direction, senderId, content);
    const bool alike = std::any_of(it->second.begin(), it->second.end(), [&](const RecentRow& r) {
        return r.fingerprint == fingerprint;
    });
    // A row alike is a duplicate or, rarely, another message of the same
    // fingerprint: the table tells.
    if (alike && MessageExists(direction, content, sentTime, senderId, targetId, type)) {
        return true;
    }
    *known = true;
    return false;
}

void CMessageStore::RememberInsert(int64_t id, int32_t direction, const StoreText& content,
                                   int64_t sentTime, const StoreText& senderId,
                                   const StoreText& targetId, int32_t type) {
    if (recent_.empty()) return;
    std::string key = RecentKey(targetId, type, sentTime);
    auto it = recent_.find(key);
    if (it == recent_.end()) return;
    it->second.push_back({id, Fingerprint(direction, senderId, content)});
    recentKeyOf_[id] = std::move(key);
}

void CMessageStore::ForgetRecent(int64_t id) {
    auto found = recentKeyOf_.find(id);
    if (found == recentKeyOf_.end()) return;
    auto it = recent_.find(found->second);
    if (it != recent_.end()) {
        std::erase_if(it->second, [&](const RecentRow& row) { return row.id == id; });
    }
    recentKeyOf_.erase(found);
}

void CMessageStore::ForgetRecentTime(const std::string& key) {
    auto it = recent_.find(key);
    if (it == recent_.end()) return;
    for (const RecentRow& row : it->second) recentKeyOf_.erase(row.id);
    recent_.erase(it);
}

void CMessageStore::ForgetAllRecent() {
    recent_.clear();
    recentKeyOf_.clear();
    knownConversations_.clear();
    latestTimes_.clear();
}

std::optional<int64_t> CMessageStore::LatestTime(const std::string& conversation,
                                                 const StoreText& targetId, int32_t type) {
    if (auto it = latestTimes_.find(conversation); it != latestTimes_.end()) return it->second;
    CStatement statement(Prepared(LatestSendTime));
    statement.BindBorrowedText(1, targetId).BindInt(2, type);
    if (!statement.Next()) return std::nullopt;
    int64_t latest = INT64_MIN;
    switch (statement.ColumnType(0)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            latest = statement.ColumnInt64(0);
            break;
        default:
            // A time stored as text or real compares in ways a bound does not
            // follow: such a conversation is read each time.
            return std::nullopt;
    }
    if (latestTimes_.size() >= kMostRecentRows) latestTimes_.clear();
    latestTimes_.emplace(conversation, latest);
    return latest;
}

void CMessageStore::RaiseLatestTime(const std::string& conversation, int64_t sentTime) {
    auto it = latestTimes_.find(conversation);
    if (it != latestTimes_.end() && it->second < sentTime) it->second = sentTime;
}

void CMessageStore::CheckDataVersion() {
    if (versionChecked_) return;
    CStatement version(Prepared(DataVersion));
    const auto now = version.Next() ? static_cast<unsigned>(version.ColumnInt64(0)) : 0U;
    if (now == 0 || now != recentDataVersion_) ForgetAllRecent();
    recentDataVersion_ = now;
    versionChecked_ = now != 0 && !sqlite3_get_autocommit(db_);
}

int CMessageStore::OnCommitted(void* store) {
    static_cast<CMessageStore*>(store)->versionChecked_ = false;
    return 0;  // the commit goes ahead
}

void CMessageStore::OnRowChanging(void* store, sqlite3* db, int operation, const char* /*database*/,
                                  const char* table, long long oldRowid, long long /*newRowid*/) {
    auto* self = static_cast<CMessageStore*>(store);
    if (!self->knownConversations_.empty() && operation != SQLITE_INSERT &&
        std::strcmp(table, "QVT_CONVERSATION") == 0) {
        self->knownConversations_.clear();
        return;
    }
    if ((self->recent_.empty() && self->latestTimes_.empty()) ||
        std::strcmp(table, "QVT_MESSAGE") != 0) {
        return;
    }
    // The insert of InsertMessage itself is remembered by it.
    if (operation == SQLITE_INSERT && self->insertingOwn_ && sqlite3_preupdate_depth(db) == 0) {
        return;
    }
    // A row that leaves its time, or changes, is no longer known as it was.
    if (operation != SQLITE_INSERT) self->ForgetRecent(oldRowid);
    if (operation == SQLITE_DELETE) return;
    // A row coming to a time: what was remembered of that time is not all.
    sqlite3_value* values[3] = {};
    for (int c = 0; c < 3; ++c) {
        if (sqlite3_preupdate_new(db, self->recentColumns_[c], &values[c]) != SQLITE_OK) {
            self->ForgetAllRecent();
            return;
        }
    }
    if (sqlite3_value_type(values[0]) == SQLITE_NULL ||
        sqlite3_value_type(values[2]) == SQLITE_NULL) {
        return;  // at no time a message could be compared with
    }
    if (sqlite3_value_type(values[0]) != SQLITE_TEXT ||
        sqlite3_value_type(values[1]) != SQLITE_INTEGER ||
        sqlite3_value_type(values[2]) != SQLITE_INTEGER) {
        self->ForgetAllRecent();
        return;
    }
    const auto* target = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const StoreText targetText(
        std::string_view(target, static_cast<size_t>(sqlite3_value_bytes(values[0]))));
    const int32_t type = sqlite3_value_int(values[1]);
    const int64_t time = sqlite3_value_int64(values[2]);
    if (!self->recent_.empty()) self->ForgetRecentTime(RecentKey(targetText, type, time));
    if (!self->latestTimes_.empty()) {
        self->RaiseLatestTime(ConversationKey(targetText, type), time);
    }
}

void CMessageStore::OnRolledBack(void* store) {
    auto* self = static_cast<CMessageStore*>(store);
    self->ForgetAllRecent();
    self->versionChecked_ = false;
}

bool CMessageStore::GetHistoryMessages(const StoreText& targetId, int32_t type,
                                       int64_t oldestMessageId, int32_t count,
                                       std::vector<CMessageInfo>& messages) {
    messages.clear();
    Span span(*this);
    if (db_ == nullptr) return false;
    const bool fromNewest = oldestMessageId == -1;
    int64_t boundTime = 0;
    if (!fromNewest) {
        CStatement statement(Prepared(SendTimeOf));
        statement.BindInt64(1, oldestMessageId);
        // Nothing comes before a message that does not exist (or has no time).
        if (!statement.Next()) return statement.Done();
        if (statement.ColumnIsNull(0)) return true;
        boundTime = statement.ColumnInt64(0);
    }

    Transaction transaction = BeginTransaction();
    {
        // Pages end on (send time, id), so messages that share the boundary
        // millisecond are neither skipped nor repeated.
        CStatement statement(Prepared(fromNewest ? HistoryNewest : HistoryBefore));
        statement.BindText(1, targetId).BindInt(2, type);
        int next = 3;
        if (!fromNewest) {
            statement.BindInt64(next++, boundTime);
            statement.BindInt64(next++, oldestMessageId);
        }
        statement.BindInt(next, count > 0 ? count : 0);
        while (statement.Next()) {
            CMessageInfo& info = messages.emplace_back();
            Fill(info.targetId, targetId);
            info.messageId = statement.ColumnInt64(0);
            info.content.Assign(CutAfterLastBrace(statement.ColumnText(1)));
            info.messageDirection = statement.ColumnInt(3) != 0 ? 1 : 0;
            info.receivedStatus = statement.ColumnInt(4);
            info.receivedTime = statement.ColumnInt64(5);
            info.sentTime = statement.ColumnInt64(6);
            info.objectName.Assign(statement.ColumnView(7));
            info.sentStatus = statement.ColumnInt(8);
            info.senderUserId.Assign(statement.ColumnView(9));
            info.conversationType = statement.ColumnInt(10);
            info.extra.Assign(statement.ColumnView(11));
            info.pushContent.Assign(statement.ColumnView(12));
            info.pushData.Assign(statement.ColumnView(13));
        }
        if (!statement.Done()) {
            messages.clear();
            return false;
        }
    }
    if (!fromNewest) return true;

    bool marked = false;
    {
        // Both marks in one pass over the conversation.
        CStatement seen(Prepared(MarkConversationSeen));
        seen.BindText(1, targetId).BindInt(2, type);
        marked = seen.Run();
    }
    return transaction.Commit() && marked;
}

bool CMessageStore::DeleteMessages(std::span<const int64_t> messageIds) {
    if (messageIds.empty()) return false;
    Span span(*this);
    if (db_ == nullptr) return false;
    Transaction transaction = BeginTransaction();
    for (int64_t id : messageIds) {
        CStatement statement(Prepared(DeleteMessage));
        statement.BindInt64(1, id);
        if (!statement.Run()) return false;
    }
    return transaction.Commit();
}

bool CMessageStore::ClearMessages(const StoreText& targetId, int32_t type) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::ClearMessages));
    statement.BindText(1, targetId).BindInt(2, type);
    return statement.Run();
}

bool CMessageStore::SetSendResult(int64_t messageId, int64_t sentTime) {
    Span span(*this);
    if (sentTime != 0) {
        CStatement statement(Prepared(SendSucceeded));
        statement.BindInt64(1, sentTime).BindInt64(2, messageId);
        return statement.Run();
    }
    CStatement statement(Prepared(SendFailed));
    statement.BindInt64(1, messageId);
    return statement.Run();
}

int64_t CMessageStore::ClientMessageId(int64_t messageId, SendMark* sendMark) {
    Span span(*this);
    CStatement statement(Prepared(ClientIdOf));
    statement.BindInt64(1, messageId);
    if (!statement.Next()) return 0;
    if (sendMark != nullptr) *sendMark = static_cast<SendMark>(statement.ColumnInt(1));
    return statement.ColumnInt64(0);
}

bool CMessageStore::KeepSentBody(int64_t messageId, const StoreText& body) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::KeepSentBody));
    statement.BindText(1, body).BindInt64(2, messageId);
    return statement.Run();
}

bool CMessageStore::KeepSentBodyPending(int64_t messageId, const StoreText& body) {
    Span span(*this, true);
    // Inside a batch of this thread's the send's own KeepSentBody does it.
    if (!span.taken() || db_ == nullptr) return false;
    const bool opened = !pendingOpen_;
    if (opened) {
        if (!sqlite3_get_autocommit(db_) || !CStatement(Prepared(Begin)).Run()) return false;
        pendingOpen_ = true;
    }
    bool kept = false;
    {
        CStatement statement(Prepared(store_queries::KeepSentBody));
        statement.BindText(1, body).BindInt64(2, messageId);
        kept = statement.Run() && sqlite3_changes(db_) > 0;
    }
    if (opened && !kept) {
        // Nothing written (a message sent as it is stored): nothing held.
        CStatement(Prepared(Rollback)).Run();
        pendingOpen_ = false;
    } else if (sqlite3_get_autocommit(db_)) {
        // A failure ended the transaction, with whatever was pending in it.
        pendingOpen_ = false;
        if (pendingCount_ > 0) lostAny_ = true;
        pendingCount_ = 0;
        return false;
    }
    return kept;
}

int64_t CMessageStore::GiveClientMessageId(int64_t messageId, int64_t clientMsgId) {
    Span span(*this);
    Transaction transaction = BeginTransaction();
    {
        CStatement give(Prepared(GiveClientId));
        give.BindInt64(1, clientMsgId).BindInt64(2, messageId);
        if (!give.Run()) return 0;
    }
    const int64_t kept = ClientMessageId(messageId);
    return transaction.Commit() ? kept : 0;
}

bool CMessageStore::SetClientMessageId(int64_t messageId, int64_t clientMsgId) {
    Span span(*this);
    CStatement statement(Prepared(SetClientId));
    statement.BindInt64(1, clientMsgId).BindInt64(2, messageId);
    return statement.Run();
}

std::vector<CMessageStore::SendingMessage> CMessageStore::SendingMessages() {
    Span span(*this);
    std::vector<SendingMessage> rows;
    CStatement statement(Prepared(LeftSending));
    while (statement.Next()) {
        SendingMessage row;
        row.messageId = statement.ColumnInt64(0);
        row.targetId = statement.ColumnText(1);
        row.type = statement.ColumnInt(2);
        row.objectName = statement.ColumnText(3);
        row.content = statement.ColumnText(4);
        row.pushText = statement.ColumnText(5);
        row.pushData = statement.ColumnText(6);
        row.clientMsgId = statement.ColumnInt64(7);
        row.sendMark = static_cast<SendMark>(statement.ColumnInt(8));
        rows.push_back(std::move(row));
    }
    return rows;
}

bool CMessageStore::SetMessageExtra(int64_t messageId, const StoreText& text) {
    Span span(*this);
    CStatement statement(Prepared(SetExtra));
    statement.BindText(1, text).BindInt64(2, messageId);
    return statement.Run();
}

bool CMessageStore::SetReceivedStatus(int64_t messageId, int32_t status) {
    Span span(*this);
    CStatement statement(Prepared(SetReadStatus));
    statement.BindInt(1, status).BindInt64(2, messageId);
    return statement.Run();
}

bool CMessageStore::SetSentStatus(int64_t messageId, int32_t status) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::SetSentStatus));
    statement.BindInt(1, status).BindInt64(2, messageId);
    return statement.Run();
}

bool CMessageStore::SetMessageContent(int64_t messageId, const StoreText& content) {
    Span span(*this);
    CStatement statement(Prepared(SetContent));
    statement.BindText(1, content).BindInt64(2, messageId);
    return statement.Run();
}

bool CMessageStore::ConversationExists(const StoreText& targetId, int32_t type, bool /*lock*/) {
    Span span(*this);
    if (db_ == nullptr) return false;
    // Every message asks after its conversation; a row once seen stays
    // until a row of the table is changed or deleted.
    CheckDataVersion();
    std::string key = ConversationKey(targetId, type);
    if (!targetId.IsNull() && knownConversations_.count(key) != 0) return true;
    CStatement statement(Prepared(store_queries::ConversationExists));
    statement.BindText(1, targetId).BindInt(2, type);
    if (!statement.Next()) return false;
    if (knownConversations_.size() >= kMostRecentRows) knownConversations_.clear();
    if (!targetId.IsNull()) knownConversations_.insert(std::move(key));
    return true;
}

bool CMessageStore::AddConversation(const StoreText& targetId, int32_t type, bool /*lock*/) {
    if (targetId.IsMissing()) return false;
    Span span(*this);
    if (ConversationExists(targetId, type)) return false;
    CStatement statement(Prepared(store_queries::AddConversation));
    statement.BindText(1, targetId).BindInt(2, type).BindInt64(3, NowMillis());
    return statement.Run();
}

bool CMessageStore::SetConversationTitle(const StoreText& targetId, int32_t type,
                                         const StoreText& title, bool /*lock*/) {
    Span span(*this);
    if (ConversationExists(targetId, type)) {
        CStatement statement(Prepared(SetTitle));
        statement.BindText(1, title).BindText(2, targetId).BindInt(3, type);
        return statement.Run();
    }
    CStatement statement(Prepared(AddTitled));
    statement.BindText(1, title).BindText(2, targetId).BindInt(3, type).BindInt64(4, NowMillis());
    return statement.Run();
}

bool CMessageStore::UserExists(const StoreText& userId, int32_t type, bool /*lock*/) {
    Span span(*this);
    if (type == 0) {
        CStatement statement(Prepared(UserExistsAny));
        statement.BindText(1, userId);
        return statement.Next();
    }
    CStatement statement(Prepared(store_queries::UserExists));
    statement.BindText(1, userId).BindInt(2, type);
    return statement.Next();
}

bool CMessageStore::GroupExists(const StoreText& groupId, int32_t type, bool /*lock*/) {
    Span span(*this);
    CStatement statement(Prepared(store_queries::GroupExists));
    statement.BindText(1, groupId).BindInt(2, type);
    return statement.Next();
}
