#pragma once
// The signed-in user's store: one SQLite file per user under the documents
// folder, app key and user id, holding messages, conversations, groups and
// discussions, users and public-service accounts, the sync time and the
// session of the token.
//
// Every operation is serialised by the store's QvMutex. Operations that run
// several statements hold it once across all of them and run as one SQLite
// transaction, so no other thread sees (or interleaves with) half of one.
// The mutex is taken at most once per thread, so an operation may call
// another; the `lock` arguments exist for callers written against the
// locked-span convention and never cause a second lock or a missing one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/base/qv_mutex.h"
#include "messaging/core/base/records.h"
#include "messaging/core/store/store_text.h"

struct sqlite3;
struct sqlite3_stmt;
class Transaction;

class CMessageStore {
  public:
    // The process-wide store.
    static CMessageStore* GetInstance();

    // A store of its own (tests, tools); the engine uses GetInstance.
    CMessageStore();
    ~CMessageStore();
    CMessageStore(const CMessageStore&) = delete;
    CMessageStore& operator=(const CMessageStore&) = delete;

    // --- Opening and schema -------------------------------------------------

    // Opens "<appFolder>/<userId>/storage" (the folder must exist); 1 when the
    // user's database is open afterwards, 0 when it cannot be opened. Another
    // user's file is closed first; after a failure the store is closed.
    int Open(const std::string& appFolder, const std::string& userId);
    bool IsOpen();
    std::string path();
    // The user whose database is open ("" while closed).
    std::string UserId();

    // Runs fixed SQL text (one or more statements); values never belong in it.
    bool Execute(const char* sql, bool lock = true);
    bool TableExists(const std::string& name);
    std::string GetVersion();
    // Messages still sending (10) that a send took become failed (20); the
    // status of one only inserted is its inserter's. One whose file is still
    // to be uploaded stays: its upload answers for it, or, when that came
    // while another user was signed in, its user's next start.
    void ResetSendingMessages();

    // --- Messages -------------------------------------------------------------

    // What InsertMessage gives when the message could not be written (no
    // open store, a failed statement or commit): unlike a duplicate (-1), it
    // is not in the store and must be fetched again.
    static constexpr int64_t kInsertFailed = -2;

    // What a start does with a message of the user's own left sending.
    enum SendMark : int32_t {
        // Nothing: no send took it (a message only inserted), or it is not
        // the user's own.
        kNotToSend = 0,
        // It goes again as its send put it on the wire: the body kept with
        // it, or its content when none is kept.
        kSendAsKept = 1,
        // Its content names a local file not uploaded yet, and nothing of it
        // went on the wire: the file is uploaded again before it goes.
        kUploadFirst = 2,
    };

    // What a row names that must exist before the row does (a photo's local
    // file, named by the row's id): given the new id inside the insert's
    // transaction, it puts that in place and answers the row's content,
    // which replaces the one inserted before the row is committed.
    using PlaceForId = PlaceFileForId;

