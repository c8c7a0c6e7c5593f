/*
 * Starts a client in the test's home folder, records what it reports, and can make its store file
 * reject chosen messages. The recorder takes callbacks under a mutex and wakes threads blocked in
 * its Wait methods; its getters hand out copies, so a test can look through them while callbacks
 * go on. The refusal works through the database file itself, by a trigger the client's own
 * connection runs into, so the store has to exist before a StoreRefusal is made.
 */
#pragma once
// Listeners that record what the engine tells them, for the client tests.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/core/base/listeners.h"
#include "messaging/core/qvnet_client.h"
#include "tests/support/test_support.h"

// Starts `client` in the test's home, with its cache and documents folders.
inline void InitInTestHome(QVnetClient& client, const char* appKey, const char* deviceToken) {
    // Both folders are made before Init is given their paths; create_directories accepts folders
    // that are already there.
    auto home = pf::test::testHome();
    std::filesystem::create_directories(home / "Documents");
    std::filesystem::create_directories(home / "Caches");
    client.Init(appKey, "com.pemo.test", deviceToken, (home / "Caches").c_str(),
                (home / "Documents").c_str());
}

struct Delivered {
    std::string target, sender, objectName, content;
    int type = 0;
    int64_t id = 0;
    int direction = 0;
    int readStatus = 0;
    int sendStatus = 0;
    int64_t sentTime = 0;
    int left = 0;
};

class RecordingListener : public MessageListener, public ExceptionListener {
  public:
    void OnAnswer(const CMessageInfo& m, int32_t left) override {
        std::lock_guard hold(mu_);
        // Filled by position, in the member order of Delivered, with the view contents copied into
        // strings.
        messages_.push_back({std::string(m.targetId.View()), std::string(m.senderUserId.View()),
                             std::string(m.objectName.View()), std::string(m.content.View()),
                             m.conversationType, m.messageId, m.messageDirection, m.receivedStatus,
                             m.sentStatus, m.sentTime, left});
        cv_.notify_all();
    }
    void OnAnswer(int32_t status, const char* text) override {
        std::lock_guard hold(mu_);
        statuses_.emplace_back(status, text ? text : "");
        cv_.notify_all();
    }

    bool WaitMessages(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(mu_);
        return cv_.wait_for(hold, bound, [&] { return messages_.size() >= n; });
    }
    bool WaitContent(const std::string& content,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(mu_);
        // Scans everything recorded so far on each wake-up, so the content may have arrived before
        // the call and in any position.
        return cv_.wait_for(hold, bound, [&] {
            for (const auto& m : messages_) {
                if (m.content == content) return true;
            }
            return false;
        });
    }
    bool WaitStatuses(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock hold(mu_);
        return cv_.wait_for(hold, bound, [&] { return statuses_.size() >= n; });
    }
    std::vector<Delivered> messages() {
        std::lock_guard hold(mu_);
        return messages_;
    }
    std::vector<std::pair<int, std::string>> statuses() {
        std::lock_guard hold(mu_);
        return statuses_;
    }
    size_t CountStatus(int code) {
        std::lock_guard hold(mu_);
        size_t n = 0;
        // The comparison yields 0 or 1, so this adds one for each status with the code.
        for (auto& s : statuses_) n += s.first == code;
        return n;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Delivered> messages_;
    std::vector<std::pair<int, std::string>> statuses_;
};

// Makes a user's store file refuse to write messages with the given contents,
// as a full disk would, through a second connection to the same file.
class StoreRefusal {
  public:
    // Opens without the create flag, so a wrong path fails instead of making an empty database;
    // ok() then stays false.
    StoreRefusal(const std::string& path, const std::vector<std::string>& contents) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        // Triggers belong to the file's schema, so this one also fires for inserts made on other
        // connections. RAISE(ABORT) makes the insert fail and undoes only that statement.
        ok_ =
            Run("CREATE TABLE refused(content TEXT);"
                "CREATE TRIGGER refuse BEFORE INSERT ON QVT_MESSAGE "
                "WHEN NEW.content IN (SELECT content FROM refused) "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        for (const auto& content : contents) {
            sqlite3_stmt* stmt = nullptr;
            // Once a step has failed the && skips the rest: stmt stays null and the block below is
            // passed over.
            ok_ = ok_ && sqlite3_prepare_v2(db_, "INSERT INTO refused VALUES(?)", -1, &stmt,
                                            nullptr) == SQLITE_OK;
            if (stmt != nullptr) {
                // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
                sqlite3_bind_text(stmt, 1, content.c_str(), -1, SQLITE_TRANSIENT);
                ok_ = ok_ && sqlite3_step(stmt) == SQLITE_DONE;
                sqlite3_finalize(stmt);
            }
        }
    }
    // Closing does not end the refusal: trigger and table stay in the file until Lift drops them.
    // Closing a null handle does nothing.
    ~StoreRefusal() { sqlite3_close(db_); }
    StoreRefusal(const StoreRefusal&) = delete;
    StoreRefusal& operator=(const StoreRefusal&) = delete;

    bool ok() const { return ok_; }
    // The disk has room again.
    bool Lift() { return Run("DROP TRIGGER refuse; DROP TABLE refused;"); }

  private:
    bool Run(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3* db_ = nullptr;
    // Tells whether the whole setup worked; a test should assert it before relying on refused
    // writes.
    bool ok_ = false;
};
