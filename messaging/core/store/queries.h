/*
 * Turns one macro list of SQL statements into an enum of statement numbers and two lookup tables,
 * one giving a statement's SQL and the other its identifier as text. All three come from expanding
 * the same list, so a number means the same entry everywhere and an entry is added, moved or
 * removed in one place. CMessageStore's Prepared takes such a number as an int. Placeholders and
 * result columns are positional, so reordering them inside a statement also means changing the
 * code that binds or reads it.
 */
#pragma once
// Every statement of the store, prepared once per open database and reused.
// Values are always bound; lists of types travel as one JSON array text.

// clang-format off
#define PEMO_STORE_QUERIES(X) \
    X(Begin, "BEGIN IMMEDIATE") \
    X(BeginRead, "BEGIN") \
    X(Commit, "COMMIT") \
    X(Rollback, "ROLLBACK") \
    X(TableExists, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?") \
    X(Version, "SELECT database_version FROM QVT_VERSION") \
    X(ResetSending, "UPDATE QVT_MESSAGE SET send_status = 20 WHERE send_status = 10 AND extra_column3 = 1") \
    /* messages */ \
    X(MessageExists, "SELECT id FROM QVT_MESSAGE WHERE content IS ? AND send_time = ? AND sender_id IS ? AND message_direction = ? AND target_id = ? AND category_id = ?") \
    X(DataVersion, "PRAGMA data_version") \
    X(LatestSendTime, "SELECT MAX(send_time) FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ?") \
    X(RowsAtTime, "SELECT id,message_direction,sender_id,content FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ? AND send_time = ?") \
    /* own messages: extra_column2 the id every send carries, extra_column3 */ \
    /* what a start does with the row left sending (CMessageStore::SendMark), */ \
    /* extra_column5 the body its send put on the wire, until the cloud answers */ \
    X(InsertMessage, "INSERT INTO QVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,message_direction,read_status,send_status,receive_time,send_time,extra_column1,extra_column4,extra_column6,extra_column2,extra_column3) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)") \
    X(ClientIdOf, "SELECT IFNULL(extra_column2,0),IFNULL(extra_column3,0) FROM QVT_MESSAGE WHERE id = ?") \
    X(SetClientId, "UPDATE QVT_MESSAGE SET extra_column2 = ? WHERE id = ?") \
    X(GiveClientId, "UPDATE QVT_MESSAGE SET extra_column2 = ? WHERE id = ? AND IFNULL(extra_column2,0) = 0") \
    X(LeftSending, "SELECT id,target_id,category_id,clazz_name,IFNULL(extra_column5,content),IFNULL(extra_column4,''),IFNULL(extra_column6,''),IFNULL(extra_column2,0),extra_column3 FROM QVT_MESSAGE WHERE send_status = 10 AND message_direction = 0 AND extra_column3 IN (1,2) ORDER BY id") \
    X(KeepSentBody, "UPDATE QVT_MESSAGE SET extra_column5 = ?,extra_column3 = 1 WHERE id = ? AND extra_column3 = 2") \
    X(UserVersion, "PRAGMA user_version") \
    X(SendTimeOf, "SELECT send_time FROM QVT_MESSAGE WHERE id = ?") \
    X(HistoryNewest, "SELECT id,content,target_id,message_direction,read_status,receive_time,send_time,clazz_name,send_status,sender_id,category_id,IFNULL(extra_content,''),IFNULL(extra_column4,''),IFNULL(extra_column6,'') FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ? AND send_time IS NOT NULL ORDER BY send_time DESC,id DESC LIMIT ?") \
    X(HistoryBefore, "SELECT id,content,target_id,message_direction,read_status,receive_time,send_time,clazz_name,send_status,sender_id,category_id,IFNULL(extra_content,''),IFNULL(extra_column4,''),IFNULL(extra_column6,'') FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ? AND (send_time,id) < (?,?) ORDER BY send_time DESC,id DESC LIMIT ?") \
    X(MarkConversationSeen, "UPDATE QVT_MESSAGE SET extra_column1 = CASE WHEN extra_column1 = 0 THEN 1 ELSE extra_column1 END,read_status = CASE WHEN read_status = 0 THEN 1 ELSE read_status END WHERE target_id = ? AND category_id = ? AND (extra_column1 = 0 OR read_status = 0)") \
    X(DeleteMessage, "DELETE FROM QVT_MESSAGE WHERE id = ?") \
    X(ClearMessages, "DELETE FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ?") \
    /* a body kept no longer: what a later send puts on the wire is uploaded anew */ \
    X(SendSucceeded, "UPDATE QVT_MESSAGE SET send_time = ?,send_status = 30,extra_column3 = CASE WHEN extra_column5 IS NULL THEN extra_column3 ELSE 2 END,extra_column5 = NULL WHERE id = ?") \
    X(SendFailed, "UPDATE QVT_MESSAGE SET send_status = 20,extra_column3 = CASE WHEN extra_column5 IS NULL THEN extra_column3 ELSE 2 END,extra_column5 = NULL WHERE id = ?") \
    X(SetExtra, "UPDATE QVT_MESSAGE SET extra_content = ? WHERE id = ?") \
    X(SetReadStatus, "UPDATE QVT_MESSAGE SET read_status = ? WHERE id = ?") \
    X(SetSentStatus, "UPDATE QVT_MESSAGE SET send_status = ? WHERE id = ?") \
    X(SetContent, "UPDATE QVT_MESSAGE SET content = ? WHERE id = ?") \
    /* a row held only for a draft (extra_column2 1) is no conversation yet: */ \
    /* the first message or name makes it one */ \
    X(ConversationExists, "SELECT target_id,category_id FROM QVT_CONVERSATION WHERE target_id = ? AND category_id = ? AND IFNULL(extra_column2,0) = 0") \
    X(AddConversation, "INSERT INTO QVT_CONVERSATION(target_id,category_id,last_time) VALUES(?,?,?) ON CONFLICT(target_id,category_id) DO UPDATE SET last_time = excluded.last_time,extra_column2 = 0") \
    X(SetTitle, "UPDATE QVT_CONVERSATION SET conversation_title = ? WHERE target_id = ? AND category_id = ?") \
    X(AddTitled, "INSERT INTO QVT_CONVERSATION(conversation_title,target_id,category_id,last_time) VALUES(?,?,?,?) ON CONFLICT(target_id,category_id) DO UPDATE SET conversation_title = excluded.conversation_title,last_time = excluded.last_time,extra_column2 = 0") \
    X(UserExistsAny, "SELECT user_id FROM QVT_USER WHERE user_id = ?") \
    X(UserExists, "SELECT user_id FROM QVT_USER WHERE user_id = ? AND category_id = ?") \
    X(GroupExists, "SELECT group_id,category_id FROM QVT_GROUP WHERE group_id = ? AND category_id = ?") \
    X(RetitlePublicServices, "UPDATE QVT_CONVERSATION SET conversation_title = (SELECT user_name FROM QVT_USER WHERE QVT_CONVERSATION.target_id = user_id AND QVT_CONVERSATION.category_id = category_id) WHERE category_id IN(7,8)") \
    /* conversations */ \
    X(ConversationRows, "SELECT target_id,conversation_title,IFNULL(draft_message,''),category_id,IFNULL(is_top,0),IFNULL(last_time,?) FROM QVT_CONVERSATION WHERE category_id IN (SELECT value FROM json_each(?))") \
    X(LastIdOf, "SELECT MAX(id) FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ?") \
    X(MessageById, "SELECT IFNULL(clazz_name,''),IFNULL(sender_id,''),IFNULL(message_direction,0),IFNULL(read_status,1),IFNULL(send_status,30),IFNULL(receive_time,0),IFNULL(send_time,0),IFNULL(content,'') FROM QVT_MESSAGE WHERE id = ?") \
    X(ConversationRow, "SELECT target_id,conversation_title,IFNULL(draft_message,''),category_id,IFNULL(is_top,0),IFNULL(last_time,?) FROM QVT_CONVERSATION WHERE target_id = ? AND category_id = ?") \
    X(LatestOfConversation, "SELECT IFNULL(clazz_name,''),IFNULL(sender_id,''),id,IFNULL(message_direction,0),IFNULL(read_status,1),IFNULL(send_status,30),IFNULL(receive_time,0),IFNULL(send_time,0),IFNULL(content,'') FROM QVT_MESSAGE WHERE target_id = ? AND category_id = ? ORDER BY send_time DESC,id DESC LIMIT 1") \
    X(DeleteConversation, "DELETE FROM QVT_CONVERSATION WHERE target_id = ? AND category_id = ?") \
    X(MarkConversationRead, "UPDATE QVT_MESSAGE SET extra_column1 = 1,read_status = 1 WHERE target_id = ? AND category_id = ? AND read_status = 0") \
    X(UncountBeyondRead, "UPDATE QVT_MESSAGE SET extra_column1 = 1 WHERE target_id = ? AND category_id = ? AND read_status > 1") \
    X(Pin, "UPDATE QVT_CONVERSATION SET is_top=1,last_time=?,top_time=? WHERE target_id=? AND category_id=?") \
    X(Unpin, "UPDATE QVT_CONVERSATION SET is_top=0 WHERE target_id=? AND category_id=?") \
    X(TotalUnread, "SELECT COUNT(*) FROM QVT_MESSAGE WHERE extra_column1 = 0 AND category_id NOT IN(4,5)") \
    X(UnreadOne, "SELECT COUNT(*) FROM QVT_MESSAGE WHERE extra_column1 = 0 AND target_id = ? AND category_id = ?") \
    X(UnreadByTypes, "SELECT COUNT(*) FROM QVT_MESSAGE WHERE extra_column1 = 0 AND category_id IN (SELECT value FROM json_each(?))") \
    X(GetDraft, "SELECT draft_message FROM QVT_CONVERSATION WHERE target_id = ? AND category_id = ?") \
    X(SaveDraft, "UPDATE QVT_CONVERSATION SET draft_message = ? WHERE target_id = ? AND category_id = ?") \
    X(AddDraftHolder, "INSERT INTO QVT_CONVERSATION(draft_message,target_id,category_id,last_time,extra_column2) VALUES(?,?,?,?,1)") \
    X(DropDraftHolder, "DELETE FROM QVT_CONVERSATION WHERE target_id = ? AND category_id = ? AND extra_column2 = 1 AND IFNULL(is_top,0) = 0") \
    X(DeleteConversationsOfTypes, "DELETE FROM QVT_CONVERSATION WHERE category_id IN (SELECT value FROM json_each(?))") \
    X(DeleteMessagesOfTypes, "DELETE FROM QVT_MESSAGE WHERE category_id IN (SELECT value FROM json_each(?))") \
    X(SetRejectCode, "UPDATE QVT_CONVERSATION SET extra_column1 = ? WHERE target_id = ? AND category_id = ?") \
    X(UserBlockPush, "SELECT block_push FROM QVT_USER WHERE category_id = ? AND user_id = ?") \
    X(GroupBlockPush, "SELECT block_push FROM QVT_GROUP WHERE category_id = ? AND group_id = ?") \
    X(SetUserBlockPush, "UPDATE QVT_USER SET block_push = ? WHERE user_id = ? AND category_id = ?") \
    X(AddUserBlockPush, "INSERT INTO QVT_USER(block_push,user_id,category_id) VALUES(?,?,?)") \
    X(SetGroupBlockPush, "UPDATE QVT_GROUP SET block_push = ? WHERE group_id = ? AND category_id = ?") \
    X(AddGroupBlockPush, "INSERT INTO QVT_GROUP(block_push,group_id,category_id) VALUES(?,?,?)") \
    X(GetSyncTime, "SELECT sync_time FROM QVT_SYNC WHERE user_id = ?") \
    X(SetSyncTime, "REPLACE INTO QVT_SYNC(user_id,sync_time) VALUES(?,?)") \
    X(SaveSession, "REPLACE INTO QVT_SESSION(target_id,category_id,session_id,session_time) VALUES(?,?,?,?)") \
    /* groups, discussions, users, public services */ \
    X(SetGroupName, "UPDATE QVT_GROUP SET group_name = ? WHERE group_id = ? AND category_id = ?") \
    X(AddGroup, "INSERT INTO QVT_GROUP(group_name,group_id,category_id,create_time) VALUES(?,?,?,?)") \
    X(DeleteGroup, "DELETE FROM QVT_GROUP WHERE group_id = ? AND category_id = ?") \
    X(GroupIds, "SELECT group_id FROM QVT_GROUP") \
    X(UpdateDiscussion, "UPDATE QVT_GROUP SET group_name = ?,admin_id = ?,member_ids = ?,invite_status = ?,member_count = ? WHERE group_id = ? AND category_id=2") \
    X(AddDiscussion, "INSERT INTO QVT_GROUP(group_name,admin_id,member_ids,invite_status,member_count,group_id,create_time,category_id) VALUES(?,?,?,?,?,?,?,2)") \
    X(GetDiscussion, "SELECT group_name,member_ids,admin_id,category_id,invite_status,block_push FROM QVT_GROUP WHERE group_id = ? AND category_id=2") \
    X(SetInviteStatus, "UPDATE QVT_GROUP SET invite_status = ? WHERE group_id = ? AND category_id = ?") \
    X(AddInviteStatus, "INSERT INTO QVT_GROUP(invite_status,group_id,category_id) VALUES(?,?,?)") \
    X(MemberIds, "SELECT member_ids FROM QVT_GROUP WHERE group_id = ? AND category_id = ?") \
    X(SetMembers, "UPDATE QVT_GROUP SET member_ids = ?,member_count = ? WHERE group_id = ? AND category_id = ?") \
    X(SetUser, "UPDATE QVT_USER SET user_name = ?,portrait_url = ? WHERE user_id = ? AND category_id = ?") \
    X(AddUser, "INSERT INTO QVT_USER(user_name,portrait_url,user_id,category_id) VALUES(?,?,?,?)") \
    X(GetPublicService, "SELECT user_name,portrait_url,remark_name,update_time,block_push,user_settings FROM QVT_USER WHERE user_id = ? AND category_id = ?") \
    X(PublicServiceList, "SELECT DISTINCT user_id,category_id,user_name,portrait_url,user_settings FROM QVT_USER WHERE category_id IN(7,8)") \
    X(SetPublicService, "UPDATE QVT_USER SET update_time = ?,user_settings = ?,portrait_url = ?,user_name = ? WHERE user_id = ? AND category_id = ?") \
    X(AddPublicService, "INSERT INTO QVT_USER(update_time,user_settings,portrait_url,user_name,user_id,category_id) VALUES(?,?,?,?,?,?)") \
    X(DeleteUser, "DELETE FROM QVT_USER WHERE user_id = ? AND category_id = ?") \
    X(ClearPublicServiceConversations, "DELETE FROM QVT_CONVERSATION WHERE category_id IN(7,8)") \
    X(ClearPublicServiceUsers, "DELETE FROM QVT_USER WHERE category_id IN(7,8)") \
    X(PurgePublicServiceMessages, "DELETE FROM QVT_MESSAGE WHERE category_id IN(7,8) AND NOT EXISTS(SELECT 1 FROM QVT_USER u WHERE u.user_id = QVT_MESSAGE.target_id AND u.category_id = QVT_MESSAGE.category_id)") \
    X(PublicServiceDigestRows, "SELECT user_id,update_time FROM QVT_USER WHERE category_id IN(7,8)")