    // The new message id, -1 for a duplicate, kInsertFailed when it could not
    // be written. Sets *conversationCreated (when given) when the insert made
    // a conversation row.
    int64_t InsertMessage(const StoreText& targetId, int32_t type, const StoreText& objectName,
                          const StoreText& senderId, const StoreText& content,
                          const StoreText& pushText, const StoreText& pushData, int32_t direction,
                          int32_t countedRead, int32_t sendStatus, int64_t receivedTime,
                          int64_t sentTime, int64_t clockOffset, bool* conversationCreated,
                          int64_t clientMsgId = 0, SendMark sendMark = kNotToSend,
                          const PlaceForId& place = {});
    // A message about to be sent, stored as InsertMessage does but in a
    // transaction left open for more of them: CommitPending, or the next other
    // operation of the store, commits them together, and none of them may be
    // sent before. Inside a batch this thread holds it belongs to that batch.
    int64_t InsertPendingMessage(const StoreText& targetId, int32_t type,
                                 const StoreText& objectName, const StoreText& senderId,
                                 const StoreText& content, const StoreText& pushText,
                                 const StoreText& pushData, int32_t sendStatus, int64_t clockOffset,
                                 bool* conversationCreated, int64_t clientMsgId = 0,
                                 SendMark sendMark = kSendAsKept, const PlaceForId& place = {});
    // Commits what InsertPendingMessage left open; false when that failed,
    // which lost those messages.
    bool CommitPending();
    // Whether messages of InsertPendingMessage wait for their commit.
    bool HasPending() const { return pendingOpen_.load(); }
    // Whether a message of InsertPendingMessage is not in the store, lost by
    // a failure that rolled back its transaction. Its id may have gone to
    // another message since: the content tells.
    bool LostPending(int64_t messageId, const StoreText& content);
    bool MessageExists(int32_t direction, const StoreText& content, int64_t sentTime,
                       const StoreText& senderId, const StoreText& targetId, int32_t type);
    // Up to `count` messages older than `oldestMessageId` (-1: from the
    // newest), newest first. From the newest it also marks the conversation read.
    bool GetHistoryMessages(const StoreText& targetId, int32_t type, int64_t oldestMessageId,
                            int32_t count, std::vector<CMessageInfo>& messages);
    // All or none; false for an empty list.
    bool DeleteMessages(std::span<const int64_t> messageIds);
    bool ClearMessages(const StoreText& targetId, int32_t type);
    // The id every send of a message carries (0: the row has none, or there
    // is no such row). A message of the user's own that is not sent yet gets
    // one when it is stored (a new one unless `clientMsgId` gives it).
    int64_t ClientMessageId(int64_t messageId, SendMark* sendMark = nullptr);
    // Gives a row that has none (stored before rows kept one) this id; the
    // row's id, old or new, or 0 when there is no such row.
    int64_t GiveClientMessageId(int64_t messageId, int64_t clientMsgId);
    // Replaces the row's id (a new row sending an earlier message again).
    bool SetClientMessageId(int64_t messageId, int64_t clientMsgId);
    // A message of the user's own still sending: its send was not answered
    // when the program ended, so it may have arrived.
    // `content` is the body its send put on the wire when one is kept.
    struct SendingMessage {
        int64_t messageId = 0;
        std::string targetId;
        int32_t type = 0;
        std::string objectName, content, pushText, pushData;
        int64_t clientMsgId = 0;
        SendMark sendMark = kSendAsKept;
    };
    // Those a start sends or uploads again (kSendAsKept, kUploadFirst).
    std::vector<SendingMessage> SendingMessages();
    // The body a send of a kUploadFirst message puts on the wire, kept with
    // it until the cloud answers (SetSendResult); it then goes as kept.
    bool KeepSentBody(int64_t messageId, const StoreText& body);
    // The same, in the transaction of the messages pending to be sent (opened
    // for it when none is), so that it is committed with them before any of
    // them leaves; true when the row was a kUploadFirst one.
    bool KeepSentBodyPending(int64_t messageId, const StoreText& body);
    // sentTime 0 marks the message failed (20); otherwise sent (30) at sentTime.
    // The body kept goes: a message sent again later (set sending by hand)
    // is uploaded again rather than sent with the local file its row names.
    bool SetSendResult(int64_t messageId, int64_t sentTime);
    bool SetMessageExtra(int64_t messageId, const StoreText& text);
    bool SetReceivedStatus(int64_t messageId, int32_t status);
    bool SetSentStatus(int64_t messageId, int32_t status);
    bool SetMessageContent(int64_t messageId, const StoreText& content);

    bool ConversationExists(const StoreText& targetId, int32_t type, bool lock = true);
    bool AddConversation(const StoreText& targetId, int32_t type, bool lock = true);
    bool SetConversationTitle(const StoreText& targetId, int32_t type, const StoreText& title,
                              bool lock = true);
    // type 0: any type.
    bool UserExists(const StoreText& userId, int32_t type, bool lock = true);
    bool GroupExists(const StoreText& groupId, int32_t type, bool lock = true);

