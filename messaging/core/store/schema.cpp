/*
 * Builds the SQL text that creates, upgrades and refills the tables of the store's database;
 * nothing here runs it. CreateStatements and CopyStatements both begin with a map from EmptyMap
 * and then fill in the entries that the given version changes, so a caller can walk either map and
 * skip empty strings. The refill statements read from "_back" tables, so the old tables must bear
 * those names, and the new ones must exist, before they run. CopyStatements finishes with the text
 * from VersionRowStatement, which records the version reached.
 */
#include "messaging/core/store/schema.h"

namespace store_schema {
namespace {

// Order here has no effect, as the map sorts by key. A table missing from this list would have no
// entry at all in versions that leave it alone, instead of an empty one.
const char* const kKeys[] = {"QVT_CONVERSATION", "QVT_MESSAGE", "QVT_SESSION",
                             "QVT_GROUP",        "QVT_MEMBER",  "QVT_SYNC",
                             "QVT_USER",         "QVT_VERSION", kIndexKey};

// The key is the pair, so one target_id can appear once under each category_id. Older layouts keep
// their own constants because the refill for a version names columns of that version's layout.
const char* const kConversation0100 =
    "CREATE TABLE QVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT "
    "NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,PRIMARY KEY "
    "(target_id, category_id));";
// Adds last_time and top_time without defaults, so an insert that omits them leaves them null.
const char* const kConversation0200 =
    "CREATE TABLE QVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT "
    "NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time "
    "INTEGER,top_time INTEGER,PRIMARY KEY (target_id, category_id));";
const char* const kConversation =
    "CREATE TABLE QVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT "
    "NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,last_time "
    "INTEGER,top_time INTEGER,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT "
    "0,extra_column3 INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 "
    "TEXT,PRIMARY KEY (target_id, category_id));";
// The refill inserts explicit ids into this table; SQLite then raises the AUTOINCREMENT counter to
// the largest of them, so new messages get higher ids than the copied ones.
const char* const kMessage0100 =
    "CREATE TABLE QVT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT "
    "NULL,category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT "
    "0,receive_time INTEGER,send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status "
    "SMALLINT DEFAULT 0,sender_id VARCHAR (64),extra_content VARCHAR(1024));";
const char* const kMessage =
    "CREATE TABLE QVT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT "
    "NULL,category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT "
    "0,receive_time INTEGER,send_time INTEGER,clazz_name VARCHAR (64),content TEXT,send_status "
    "SMALLINT DEFAULT 0,sender_id VARCHAR (64),extra_content VARCHAR(1024),extra_column1 INTEGER "
    "DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 "
    "TEXT,extra_column5 TEXT,extra_column6 TEXT);";
// Shared by the first version and the newest schema, so an edit here changes both; a new layout
// needs a constant of its own.
const char* const kSession =
    "CREATE TABLE QVT_SESSION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT "
    "NULL,session_id VARCHAR (255),session_time TIMESTAMP,PRIMARY KEY (target_id,category_id));";
const char* const kGroup0100 =
    "CREATE TABLE QVT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT "
    "DEFAULT 2,group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR "
    "(64),member_ids TEXT,create_time INTEGER);";
// Rows refilled from the first layout supply none of the added columns: they get invite_status 1,
// block_push 0 and null texts from the declarations here.
const char* const kGroup =
    "CREATE TABLE QVT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT "
    "DEFAULT 2,group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR "
    "(64),member_ids TEXT,member_names TEXT,portrait_urls TEXT,remark_names TEXT,invite_status "
    "INTEGER DEFAULT 1,block_push INTEGER DEFAULT 0,group_settings TEXT,create_time "
    "INTEGER,extra_column1 INTEGER DEFAULT 0,extra_column2 INTEGER DEFAULT 0,extra_column3 "
    "INTEGER DEFAULT 0,extra_column4 TEXT,extra_column5 TEXT,extra_column6 TEXT);";
const char* const kMember =
    "CREATE TABLE QVT_MEMBER(user_id VARCHAR (64) NOT NULL,group_id VARCHAR (64) NOT NULL,PRIMARY "
    "KEY (user_id, group_id));";
const char* const kSync =
    "CREATE TABLE QVT_SYNC(user_id VARCHAR(64) NOT NULL,sync_time INTEGER, PRIMARY KEY "
    "(user_id));";
const char* const kUser0100 =
    "CREATE TABLE QVT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR "
    "(64),category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time "
    "INTEGER);";
const char* const kUser =
    "CREATE TABLE QVT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR "
    "(64),category_id SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR (64),update_time "
    "INTEGER,block_push INTEGER DEFAULT 0,user_settings TEXT,extra_column1 INTEGER DEFAULT "
    "0,extra_column2 INTEGER DEFAULT 0,extra_column3 INTEGER DEFAULT 0,extra_column4 "
    "TEXT,extra_column5 TEXT,extra_column6 TEXT);";
// The key alone would allow several rows with different versions; the delete in
// VersionRowStatement is what keeps the table to one.
const char* const kVersion =
    "CREATE TABLE QVT_VERSION (database_version VARCHAR (64) PRIMARY KEY NOT NULL,sdk_version "
    "VARCHAR(32) NOT NULL,create_time INTEGER)";
// The column order suits finding one conversation by target_id and category_id and then ranging or
// sorting by send_time. Putting send_time first would lose that.
const char* const kIndex = "CREATE INDEX qvt_mi ON QVT_MESSAGE (target_id, category_id, send_time)";

// strftime gives seconds as text, so the cast and the factor turn 1700000000 into 1700000000000
// milliseconds. The five columns read exist in both the first and second layouts, which lets two
// versions share this statement; top_time is not named and stays null.
const char* const kCopyConversationWithUpgradeTime =
    "INSERT INTO QVT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top,"
    "last_time) SELECT target_id,category_id,conversation_title,draft_message,is_top,CAST("
    "strftime('%s','now') AS INTEGER)*1000 FROM QVT_CONVERSATION_back";
// Names the seven columns of the first group layout, so it can fill either group layout and leaves
// further columns to their defaults.
const char* const kCopyGroup =
    "INSERT INTO "
    "QVT_GROUP(group_id,category_id,group_name,member_count,admin_id,member_ids,create_time) "
    "SELECT group_id,category_id,group_name,member_count,admin_id,member_ids,create_time FROM "
    "QVT_GROUP_back";

StatementMap EmptyMap() {
    StatementMap map;
    // Indexing a missing key inserts an empty string, which is the whole purpose of this
    // statement.
    for (const char* key : kKeys) map[key];
    return map;
}

}  // namespace

const std::vector<std::string>& Versions() {
    // Built once, on the first call, so the returned reference stays valid. The strings must match
    // those compared in the functions below character for character, as versions are tested for
    // equality and not parsed.
    static const std::vector<std::string> versions = {"1.0100", "1.0200", "1.0300", "1.1000",
                                                      "1.2000"};
    return versions;
}

// With `newest` set, `version` is ignored. Otherwise the map holds one upgrade step: "1.0300"
// fills four entries and leaves five empty, while "1.1000" or an unknown version leaves all nine
// empty.
StatementMap CreateStatements(const std::string& version, bool newest) {
    StatementMap map = EmptyMap();
    if (newest) {
        // Must equal what the steps below add up to when applied in order, or new and upgraded
        // databases would differ. A changed layout therefore belongs both here and in a version's
        // branch.
        map["QVT_CONVERSATION"] = kConversation;
        map["QVT_MESSAGE"] = kMessage;
        map["QVT_SESSION"] = kSession;
        map["QVT_GROUP"] = kGroup;
        map["QVT_MEMBER"] = kMember;
        map["QVT_SYNC"] = kSync;
        map["QVT_USER"] = kUser;
        map["QVT_VERSION"] = kVersion;
        map[kIndexKey] = kIndex;
    } else if (version == "1.0100") {
        // The first step defines the eight tables and no index.
        map["QVT_CONVERSATION"] = kConversation0100;
        map["QVT_MESSAGE"] = kMessage0100;
        map["QVT_SESSION"] = kSession;
        map["QVT_GROUP"] = kGroup0100;
        map["QVT_MEMBER"] = kMember;
        map["QVT_SYNC"] = kSync;
        map["QVT_USER"] = kUser0100;
        map["QVT_VERSION"] = kVersion;
    } else if (version == "1.0200") {
        map["QVT_CONVERSATION"] = kConversation0200;
    } else if (version == "1.0300") {
        map["QVT_CONVERSATION"] = kConversation;
        map["QVT_MESSAGE"] = kMessage;
        map["QVT_GROUP"] = kGroup;
        map["QVT_USER"] = kUser;
    } else if (version == "1.2000") {
        // Comes after the last step that rebuilds QVT_MESSAGE, so that rebuild has no index to
        // carry along.
        map[kIndexKey] = kIndex;
    }
    return map;
}

StatementMap CopyStatements(const std::string& version) {
    StatementMap map = EmptyMap();
    // An index has no rows to refill, so eight keys remain.
    map.erase(kIndexKey);
    if (version == "1.0100") {
        map["QVT_CONVERSATION"] =
            "INSERT INTO "
            "QVT_CONVERSATION(target_id,category_id,conversation_title,draft_message,is_top) "
            "SELECT target_id,category_id,conversation_title,draft_message,is_top FROM "
            "QVT_CONVERSATION_back";
        // INSERT ... SELECT pairs columns by position, not by name, so both lists must keep the
        // same order. Here object_name lands in clazz_name and sender_user_id in sender_id; id is
        // copied so that messages keep their numbers.
        map["QVT_MESSAGE"] =
            "INSERT INTO "
            "QVT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_"
            "time,clazz_name,content,send_status,sender_id,extra_content) SELECT "
            "id,target_id,category_id,message_direction,read_status,receive_time,send_time,object_"
            "name,content,send_status,sender_user_id,extra_content FROM QVT_MESSAGE_back";
        // Every copied session gets the constant category 1. As the key is (target_id,
        // category_id), two backup rows with the same target_id would collide and fail the insert.
        map["QVT_SESSION"] =
            "INSERT INTO QVT_SESSION(target_id,category_id,session_id,session_time) SELECT "
            "target_id,1 AS category_id,session_id,session_time FROM QVT_SESSION_back";
        map["QVT_GROUP"] = kCopyGroup;
        map["QVT_MEMBER"] =
            "INSERT INTO QVT_MEMBER(user_id,group_id) SELECT user_id,group_id FROM "
            "QVT_MEMBER_back";
        map["QVT_SYNC"] =
            "INSERT INTO QVT_SYNC(user_id,sync_time) SELECT user_id,last_sync_time FROM "
            "QVT_SYNC_back";
        // The source column buddy_category fills category_id.
        map["QVT_USER"] =
            "INSERT INTO "
            "QVT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) SELECT "
            "user_id,user_name,buddy_category,portrait_url,remark_name,update_time FROM "
            "QVT_USER_back";
    } else if (version == "1.0200") {
        map["QVT_CONVERSATION"] = kCopyConversationWithUpgradeTime;
    } else if (version == "1.0300") {
        map["QVT_CONVERSATION"] = kCopyConversationWithUpgradeTime;
        // Both lists use the same names, because the first step has already renamed the columns.
        map["QVT_MESSAGE"] =
            "INSERT INTO "
            "QVT_MESSAGE(id,target_id,category_id,message_direction,read_status,receive_time,send_"
            "time,clazz_name,content,send_status,sender_id,extra_content) SELECT "
            "id,target_id,category_id,message_direction,read_status,receive_time,send_time,clazz_"
            "name,content,send_status,sender_id,extra_content FROM QVT_MESSAGE_back";
        map["QVT_GROUP"] = kCopyGroup;
        map["QVT_USER"] =
            "INSERT INTO "
            "QVT_USER(user_id,user_name,category_id,portrait_url,remark_name,update_time) SELECT "
            "user_id,user_name,category_id,portrait_url,remark_name,update_time FROM "
            "QVT_USER_back";
    } else if (version == "1.1000") {
        // No refill: this empties the table in place, matching CreateStatements, which gives no
        // new session table for this version.
        map["QVT_SESSION"] = "DELETE FROM QVT_SESSION";
    }
    // Set after the branches so that a version without table changes, such as "1.2000", still
    // records itself.
    map["QVT_VERSION"] = VersionRowStatement(version);
    return map;
}

// The result holds two statements. sqlite3_prepare_v2 compiles just the first of a text, so it
// needs sqlite3_exec or a loop over the tail. For "1.1000" the values begin '1.1000','1200'.
std::string VersionRowStatement(const std::string& version) {
    const char* sdk = nullptr;
    if (version == "1.0100" || version == "1.0200" || version == "1.0300") {
        sdk = "0900";
    } else if (version == "1.1000") {
        sdk = "1200";
    } else if (version == "1.2000") {
        sdk = "2000";
    } else {
        // Leaving here also means that the version joined into the SQL below has matched a known
        // literal, so it needs no quoting.
        return {};
    }
    return "DELETE FROM QVT_VERSION;INSERT INTO "
           "QVT_VERSION(database_version,sdk_version,create_time) VALUES('" +
           version + "','" + sdk + "',CAST(strftime('%s','now') AS INTEGER)*1000)";
}

}  // namespace store_schema