// clang-format on

namespace store_queries {

// Numbers the entries from 0 in list order: Begin is 0, BeginRead 1, Commit 2. No entry sets its
// own value, so kCount, which comes last, equals the number of statements. The enum is unscoped,
// so a value converts to int by itself, but its names also land in the namespace: an entry called
// Text or Name would clash with the functions below. Some entries, such as InsertMessage, share a
// name with a CMessageStore method; inside the class the plain name finds the method, so write
// store_queries::InsertMessage there.
enum Query : int {
// Keeps the identifier and drops the SQL. Commas inside a statement do no harm, because a string
// literal reaches the macro as one argument; the comma after the name separates the enumerators.
#define PEMO_STORE_QUERY_ID(name, sql) name,
    // The whole list expands here as one logical line, joined by the backslashes. Notes between
    // its entries must therefore stay block comments: a line comment would run on through the
    // joined lines and swallow the entries after it. Two entries with the same name fail to
    // compile here.
    PEMO_STORE_QUERIES(PEMO_STORE_QUERY_ID)
#undef PEMO_STORE_QUERY_ID
        kCount
};

// Gives the SQL of an entry by using its number as the index, so Text(Commit) reads element 2,
// "COMMIT". The argument must be a real entry: kCount lies one past the end of the table. Check
// the text before binding, as the order is not always the expected one: InsertMessage ends with
// extra_column1, 4, 6, 2 and 3, ConversationRow takes the fallback for a null last_time before the
// target and type, and UserBlockPush takes the type before the user id while SetUserBlockPush
// takes it after.
inline const char* Text(Query query) {
    // Some statements depend on SQLite's rules. SendSucceeded and SendFailed test extra_column5
    // and clear it in one UPDATE; this works because every right-hand side sees the old row, so a
    // kept body with mark 1 leaves mark 2 and no body. HistoryBefore compares (send_time,id) as a
    // pair, so with two rows at time 500, ids 7 and 8, paging before (500,8) still returns 7.
    // MessageExists uses IS for content and sender so that a null matches a null, which = would
    // not do.
    static const char* const texts[] = {
#define PEMO_STORE_QUERY_TEXT(name, sql) sql,
        PEMO_STORE_QUERIES(PEMO_STORE_QUERY_TEXT)
#undef PEMO_STORE_QUERY_TEXT
    };
    // The pointer refers to a string literal, so it stays valid for the whole run and must not be
    // freed. Begin and BeginRead differ on purpose: BEGIN IMMEDIATE takes the write lock at once,
    // while plain BEGIN waits for the first statement that needs a lock.
    return texts[query];
}

// Gives an entry's identifier rather than its SQL, so Name(BeginRead) is "BeginRead" while
// Text(BeginRead) is "BEGIN". That tells apart statements whose SQL is long or nearly alike, such
// as SetClientId and GiveClientId. As with Text, the argument must be below kCount.
inline const char* Name(Query query) {
    // The # operator quotes the identifier exactly as the list spells it, so renaming an entry
    // changes its enumerator and this text together and there is no second list of names to keep
    // in step.
    static const char* const names[] = {
#define PEMO_STORE_QUERY_NAME(name, sql) #name,
        PEMO_STORE_QUERIES(PEMO_STORE_QUERY_NAME)
#undef PEMO_STORE_QUERY_NAME
    };
    // The index matches because this table and the enum expand the list in the same order. The
    // text is a literal, valid for the whole run.
    return names[query];
}

}  // namespace store_queries