    // --- Conversations ----------------------------------------------------------

    // Pinned first, then by the latest message's time (or the row's time).
    // True when at least one conversation is returned.
    bool GetConversationList(std::span<const int32_t> types,
                             std::vector<CConversationInfo>& conversations);
    bool GetConversation(const StoreText& targetId, int32_t type, CConversationInfo& conversation);
    bool RemoveConversation(const StoreText& targetId, int32_t type, bool lock = true);
    bool ClearUnreadStatus(const StoreText& targetId, int32_t type);
    bool SetConversationTop(const StoreText& targetId, int32_t type, bool top);
    int32_t GetTotalUnreadCount();
    int32_t GetUnreadCount(const StoreText& targetId, int32_t type);
    int32_t GetUnreadCountByTypes(std::span<const int32_t> types);
    bool GetDraft(const StoreText& targetId, int32_t type, CDataBuffer& draft);
    bool SaveDraft(const StoreText& targetId, int32_t type, const StoreText& draft);
    bool ClearConversations(std::span<const int32_t> types, bool lock = true);
    bool SetConversationRejectCode(const StoreText& targetId, int32_t type, int32_t code,
                                   bool lock = true);
    // 100 blocked, 0 not blocked or never set.
    bool GetConversationNotificationStatus(const StoreText& targetId, int32_t type,
                                           int32_t& status);
    bool SetConversationNotificationStatus(const StoreText& targetId, int32_t type, int32_t value);

    bool GetSyncTime(int64_t& syncTime);
    // False (and nothing stored) when the stored time is equal or later.
    bool SetSyncTime(int64_t syncTime);
    bool SaveSession(const StoreText& sessionId);

    // --- Groups, discussions, users, public services ------------------------

    bool SaveGroup(const StoreText& groupId, int32_t type, const StoreText& name, bool lock = true);
    bool RemoveGroup(const StoreText& groupId, int32_t type, bool lock = true);
    std::vector<std::string> GetGroupIds(bool lock = true);
    bool SyncGroups(std::span<const TargetEntry> groups);
    bool JoinGroups(std::span<const TargetEntry> groups);
    bool QuitGroups(std::span<const TargetEntry> groups);

    bool SaveDiscussion(const StoreText& discussionId, const CDiscussionInfo& info,
                        int32_t memberCount);
    bool GetDiscussion(const StoreText& discussionId, CDiscussionInfo& info);
    bool SetDiscussionInviteStatus(const StoreText& discussionId, int32_t status);
    std::vector<std::string> GetMemberIds(const StoreText& groupId, int32_t type, bool lock = true);
    bool AddDiscussionMembers(const StoreText& discussionId,
                              const std::vector<std::string>& userIds);
    bool RemoveDiscussionMembers(const StoreText& discussionId,
                                 const std::vector<std::string>& userIds);
    bool RenameDiscussion(const StoreText& discussionId, const StoreText& name);

    bool SaveUserInfo(const StoreText& userId, int32_t type, const StoreText& name,
                      const StoreText& portraitUrl);

    bool GetPublicService(const StoreText& id, int32_t type, CAccountInfo& account);
    bool GetPublicServiceList(std::vector<CAccountInfo>& accounts);
    bool SavePublicService(const StoreText& id, int32_t type, int64_t updateTime,
                           const StoreText& portraitUrl, const StoreText& name,
                           const StoreText& settings);
    void RemovePublicService(const StoreText& id, int32_t type, bool lock = true);
    bool ClearPublicServices();
    bool PurgePublicServiceMessages();
    // MD5 of the sorted account ids (left as given when there are none) and
    // the greatest update time.
    bool GetPublicServiceDigest(std::string& digest, int64_t& updateTime);

  private:
    friend class CStoreBatch;
    class Span;

