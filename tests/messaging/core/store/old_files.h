/*
 * Builds database files in the table layouts of earlier schema versions and checks that their rows
 * come through an upgrade. MakeOldFile is the way in: it creates the tables for one entry of
 * OldVersions, then FillRows inserts the same values under the column names that layout uses.
 * ExpectRowsKept reads an upgraded file back under the current column names. Its expected text
 * repeats the literals of FillRows, so a change to one needs the same change in the other.
 */
#pragma once
// Database files as older versions of the store left them, with a few rows in
// every table, and what those rows must look like after the upgrade.
#include <string>
#include <vector>

#include "messaging/core/store/schema.h"
#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {

// "" is the layout from before versions were kept.
inline const std::vector<std::string>& OldVersions() {
    // Apart from "", each entry has to be spelled as in store_schema::Versions(): CreateTablesOf
    // stops at the equal string, and without a match it would run through every step and leave the
    // newest tables under an old version row.
    static const std::vector<std::string> versions = {"", "1.0100", "1.0200", "1.0300", "1.1000"};
    return versions;
}

// The names that differ from later layouts are object_name, sender_user_id, buddy_category and
// last_sync_time. QVT_SESSION has no category_id, and there is no QVT_VERSION table. The
// unversioned branches of FillRows depend on exactly these differences.
inline void CreateUnversionedTables(Peek& db) {
    db.Exec(
        "CREATE TABLE QVT_CONVERSATION(target_id VARCHAR (64) NOT NULL,category_id SMALLINT NOT "
        "NULL,conversation_title VARCHAR (64),draft_message TEXT,is_top BOOLEAN DEFAULT 0,PRIMARY "
        "KEY (target_id, category_id));"
        "CREATE TABLE QVT_MESSAGE(id INTEGER PRIMARY KEY AUTOINCREMENT,target_id VARCHAR (64) NOT "
        "NULL,category_id SMALLINT,message_direction BOOLEAN,read_status SMALLINT DEFAULT "
        "0,receive_time INTEGER,send_time INTEGER,object_name VARCHAR (64),content "
        "TEXT,send_status "
        "SMALLINT DEFAULT 0,sender_user_id VARCHAR (64),extra_content VARCHAR(1024));"
        "CREATE TABLE QVT_SESSION(target_id VARCHAR (64) PRIMARY KEY NOT NULL,session_id VARCHAR "
        "(255),session_time TIMESTAMP);"
        "CREATE TABLE QVT_GROUP(group_id VARCHAR (64) PRIMARY KEY NOT NULL,category_id SMALLINT "
        "DEFAULT 2,group_name VARCHAR (64),member_count INTEGER DEFAULT 1,admin_id VARCHAR "
        "(64),member_ids TEXT,create_time INTEGER);"
        "CREATE TABLE QVT_MEMBER(user_id VARCHAR (64) NOT NULL,group_id VARCHAR (64) NOT "
        "NULL,PRIMARY KEY (user_id, group_id));"
        "CREATE TABLE QVT_SYNC(user_id VARCHAR(64) NOT NULL,last_sync_time INTEGER, PRIMARY KEY "
        "(user_id));"
        "CREATE TABLE QVT_USER (user_id VARCHAR (64) PRIMARY KEY NOT NULL,user_name VARCHAR "
        "(64),buddy_category SMALLINT,portrait_url VARCHAR (1024),remark_name VARCHAR "
        "(64),update_time INTEGER);");
}

// The tables of `version` as that version created them.
inline void CreateTablesOf(Peek& db, const std::string& version) {
    // Returns before the version row is written, because this layout has no table to hold one.
    if (version.empty()) {
        CreateUnversionedTables(db);
        return;
    }
    // Replays the schema history up to the version asked for, so a table that a step leaves alone
    // keeps the form an earlier step gave it. This relies on Versions() running from oldest to
    // newest: for "1.0200" the loop handles "1.0100", then "1.0200", and breaks.
    for (const std::string& step : store_schema::Versions()) {
        for (const auto& [key, create] : store_schema::CreateStatements(step, false)) {
            if (create.empty() || key == store_schema::kIndexKey) continue;
            // The first step starts on an empty file and has nothing to drop. Later steps replace
            // tables, and with no IF EXISTS this counts on an earlier step having created each of
            // them. Dropping loses no data, as rows are inserted only once all the tables stand.
            if (step != "1.0100") db.Exec("DROP TABLE " + key);
            db.Exec(create);
        }
        if (step == version) break;
    }
    // Written after the loop, so the file names the version asked for and no later step can drop
    // the table holding the row.
    db.Exec(store_schema::VersionRowStatement(version));
}

