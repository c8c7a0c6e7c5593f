/*
 * Gives the store's tests a ready store and an independent view of the file behind it. StoreTest
 * makes the user's folder and opens store_ there before each test; its short insert methods fill
 * in the arguments tests rarely vary. Peek opens the same kind of file through plain SQLite, so a
 * test can check rows without relying on the store's own reading code. The path helpers build on
 * one another, all below the test home, and the folder has to exist before a database is opened in
 * it.
 */
#pragma once
// Shared by the store's tests: a store opened for one user under the test's
// home, and a second connection for looking at its rows directly.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/core/base/utils.h"
#include "messaging/core/store/database.h"
#include "messaging/core/store/message_store.h"
#include "tests/support/test_support.h"

namespace store_test {

inline constexpr const char* kUser = "me";
inline constexpr const char* kGroupList = "9B1E4C27-3D8A-4F65-B0C2-71E5A9D4F308";

// A plain connection to a database file.
class Peek {
  public:
    // Without `create`, a missing file is a test failure and not a new empty database. SQLite
    // normally hands back a handle even when opening fails, which is why the error text can be
    // read from db_ and the destructor still closes it.
    explicit Peek(const std::string& path, bool create = false) {
        int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
        }
        // Waits up to 5 seconds for a lock held by another connection, such as an open store,
        // before giving up with a busy error.
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Peek() { sqlite3_close(db_); }
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;

    bool Exec(const std::string& sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (error ? error : "?");
        sqlite3_free(error);
        return rc == SQLITE_OK;
    }
    // Every row, each column as text ("NULL" for null), joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
            return rows;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i) row += '|';
                const unsigned char* text = sqlite3_column_text(statement, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }
    std::string Text(const std::string& sql) {
        auto rows = Rows(sql);
        return rows.empty() ? "<none>" : rows.front();
    }
    // Reads the leading number of the first row: "5|6" gives 5. A null arrives as the text "NULL",
    // which makes std::stoll throw.
    int64_t Int(const std::string& sql) {
        auto rows = Rows(sql);
        return rows.empty() ? -999 : std::stoll(rows.front());
    }
    sqlite3* db() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

inline std::string AppFolder() {
    return (pf::test::testHome() / "Documents" / "appkey").string();
}

inline std::string MakeUserFolder(const std::string& user) {
    std::string folder = AppFolder() + "/" + user;
    std::filesystem::create_directories(folder);
    return folder;
}

// One user's store, open for the whole test, on the virtual clock.
class StoreTest : public pf::test::VirtualTimeTest {
  protected:
    void SetUp() override {
        MakeUserFolder(kUser);
        ASSERT_EQ(store_.Open(AppFolder(), kUser), 1);
    }

    std::string Path() const { return AppFolder() + "/" + kUser + "/storage"; }

    // A received text message from `sender`, counted as unread unless said.
    int64_t Receive(const std::string& target, int32_t type, const std::string& content,
                    int64_t sentTime, const std::string& sender = "vet", int32_t countedRead = 0,
                    bool* created = nullptr) {
        // Status 30 here against 10 in Send keeps received rows apart from those still being sent.
        return store_.InsertMessage(target, type, "QV:TxtMsg", sender, content, nullptr, nullptr, 1,
                                    countedRead, 30, 0, sentTime, 0, created);
    }
    // A message this user sends, still sending.
    int64_t Send(const std::string& target, int32_t type, const std::string& content,
                 int64_t sentTime = 0) {
        return store_.InsertMessage(target, type, "QV:TxtMsg", kUser, content, "push", "data", 0, 0,
                                    10, 0, sentTime, 0, nullptr);
    }

    int64_t Unread(const std::string& target, int32_t type) {
        return store_.GetUnreadCount(target, type);
    }

    CMessageStore store_;
};

}  // namespace store_test