    sqlite3_stmt* Prepared(int query);
    // Joins the transaction already open on this connection, if any.
    Transaction BeginTransaction();
    // For many reads: one snapshot and one taking of the file's locks.
    Transaction BeginReadTransaction();
    // With the mutex held.
    bool CommitPendingHeld();
    // The duplicate test of InsertMessage. Sets *known when there is none and
    // the rows of the message's conversation and sent time are remembered, so
    // that the insert joins them.
    bool IsDuplicate(int32_t direction, const StoreText& content, int64_t sentTime,
                     const StoreText& senderId, const StoreText& targetId, int32_t type,
                     bool* known);
    void RememberInsert(int64_t id, int32_t direction, const StoreText& content, int64_t sentTime,
                        const StoreText& senderId, const StoreText& targetId, int32_t type);
    void ForgetRecent(int64_t id);
    void ForgetRecentTime(const std::string& key);
    void ForgetAllRecent();
    // The latest send time of the conversation's rows (INT64_MIN: none),
    // read once and then kept; nothing when it cannot be told.
    std::optional<int64_t> LatestTime(const std::string& conversation, const StoreText& targetId,
                                      int32_t type);
    void RaiseLatestTime(const std::string& conversation, int64_t sentTime);
    // Forgets what was kept of the rows when another connection's commit
    // may have changed them: looked at once per transaction of this one,
    // as no other connection commits while it writes.
    void CheckDataVersion();
    // Finds the columns the duplicate test compares; without them nothing
    // is remembered.
    void FindRecentColumns();
    static int OnCommitted(void* store);
    static void OnRowChanging(void* store, sqlite3* db, int operation, const char* database,
                              const char* table, long long oldRowid, long long newRowid);
    static void OnRolledBack(void* store);
    void FinalizeAll();
    bool CloseHandle();
    bool CreateNewestSchema();
    // Once per file: the rows an earlier program left sending, which kept no
    // send marks, get theirs.
    void MarkRowsLeftByEarlierPrograms();

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string userId_;
    QvMutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::vector<sqlite3_stmt*> prepared_;
    std::vector<bool> reported_;
    // Messages to be sent whose transaction is still open.
    std::atomic<bool> pendingOpen_{false};
    size_t pendingCount_ = 0;
    // Some were lost since the file was opened.
    std::atomic<bool> lostAny_{false};

    // The rows of some conversations and sent times, all of them: messages
    // sent in a burst share their millisecond, and the duplicate test would
    // read every earlier one of them from the table, so that a burst cost the
    // square of its length. Each row that comes to such a time another way
    // than by InsertMessage, or leaves it, or changes, is seen before it is
    // written (and a rollback, fixed SQL or another connection's commit
    // forgets them all).
    struct RecentRow {
        int64_t id;
        size_t fingerprint;  // direction, sender and content
    };
    std::unordered_map<std::string, std::vector<RecentRow>> recent_;
    std::unordered_map<int64_t, std::string> recentKeyOf_;
    // Indexes of target_id, category_id, send_time in the table; -1 unknown.
    int recentColumns_[3] = {-1, -1, -1};
    bool insertingOwn_ = false;
    unsigned recentDataVersion_ = 0;
    bool versionChecked_ = false;  // in the open transaction
    // Conversations known to have their row (by target id and type).
    std::unordered_set<std::string> knownConversations_;
    // A bound on the send times of each conversation's rows (by target id
    // and type), where known: received messages come later than all before
    // them, and one later than every row can be no duplicate, so it needs no
    // read. Rows coming to a conversation raise it; rows leaving keep it.
    std::unordered_map<std::string, int64_t> latestTimes_;
};

// Joins the store writes this thread makes while it lives into one
// transaction, so that many messages cost one commit; the store is held for
// this thread meanwhile. What was written inside counts as stored only once
// Commit returned true: until then nothing of it may be reported or
// acknowledged. Without a Commit everything is rolled back. Nested batches
// join the outer one.
class CStoreBatch {
  public:
    explicit CStoreBatch(CMessageStore* store);
    ~CStoreBatch();
    CStoreBatch(const CStoreBatch&) = delete;
    CStoreBatch& operator=(const CStoreBatch&) = delete;

    bool Commit();

  private:
    struct Hold;
    std::unique_ptr<Hold> hold_;
};