inline void FillRows(Peek& db, const std::string& version) {
    const bool unversioned = version.empty();
    // last_time and top_time are filled from "1.0200" on; the two layouts before it get the
    // shorter insert.
    const bool hasTimes = !unversioned && version != "1.0100";
    db.Exec(hasTimes
                ? "INSERT INTO QVT_CONVERSATION(target_id,category_id,conversation_title,"
                  "draft_message,is_top,last_time,top_time) VALUES ('owner',1,'Anna','hi there',1,"
                  "111,222),('g1',3,'Group',NULL,0,333,NULL)"
                : "INSERT INTO QVT_CONVERSATION(target_id,category_id,conversation_title,"
                  "draft_message,is_top) VALUES ('owner',1,'Anna','hi there',1),"
                  "('g1',3,'Group',NULL,0)");
    // Both lists name the columns in the same order and differ only in object_name/clazz_name and
    // sender_user_id/sender_id, so one VALUES text serves every version.
    const std::string messageColumns =
        unversioned ? "id,target_id,category_id,message_direction,read_status,receive_time,"
                      "send_time,object_name,content,send_status,sender_user_id,extra_content"
                    : "id,target_id,category_id,message_direction,read_status,receive_time,"
                      "send_time,clazz_name,content,send_status,sender_id,extra_content";
    // The id 4000000000 is above 2147483647, the largest signed 32-bit value, so an upgrade that
    // passed ids through a 32-bit int would show. The NULL content and extra_content must stay
    // NULL and not turn into empty text.
    db.Exec("INSERT INTO QVT_MESSAGE(" + messageColumns +
            ") VALUES (7,'owner',1,1,0,1000,1001,'QV:TxtMsg','{\"a\":1}',30,'owner','note'),"
            "(8,'owner',1,0,1,2000,2001,'QV:ImgMsg','{\"b\":2}',10,'me',NULL),"
            "(4000000000,'g1',3,1,0,3000,3001,'QV:TxtMsg',NULL,30,'u2',NULL)");
    db.Exec(unversioned ? "INSERT INTO QVT_SESSION(target_id,session_id,session_time) VALUES "
                          "('me','abc123',12345)"
                        : "INSERT INTO QVT_SESSION(target_id,category_id,session_id,session_time) "
                          "VALUES ('me',1,'abc123',12345)");
    // The line break inside member_ids is part of the stored value and has to survive the copy.
    db.Exec(
        "INSERT INTO QVT_GROUP(group_id,category_id,group_name,member_count,admin_id,"
        "member_ids,create_time) VALUES ('g1',3,'Group',2,'admin','u1\nu2',555)");
    db.Exec("INSERT INTO QVT_MEMBER(user_id,group_id) VALUES ('u1','g1')");
    db.Exec(unversioned ? "INSERT INTO QVT_SYNC(user_id,last_sync_time) VALUES ('me',9999)"
                        : "INSERT INTO QVT_SYNC(user_id,sync_time) VALUES ('me',9999)");
    db.Exec(std::string("INSERT INTO QVT_USER(user_id,user_name,") +
            (unversioned ? "buddy_category" : "category_id") +
            ",portrait_url,remark_name,update_time) VALUES ('owner','Anna',1,'http://p','Anni',"
            "777)");
}

inline void MakeOldFile(const std::string& path, const std::string& version) {
    Peek db(path, true);
    // One transaction holds the tables and the rows. The COMMIT has to run before db goes out of
    // scope, since SQLite rolls back a transaction still open when its connection closes.
    db.Exec("BEGIN");
    CreateTablesOf(db, version);
    FillRows(db, version);
    db.Exec("COMMIT");
}

// Rows of the upgraded file that do not depend on the version it came from.
inline void ExpectRowsKept(Peek& db) {
    // Peek gives each row as its columns joined by "|", with NULL spelled out. FillRows never sets
    // extra_column1, so the closing 0 is the value the upgraded table supplies.
    EXPECT_EQ(
        db.Rows("SELECT id,target_id,category_id,message_direction,read_status,"
                "receive_time,send_time,clazz_name,content,send_status,sender_id,"
                "extra_content,extra_column1 FROM QVT_MESSAGE ORDER BY id"),
        (std::vector<std::string>{"7|owner|1|1|0|1000|1001|QV:TxtMsg|{\"a\":1}|30|owner|note|0",
                                  "8|owner|1|0|1|2000|2001|QV:ImgMsg|{\"b\":2}|10|me|NULL|0",
                                  "4000000000|g1|3|1|0|3000|3001|QV:TxtMsg|NULL|30|u2|NULL|0"}));
    // last_time and top_time are left out because only some of the old layouts had values for
    // them.
    EXPECT_EQ(db.Rows("SELECT target_id,category_id,conversation_title,draft_message,is_top,"
                      "extra_column1 FROM QVT_CONVERSATION ORDER BY target_id"),
              (std::vector<std::string>{"g1|3|Group|NULL|0|0", "owner|1|Anna|hi there|1|0"}));
    EXPECT_EQ(db.Rows("SELECT group_id,category_id,group_name,member_count,admin_id,member_ids,"
                      "create_time,block_push FROM QVT_GROUP"),
              std::vector<std::string>{"g1|3|Group|2|admin|u1\nu2|555|0"});
    EXPECT_EQ(db.Rows("SELECT user_id,group_id FROM QVT_MEMBER"),
              std::vector<std::string>{"u1|g1"});
    EXPECT_EQ(db.Rows("SELECT user_id,sync_time FROM QVT_SYNC"),
              std::vector<std::string>{"me|9999"});
    // The 1 that an unversioned file stored as buddy_category is expected under category_id;
    // block_push is not among the inserted columns and must read 0.
    EXPECT_EQ(db.Rows("SELECT user_id,user_name,category_id,portrait_url,remark_name,update_time,"
                      "block_push FROM QVT_USER"),
              std::vector<std::string>{"owner|Anna|1|http://p|Anni|777|0"});
}

// In LIKE the underscore stands for any one character, so this finds every name that ends in
// "back" with at least one character before it.
inline std::vector<std::string> BackTables(Peek& db) {
    return db.Rows("SELECT name FROM sqlite_master WHERE name LIKE '%_back'");
}

}  // namespace store_test
