/*
 * Checks that database files of older versions reach version 1.2000 with their rows intact, also
 * when the upgrade is stopped partway. Each test builds an old file, runs CDatabase on it, closes
 * that connection and then inspects the result through a separate Peek. The interruption tests
 * first count the SQLite progress callbacks of one whole upgrade, then stop later runs at chosen
 * counts, by an interrupt or by killing a child process. After each stop the file must be
 * consistent as it stands, and a second upgrade must finish the work.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "messaging/core/store/database.h"
#include "tests/messaging/core/store/old_files.h"

namespace store_test {
namespace {

std::string StoragePath(const std::string& user) {
    return MakeUserFolder(user) + "/storage";
}

// The file with its journal and log, so the next file of that name starts clean.
void RemoveDatabase(const std::string& path) {
    // The empty suffix stands for the database file itself. Removing a file that does not exist is
    // no error, so the four names need no check first.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// A fresh copy of the unversioned fixture, made once per test.
void CopyFixture(const std::string& fixture, const std::string& path) {
    // copy_file refuses to overwrite an existing target. The side files must go too, as SQLite
    // could otherwise apply a journal or log left by the previous run to the fresh copy.
    RemoveDatabase(path);
    std::filesystem::copy_file(fixture, path);
}

// The unversioned file has an empty version string, which would give a folder called just "v"; it
// gets a readable name of its own.
std::string UserFor(const std::string& version) {
    return version.empty() ? "unversioned" : "v" + version;
}

int64_t NowSeconds() {
    return static_cast<int64_t>(::time(nullptr));
}

TEST(UpgradeTest, EveryOlderVersionReachesTheCurrentOneWithItsRows) {
    for (const std::string& version : OldVersions()) {
        MakeOldFile(StoragePath(UserFor(version)), version);
    }
    // A folder without a database and a file that is no database sit among the real ones, so the
    // run over all users has to get past both.
    MakeUserFolder("no-storage");
    std::ofstream(StoragePath("garbage")) << "this is not a database";

    // The clock is read in whole seconds but compared with milliseconds, so the upper bound gets
    // one second more. For an upgrade running from 12.3 s to 12.9 s the bounds are 12000 and
    // 13000, and a stamp of 12345 fits.
    const int64_t before = NowSeconds() * 1000;
    CDatabase().UpgradeAll(AppFolder(), "1.2000");
    const int64_t after = (NowSeconds() + 1) * 1000;

    for (const std::string& version : OldVersions()) {
        SCOPED_TRACE("from \"" + version + "\"");
        Peek db(StoragePath(UserFor(version)));
        EXPECT_EQ(db.Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(db.Rows("SELECT database_version, sdk_version FROM QVT_VERSION"),
                  std::vector<std::string>{"1.2000|2000"});
        ExpectRowsKept(db);
        EXPECT_TRUE(BackTables(db).empty());
        EXPECT_EQ(db.Int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                         "'qvt_mi'"),
                  1);

        // Conversation times are stamped by the steps up to 1.0300; the
        // session table is emptied by the step to 1.1000.
        const bool stamped = version.empty() || version == "1.0100" || version == "1.0200";
        // Ordering by target_id makes the two rows comparable by position when they are expected
        // to keep 333 and 111.
        auto times = db.Rows("SELECT last_time, top_time FROM QVT_CONVERSATION ORDER BY target_id");
        ASSERT_EQ(times.size(), 2u);
        if (stamped) {
            for (const auto& row : times) {
                // A row reads like "12345|NULL": the part before the bar is last_time, and the
                // rest, bar included, shows that top_time is null.
                int64_t lastTime = std::stoll(row.substr(0, row.find('|')));
                EXPECT_GE(lastTime, before);
                EXPECT_LE(lastTime, after);
                EXPECT_EQ(row.substr(row.find('|')), "|NULL");
            }
        } else {
            EXPECT_EQ(times, (std::vector<std::string>{"333|NULL", "111|222"}));
        }
        // Only a file that starts at 1.1000 has already passed the step that empties this table,
        // so only there does the row survive.
        EXPECT_EQ(db.Rows("SELECT target_id, category_id, session_id FROM QVT_SESSION"),
                  version == "1.1000" ? std::vector<std::string>{"me|1|abc123"}
                                      : std::vector<std::string>{});
    }
    // The upgrade must not create a database for a user who has none.
    EXPECT_FALSE(std::filesystem::exists(AppFolder() + "/no-storage/storage"));
}

TEST(UpgradeTest, UpgradedFileServesTheStore) {
    // The old file has to be in place and upgraded before the store opens it, since Open would
    // otherwise meet the old tables.
    MakeOldFile(StoragePath(kUser), "");
    CDatabase().UpgradeAll(AppFolder(), "1.2000");
    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    EXPECT_EQ(store.GetVersion(), "1.2000");
    std::vector<CMessageInfo> page;
    ASSERT_TRUE(store.GetHistoryMessages("owner", 1, -1, 10, page));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].messageId, 8);
    // It was still sending when the old store closed: it stays in doubt, and
    // has no id of its own yet (its first send gives it one).
    EXPECT_EQ(page[0].sentStatus, 10);
    const auto sending = store.SendingMessages();
    ASSERT_EQ(sending.size(), 1u);
    EXPECT_EQ(sending[0].messageId, 8);
    EXPECT_EQ(sending[0].clientMsgId, 0);
    // The first call gives the row id 77; the second offers 78 and must get 77 back, so asking
    // again cannot change an id already in use.
    EXPECT_EQ(store.GiveClientMessageId(8, 77), 77);
    EXPECT_EQ(store.GiveClientMessageId(8, 78), 77) << "a row keeps the id it has";
    // Ids go on after the greatest one carried over.
    EXPECT_EQ(store.InsertMessage("owner", 1, "QV:TxtMsg", "owner", "new", nullptr, nullptr, 1, 0,
                                  30, 0, 5000, 0, nullptr),
              4000000001);
}

// Leaves `path` (a file of `from`) as the step-by-step upgrade of earlier
// releases left it when it stopped inside the step to `to`: `moved` tables
// set aside and made anew, then `copied` refills done.
void StopInsideOldStep(const std::string& path, const std::string& to, size_t moved, size_t copied,
                       bool versionWritten) {
    Peek db(path);
    size_t n = 0;
    for (const auto& [key, create] : store_schema::CreateStatements(to, false)) {
        // Tables without a create statement and the index entry do not count towards `moved`. Once
        // n reaches `moved` the remaining entries are passed over, so moved = 1 sets aside just
        // the first table that qualifies.
        if (create.empty() || key == store_schema::kIndexKey || n == moved) continue;
        db.Exec("ALTER TABLE " + key + " RENAME TO " + key + "_back");
        db.Exec(create);
        ++n;
    }
    n = 0;
    for (const auto& [key, copy] : store_schema::CopyStatements(to)) {
        // The version row is left out of the count and written separately below, after the
        // refills, so a test can place the stop just before or just after it.
        if (copy.empty() || key == "QVT_VERSION" || n == copied) continue;
        db.Exec(copy);
        ++n;
    }
    if (versionWritten) db.Exec(store_schema::CopyStatements(to)["QVT_VERSION"]);
}

TEST(UpgradeTest, StepStoppedByAnEarlierReleaseIsResumed) {
    // The stops fall while tables are being set aside (1, 3 or 4 moved, nothing refilled), between
    // refills (4 moved, 2 copied), and after the fourth refill with the version row unwritten or
    // written.
    struct Case {
        size_t moved;
        size_t copied;
        bool versionWritten;
    } cases[] = {{1, 0, false}, {3, 0, false}, {4, 0, false},
                 {4, 2, false}, {4, 4, false}, {4, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "moved " << c.moved << ", copied " << c.copied
                                        << (c.versionWritten ? ", version written" : ""));
        // Each case gets its own folder, such as "u42"; the final "v" keeps the two cases with 4
        // moved and 4 copied apart.
        const std::string user = "u" + std::to_string(c.moved) + std::to_string(c.copied) +
                                 (c.versionWritten ? "v" : "");
        const std::string path = StoragePath(user);
        MakeOldFile(path, "1.0200");
        StopInsideOldStep(path, "1.0300", c.moved, c.copied, c.versionWritten);
        {
            // The inner scope closes this connection before CDatabase opens the file. The check
            // proves that the setup really left tables set aside, without which the case would
            // test an ordinary upgrade.
            Peek db(path);
            ASSERT_FALSE(BackTables(db).empty());
        }
        CDatabase database(path, user);
        ASSERT_TRUE(database.Open());
        EXPECT_TRUE(database.Upgrade("1.2000"));
        database.Close();
        Peek db(path);
        EXPECT_EQ(db.Text("SELECT database_version FROM QVT_VERSION"), "1.2000");
        ExpectRowsKept(db);
        EXPECT_TRUE(BackTables(db).empty());
        // The new tables have the new columns.
        EXPECT_EQ(db.Int("SELECT COUNT(*) FROM pragma_table_info('QVT_CONVERSATION') WHERE name = "
                         "'extra_column6'"),
                  1);
    }
}

TEST(UpgradeTest, FailedCopyLeavesTheOldTablesAndVersion) {
    // A 1.0200 file whose message table lost a column: the step to 1.0300
    // cannot carry its rows over.
    const std::string path = StoragePath(kUser);
    MakeOldFile(path, "1.0200");
    {
        // Dropping the column makes the message copy fail, while the file stays a valid database
        // that opens normally.
        Peek db(path);
        db.Exec("ALTER TABLE QVT_MESSAGE DROP COLUMN extra_content");
    }
    CDatabase database(path, kUser);
    ASSERT_TRUE(database.Open());
    EXPECT_FALSE(database.Upgrade("1.2000"));
    database.Close();
    Peek db(path);
    // The version must still name the old layout, because the next attempt chooses its steps from
    // it.
    EXPECT_EQ(db.Text("SELECT database_version FROM QVT_VERSION"), "1.0200");
    EXPECT_EQ(db.Rows("SELECT id FROM QVT_MESSAGE ORDER BY id"),
              (std::vector<std::string>{"7", "8", "4000000000"}));
    EXPECT_TRUE(BackTables(db).empty());
    // The tables the step had already rebuilt are back as they were.
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM pragma_table_info('QVT_CONVERSATION') WHERE name = "
                     "'extra_column1'"),
              0);
    // The step to 1.0300 stamps conversation times, so the old value 111 shows that its changes to
    // this table were undone as well.
    EXPECT_EQ(db.Text("SELECT last_time FROM QVT_CONVERSATION WHERE target_id = 'owner'"), "111");
}

// The state a stopped upgrade may leave: some version, all rows, no halves.
void ExpectConsistent(const std::string& path) {
    Peek db(path);
    EXPECT_EQ(db.Text("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(BackTables(db).empty());
    std::string version =
        db.Rows("SELECT name FROM sqlite_master WHERE name = 'QVT_VERSION'").empty()
            ? ""
            : db.Text("SELECT database_version FROM QVT_VERSION");
    EXPECT_TRUE(version.empty() || std::count(store_schema::Versions().begin(),
                                              store_schema::Versions().end(), version))
        << version;
    EXPECT_EQ(db.Rows("SELECT id FROM QVT_MESSAGE ORDER BY id"),
              (std::vector<std::string>{"7", "8", "4000000000"}));
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_CONVERSATION"), 2);
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_USER"), 1);
}

// Opens the file anew, as the next start of the program would, and requires the second upgrade to
// complete whatever the stopped one left undone.
void FinishAndCheck(const std::string& path) {
    CDatabase database(path, kUser);
    ASSERT_TRUE(database.Open());
    EXPECT_TRUE(database.Upgrade("1.2000"));
    database.Close();
    Peek db(path);
    EXPECT_EQ(db.Text("SELECT database_version FROM QVT_VERSION"), "1.2000");
    ExpectRowsKept(db);
}

// Shared with the progress callback through its void pointer. A positive `left` is the number of
// the callback that stops the upgrade; a negative one never reaches zero and merely counts.
struct Countdown {
    int64_t left;
    bool kill;
};

// Acts once: with left = 3 the third call stops the upgrade, and later calls go below zero and let
// statements run. Cleanup after the interrupt, such as a rollback, is therefore not interrupted
// again.
int StopAtZero(void* arg) {
    auto* countdown = static_cast<Countdown*>(arg);
    if (--countdown->left != 0) return 0;
    if (countdown->kill) raise(SIGKILL);
    return 1;  // interrupts the running statement
}

constexpr int kProgressPeriod = 50;  // virtual machine steps per callback

// How many callbacks a whole upgrade of the unversioned fixture makes.
int64_t CallbacksOfWholeUpgrade(const std::string& path) {
    MakeOldFile(path, "");
    CDatabase database(path, kUser);
    EXPECT_TRUE(database.Open());
    // Starting from -1 keeps the countdown away from zero, so the upgrade runs through
    // undisturbed.
    Countdown countdown{-1, false};
    sqlite3_progress_handler(database.handle(), kProgressPeriod, StopAtZero, &countdown);
    EXPECT_TRUE(database.Upgrade("1.2000"));
    database.Close();
    RemoveDatabase(path);
    // Each callback takes one off -1: after 200 callbacks `left` is -201, and -1 - (-201) gives
    // 200.
    return -1 - countdown.left;
}

TEST(UpgradeTest, UpgradeInterruptedAnywhereResumesCleanly) {
    const std::string path = StoragePath(kUser);
    const std::string fixture = StoragePath("fixture");
    MakeOldFile(fixture, "");
    const int64_t total = CallbacksOfWholeUpgrade(path);
    // With very few callbacks the stops below would hardly reach different parts of the upgrade.
    ASSERT_GT(total, 10);
    // Spread the stops over the whole upgrade.
    const int64_t stride = std::max<int64_t>(1, total / 15);
    int stops = 0;
    int failed = 0;
    // For a total of 200 the stride is 13, giving stops at 1, 14, 27 and so on up to 196, 16 in
    // all. The stride is at least 1, so the loop always advances.
    for (int64_t stop = 1; stop <= total; stop += stride, ++stops) {
        SCOPED_TRACE("stopped at callback " + std::to_string(stop) + " of " +
                     std::to_string(total));
        CopyFixture(fixture, path);
        {
            CDatabase database(path, kUser);
            ASSERT_TRUE(database.Open());
            Countdown countdown{stop, false};
            sqlite3_progress_handler(database.handle(), kProgressPeriod, StopAtZero, &countdown);
            // Whatever it answers must be true of the file.
            if (!database.Upgrade("1.2000")) {
                ++failed;
            } else {
                // An upgrade that reports success despite the interrupt has to have written the
                // final version.
                EXPECT_EQ(database.ReadVersion(), "1.2000");
            }
        }
        ExpectConsistent(path);
        FinishAndCheck(path);
    }
    // Each stop lies within the counted callbacks, so each must have made Upgrade report failure.
    // A smaller number would mean an interrupted statement went unnoticed.
    EXPECT_EQ(failed, stops);  // every statement of an upgrade is checked
}

TEST(UpgradeTest, UpgradeKilledAnywhereResumesCleanly) {
    const std::string path = StoragePath(kUser);
    const std::string fixture = StoragePath("fixture");
    MakeOldFile(fixture, "");
    const int64_t total = CallbacksOfWholeUpgrade(path);
    const int64_t stride = std::max<int64_t>(1, total / 4);
    // Starts half a stride in, so the kills fall inside the quarters: a total of 200 gives 26, 76,
    // 126 and 176.
    for (int64_t stop = stride / 2 + 1; stop <= total; stop += stride) {
        SCOPED_TRACE("killed at callback " + std::to_string(stop) + " of " + std::to_string(total));
        CopyFixture(fixture, path);
        // The upgrade runs in a child so that SIGKILL ends only that process. No cleanup code runs
        // in it, and the next open has only what is on disk to recover from.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CDatabase database(path, kUser);
            // _exit ends the child without running the exit handlers it inherited from the test
            // program. Codes 2 and 3 tell a failed open from an upgrade that outlived its
            // countdown.
            if (!database.Open()) _exit(2);
            Countdown countdown{stop, true};
            sqlite3_progress_handler(database.handle(), kProgressPeriod, StopAtZero, &countdown);
            database.Upgrade("1.2000");
            _exit(3);  // not reached while the countdown runs out inside
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A normal exit with either code fails here, so the file is inspected only after a real
        // kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ExpectConsistent(path);
        FinishAndCheck(path);
    }
}

TEST(UpgradeTest, FileThatCannotBeOpenedIsLeftAlone) {
    CDatabase database(AppFolder() + "/missing/storage", "missing");
    EXPECT_FALSE(database.Open());
    EXPECT_FALSE(database.Upgrade("1.2000"));
    std::ofstream(StoragePath("garbage")) << "not a database at all, just text";
    CDatabase garbage(StoragePath("garbage"), "garbage");
    // SQLite reads a file's header when a statement first needs it, so opening plain text can
    // succeed and the upgrade is where the failure shows.
    ASSERT_TRUE(garbage.Open());
    EXPECT_FALSE(garbage.Upgrade("1.2000"));
    garbage.Close();
    std::ifstream in(StoragePath("garbage"));
    // The parentheses around the first iterator keep the line from being parsed as a function
    // declaration. The whole text is compared, so a single changed or added byte would fail.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "not a database at all, just text");
}

}  // namespace
}  // namespace store_test
