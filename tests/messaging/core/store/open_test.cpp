/*
 * Checks what opening a user's store does to the file on disk: creating it, completing it, keeping
 * its schema, switching to another user's, or refusing it. It also checks which messages left
 * sending are listed afterwards. The tests make the user's folder first, since Open fails without
 * one, then drive a CMessageStore and look at the same file through a separate Peek connection, so
 * that the stored rows are compared and not just the store's own answers. Several open a file
 * twice, because what matters there is what a second start finds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "messaging/core/store/database.h"
#include "messaging/core/store/schema.h"
#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {
namespace {

TEST(StoreOpenTest, NewUserGetsTheCurrentSchema) {
    MakeUserFolder("newcomer");
    CDatabase().UpgradeAll(AppFolder(), "1.2000");  // nothing to upgrade yet
    // The upgrade pass must not leave a database behind in a folder that had none; the file
    // appears only with Open below.
    EXPECT_FALSE(std::filesystem::exists(AppFolder() + "/newcomer/storage"));

    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), "newcomer"), 1);
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(store.UserId(), "newcomer");
    EXPECT_EQ(store.GetVersion(), "1.2000");
    Peek db(AppFolder() + "/newcomer/storage");
    // The order is by type first, which puts the index ahead of the tables. LIKE ignores ASCII
    // case in SQLite, so any further table or index whose name starts with "qvt" would also turn
    // up here and fail the comparison.
    EXPECT_EQ(
        db.Rows("SELECT type || ' ' || name FROM sqlite_master WHERE name LIKE 'QVT%' OR "
                "name = 'qvt_mi' ORDER BY type, name"),
        (std::vector<std::string>{"index qvt_mi", "table QVT_CONVERSATION", "table QVT_GROUP",
                                  "table QVT_MEMBER", "table QVT_MESSAGE", "table QVT_SESSION",
                                  "table QVT_SYNC", "table QVT_USER", "table QVT_VERSION"}));
    EXPECT_EQ(db.Rows("SELECT database_version, sdk_version FROM QVT_VERSION"),
              std::vector<std::string>{"1.2000|2000"});
}

// The file keeps its tables, columns and version row exactly as the schema
// gives them; lookups are helped by indexes alone, and a file without them
// (an older one, or one a reader dropped them from) reads the same.
TEST(StoreOpenTest, StoredFileKeepsItsSchemaAndOnlyGainsIndexes) {
    MakeUserFolder(kUser);
    MakeUserFolder("someone-else");
    const std::string path = AppFolder() + "/" + kUser + "/storage";
    {
        // The block closes the store before the file is read, so the comparison sees what a
        // finished session leaves behind.
        CMessageStore store;
        ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
        ASSERT_GT(store.InsertMessage("vet", 1, "QV:TxtMsg", "vet", "unread", nullptr, nullptr, 1,
                                      0, 30, 0, 5, 0, nullptr),
                  0);
    }
    {
        Peek db(path);
        std::vector<std::string> tables;
        // The expected texts come from the schema code itself, so this test follows a deliberate
        // schema change and fails only when the file departs from it.
        for (const auto& [name, create] : store_schema::CreateStatements("1.2000", true)) {
            if (name == store_schema::kIndexKey) continue;
            // SQLite keeps the CREATE text in sqlite_master without its closing semicolon, so the
            // copy has to lose it too before the two can match.
            std::string sql = create;
            while (!sql.empty() && sql.back() == ';') sql.pop_back();
            tables.push_back(name + "|" + sql);
        }
        // Sorts "name|sql" strings to match the query's ORDER BY name. The two orders agree
        // because no table name here is the beginning of another.
        std::sort(tables.begin(), tables.end());
        EXPECT_EQ(db.Rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name LIKE "
                          "'QVT%' ORDER BY name"),
                  tables);
        EXPECT_EQ(db.Rows("SELECT database_version, sdk_version FROM QVT_VERSION"),
                  std::vector<std::string>{"1.2000|2000"});
    }
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    {
        Peek db(path);
        // Indexes that SQLite makes for a PRIMARY KEY have a NULL sql and cannot be dropped, so
        // they are passed over. The drops happen while the store is open, which means its next
        // reads have to manage without indexes it may have used before.
        for (const std::string& row : db.Rows("SELECT name FROM sqlite_master WHERE type = "
                                              "'index' AND sql IS NOT NULL AND name != 'qvt_mi'")) {
            EXPECT_TRUE(db.Exec("DROP INDEX " + row));
        }
    }
    // No conversation was ever inserted by itself: the one listed here follows from the message
    // stored above. All three ways of counting must agree on its single unread message.
    std::vector<CConversationInfo> list;
    const int32_t types[] = {1};
    ASSERT_TRUE(store.GetConversationList(types, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].unreadMessageCount, 1u);
    EXPECT_EQ(store.GetUnreadCount("vet", 1), 1);
    EXPECT_EQ(store.GetTotalUnreadCount(), 1);
}

// The file has one table, already in its current form, and no QVT_VERSION at all. Open must add
// what is missing and take the existing table over with its rows, not recreate it.
TEST(StoreOpenTest, FileWithoutVersionRowIsCompletedAsNew) {
    const std::string folder = MakeUserFolder(kUser);
    {
        Peek db(folder + "/storage", true);
        db.Exec(
            "CREATE TABLE QVT_SYNC(user_id VARCHAR(64) NOT NULL,sync_time INTEGER, PRIMARY KEY "
            "(user_id)); INSERT INTO QVT_SYNC VALUES ('me', 500)");
    }
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    EXPECT_EQ(store.GetVersion(), "1.2000");
    // Starts at 0, so that 500 can only have come from the row written before the store first saw
    // the file.
    int64_t syncTime = 0;
    ASSERT_TRUE(store.GetSyncTime(syncTime));
    EXPECT_EQ(syncTime, 500);
    EXPECT_TRUE(store.TableExists("QVT_MESSAGE"));
}

// A message still sending when the program ended may have arrived: it stays
// sending, with the id its sends carry, for the next start to send again.
TEST(StoreOpenTest, ReopeningLeavesSendingMessagesInDoubtWithTheirIds) {
    MakeUserFolder(kUser);
    int64_t sending = 0, failed = 0, received = 0, echoed = 0;
    int64_t sendingId = 0;
    const std::string row = "SELECT send_status, extra_column2 FROM QVT_MESSAGE WHERE id = ";
    {
        CMessageStore store;
        ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
        // The same text twice.
        sending = store.InsertMessage("owner", 1, "QV:TxtMsg", kUser, "x", nullptr, nullptr, 0, 0,
                                      10, 0, 1000, 0, nullptr, 0, CMessageStore::kSendAsKept);
        // Differs from the message above only in status and time, so an id derived from the text
        // alone would be the same for both and fail the check below.
        failed = store.InsertMessage("owner", 1, "QV:TxtMsg", kUser, "x", nullptr, nullptr, 0, 0,
                                     20, 0, 2000, 0, nullptr);
        received = store.InsertMessage("owner", 1, "QV:TxtMsg", "owner", "y", nullptr, nullptr, 1,
                                       0, 30, 0, 0, 0, nullptr);
        // The last argument hands in an id that already exists, and the store must keep it and not
        // make up its own.
        echoed = store.InsertMessage("owner", 1, "QV:TxtMsg", kUser, "z", nullptr, nullptr, 0, 0,
                                     30, 0, 0, 0, nullptr, 4242);
        sendingId = store.ClientMessageId(sending);
        EXPECT_NE(sendingId, 0);
        EXPECT_NE(store.ClientMessageId(failed), 0);
        EXPECT_NE(store.ClientMessageId(failed), sendingId) << "each message its own id";
        // A received message was never sent from here, so it has no id and reads as 0.
        EXPECT_EQ(store.ClientMessageId(received), 0);
        EXPECT_EQ(store.ClientMessageId(echoed), 4242);
        // Opens the same user again on a store that is already open; the block's end and the new
        // store below then cover a real restart. Neither may turn status 10 into a failure.
        ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    }
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    Peek db(store.path());
    // The id is kept in extra_column2, which is how it outlives the process.
    EXPECT_EQ(db.Rows(row + std::to_string(sending)),
              std::vector<std::string>{"10|" + std::to_string(sendingId)});
    const auto left = store.SendingMessages();
    // Of the four rows only the one with status 10 is listed; 20 has failed and 30 is done.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].messageId, sending);
    EXPECT_EQ(left[0].targetId, "owner");
    EXPECT_EQ(left[0].type, 1);
    EXPECT_EQ(left[0].objectName, "QV:TxtMsg");
    EXPECT_EQ(left[0].content, "x");
    EXPECT_EQ(left[0].clientMsgId, sendingId);
    // A new row sending the failed message again takes that one's id.
    ASSERT_TRUE(store.SetClientMessageId(sending, store.ClientMessageId(failed)));
    // Two rows now hold the same id, so ids are not unique across the table.
    EXPECT_EQ(store.ClientMessageId(sending), store.ClientMessageId(failed));
}

// What a start sends again is what the first send put on the wire: a row's
// content, or the body kept with it once an upload made it; a row whose
// upload never finished is listed to be uploaded again, and one no send took
// is not listed at all. Once the cloud answers, nothing but the row is kept.
TEST(StoreOpenTest, RowsLeftSendingAreListedAsTheirSendsPutThemOnTheWire) {
    MakeUserFolder(kUser);
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    // The two bodies differ only in imageUri, a path on this machine against an address others can
    // load, so the text of a listed row shows which of them would be sent.
    const std::string local = R"({"content":"","imageUri":"/home/me/Image_7"})";
    const std::string remote = R"({"content":"","imageUri":"http://files/a.jpg"})";
    // Leaves open only what the cases vary. The 0 before mark means no client message id is
    // supplied.
    auto insert = [&](const char* objectName, const std::string& content, int32_t status,
                      CMessageStore::SendMark mark) {
        return store.InsertMessage("owner", 1, objectName, kUser, content, nullptr, nullptr, 0, 0,
                                   status, 0, 0, 0, nullptr, 0, mark);
    };
    const int64_t text = insert("QV:TxtMsg", R"({"content":"x"})", 10, CMessageStore::kSendAsKept);
    const int64_t uploading = insert("QV:ImgMsg", local, 10, CMessageStore::kUploadFirst);
    const int64_t inDoubt = insert("QV:ImgMsg", local, 10, CMessageStore::kUploadFirst);
    // Has status 10 like the rows being sent; only its mark keeps it off the list.
    const int64_t inserted =
        insert("QV:TxtMsg", R"({"content":"note"})", 10, CMessageStore::kNotToSend);
    const int64_t answered = insert("QV:ImgMsg", local, 10, CMessageStore::kUploadFirst);
    // Stands for an upload that finished while the send itself got no answer. Keeping the body
    // also changes the row from upload-first to send-as-kept, which is why it is listed below with
    // mark 1 and not 2.
    ASSERT_TRUE(store.KeepSentBody(inDoubt, remote));
    ASSERT_TRUE(store.KeepSentBody(answered, remote));
    // The answer moves the row to status 30 and drops the body kept a moment ago, so extra_column5
    // reads "-" in the query below.
    ASSERT_TRUE(store.SetSendResult(answered, 1700000000000));
    // A row that went as stored keeps no second body.
    ASSERT_TRUE(store.KeepSentBody(text, remote));

    std::vector<std::string> listed;
    for (const auto& row : store.SendingMessages()) {
        listed.push_back(std::to_string(row.messageId) + " " + std::to_string(row.sendMark) + " " +
                         row.content);
    }
    // Mark 1 is a row to send with the content given, mark 2 one to upload first. The inserted and
    // answered rows are absent, and the text row still shows its own content although a body was
    // offered for it.
    EXPECT_EQ(listed, (std::vector<std::string>{std::to_string(text) + " 1 {\"content\":\"x\"}",
                                                std::to_string(uploading) + " 2 " + local,
                                                std::to_string(inDoubt) + " 1 " + remote}));
    Peek db(store.path());
    // The rows show the local file; the body kept is the remote address.
    EXPECT_EQ(db.Rows("SELECT id, send_status, content = '" + local +
                      "', IFNULL(extra_column5, '-') FROM QVT_MESSAGE WHERE clazz_name = "
                      "'QV:ImgMsg' ORDER BY id"),
              (std::vector<std::string>{std::to_string(uploading) + "|10|1|-",
                                        std::to_string(inDoubt) + "|10|1|" + remote,
                                        std::to_string(answered) + "|30|1|-"}));
    // Being left off the list does not change the row: it still reads as sending.
    EXPECT_EQ(db.Rows("SELECT send_status FROM QVT_MESSAGE WHERE id = " + std::to_string(inserted)),
              std::vector<std::string>{"10"});
}

// A file an earlier program wrote has no send marks: its rows left sending are
// looked at (what they name uploaded) before they go. That happens once: a
// row only inserted afterwards stays unsent.
TEST(StoreOpenTest, RowsAnEarlierProgramLeftSendingAreLookedAtBeforeTheyGo) {
    MakeUserFolder(kUser);
    MakeUserFolder("someone-else");
    const std::string path = AppFolder() + "/" + kUser + "/storage";
    {
        // Opened once only to have the tables created; the block closes it before the file is
        // altered.
        CMessageStore store;
        ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    }
    {
        Peek db(path);
        // Setting user_version back to 0 makes the file look like one from before marks were kept.
        // Rows 1 and 2 are outgoing and still sending. Row 3 has already failed and row 4 is
        // incoming, so neither may be picked up, even though row 4 also has status 10.
        db.Exec(
            "PRAGMA user_version = 0;"
            "INSERT INTO QVT_MESSAGE(id,target_id,category_id,clazz_name,sender_id,content,"
            "message_direction,send_status) VALUES"
            "(1,'owner',1,'QV:ImgMsg','me','{\"imageUri\":\"/old/Image_1\"}',0,10),"
            "(2,'owner',1,'QV:TxtMsg','me','{\"content\":\"t\"}',0,10),"
            "(3,'owner',1,'QV:TxtMsg','me','{\"content\":\"f\"}',0,20),"
            "(4,'owner',1,'QV:TxtMsg','owner','{\"content\":\"r\"}',1,10)");
    }
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    std::vector<std::string> listed;
    for (const auto& row : store.SendingMessages()) {
        listed.push_back(std::to_string(row.messageId) + " " + std::to_string(row.sendMark));
    }
    // Both get mark 2, the text message as well: without marks the store cannot tell what had been
    // uploaded, so each row is to be looked at first.
    EXPECT_EQ(listed, (std::vector<std::string>{"1 2", "2 2"}));
    // Passes no mark, with the same status 10 as the old rows. If the pass over old rows ran a
    // second time, it would pick this one up.
    ASSERT_GT(store.InsertMessage("owner", 1, "QV:TxtMsg", kUser, "{}", nullptr, nullptr, 0, 0, 10,
                                  0, 0, 0, nullptr),
              0);
    // Going by way of another user makes the store leave the file and open it afresh, which is
    // when a repeated pass would happen.
    ASSERT_EQ(store.Open(AppFolder(), "someone-else"), 1);
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    // Still only rows 1 and 2, which also shows that their marks were saved in the file.
    EXPECT_EQ(store.SendingMessages().size(), 2u);
    Peek db(path);
    // The 1 records that the pass is done; a file at 0 would go through it again on its next
    // opening.
    EXPECT_EQ(db.Rows("PRAGMA user_version"), std::vector<std::string>{"1"});
}

// Unread counts and the sync time must come from the file now open. A value held over from anna
// would show up under ben, and going back to anna shows that her data was left in place.
TEST(StoreOpenTest, OpeningAnotherUserSwitchesFiles) {
    MakeUserFolder("anna");
    MakeUserFolder("ben");
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), "anna"), 1);
    ASSERT_GT(store.InsertMessage("vet", 1, "QV:TxtMsg", "vet", "for anna", nullptr, nullptr, 1, 0,
                                  30, 0, 1, 0, nullptr),
              0);
    ASSERT_TRUE(store.SetSyncTime(10));
    ASSERT_EQ(store.Open(AppFolder(), "ben"), 1);
    EXPECT_EQ(store.UserId(), "ben");
    EXPECT_EQ(store.GetTotalUnreadCount(), 0);
    int64_t syncTime = 0;
    // A user who never stored a sync time gets false, which differs from having stored 0.
    EXPECT_FALSE(store.GetSyncTime(syncTime));
    ASSERT_EQ(store.Open(AppFolder(), "anna"), 1);
    EXPECT_EQ(store.GetTotalUnreadCount(), 1);
}

TEST(StoreOpenTest, FilesThatCannotBeOpenedLeaveTheStoreClosed) {
    const std::string folder = MakeUserFolder("garbage");
    // The temporary stream closes at the end of this statement, so all 4096 bytes are on disk
    // before Open reads them. They lack the header every SQLite file begins with.
    std::ofstream(folder + "/storage") << std::string(4096, 'x');
    MakeUserFolder(kUser);

    // Each case fails for a different reason but must end in the same state. The long name has 260
    // characters, so it passes the limit however short AppFolder() is.
    struct Case {
        const char* name;
        std::string appFolder;
        std::string user;
    } cases[] = {
        {"not a database", AppFolder(), "garbage"},
        {"no such folder", AppFolder(), "nobody"},
        {"empty user id", AppFolder(), ""},
        {"path over 254 bytes", AppFolder() + "/" + std::string(260, 'a'), "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageStore store;
        // A good file is opened first on purpose: only then could a failed Open leave the earlier
        // user's connection or id in place.
        ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
        EXPECT_EQ(store.Open(c.appFolder, c.user), 0);
        // Never the old user's file under the new id, nor the old id.
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(store.UserId(), "");
        // Writing to the closed store must report failure through its return value and not land in
        // any file.
        EXPECT_EQ(store.InsertMessage("t", 1, "QV:TxtMsg", "u", "x", nullptr, nullptr, 1, 0, 30, 0,
                                      1, 0, nullptr),
                  CMessageStore::kInsertFailed);
    }
}

// One thread inserts without pause while this one switches files 30 times. Each insert reported as
// stored must be in exactly one of the two files, so a write lost or doubled during a switch
// upsets the final sum.
TEST(StoreOpenTest, SwitchingUsersWhileOtherThreadsWrite) {
    MakeUserFolder("anna");
    MakeUserFolder("ben");
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), "anna"), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Only inserts that return a positive id are counted; one refused in the middle of a
            // switch is allowed and must leave no row.
            if (store.InsertMessage("vet", 1, "QV:TxtMsg", "vet", "m" + std::to_string(i), nullptr,
                                    nullptr, 1, 0, 30, 0, i + 1, 0, nullptr) > 0) {
                ++stored;
            }
            // Adds a read to the mix, so that lookups also meet a file being switched; its result
            // does not matter.
            int64_t time = 0;
            store.GetSyncTime(time);
        }
    });
    for (int i = 0; i < 30; ++i) {
        // Even rounds open ben and odd ones anna, so every round is a real change of file, the
        // first included.
        ASSERT_EQ(store.Open(AppFolder(), i % 2 ? "anna" : "ben"), 1);
    }
    stop = true;
    // The counts are taken only after the writer has ended, otherwise a row could arrive between
    // the queries and the load of stored.
    writer.join();
    Peek anna(AppFolder() + "/anna/storage");
    Peek ben(AppFolder() + "/ben/storage");
    // Which file a message went to depends on timing, so only the sum can be predicted.
    EXPECT_EQ(
        anna.Int("SELECT COUNT(*) FROM QVT_MESSAGE") + ben.Int("SELECT COUNT(*) FROM QVT_MESSAGE"),
        stored.load());
}

TEST(StoreOpenTest, ProcessWideStoreIsOneObject) {
    EXPECT_EQ(CMessageStore::GetInstance(), CMessageStore::GetInstance());
}

}  // namespace
}  // namespace store_test
