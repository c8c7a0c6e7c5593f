#include "messaging/core/store/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "messaging/core/base/utils.h"
#include "messaging/core/store/schema.h"
#include "messaging/core/store/statement.h"

namespace {

std::vector<std::string> SortedUserFolders(const std::string& appFolder) {
    std::vector<std::string> users;
    ListUserFolders(appFolder, users);
    std::sort(users.begin(), users.end());
    return users;
}

}  // namespace

CDatabase::CDatabase(std::string path, std::string userId)
    : path_(std::move(path)), userId_(std::move(userId)) {}

CDatabase::~CDatabase() {
    if (open_ || db_) Close();
}

void CDatabase::SetPath(std::string path, std::string userId) {
    path_ = std::move(path);
    userId_ = std::move(userId);
}

bool CDatabase::Open() {
    if (db_) Close();
    sqlite3* db = nullptr;
    // The files were listed because they exist; do not make new ones.
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        if (db) sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, store_schema::kBusyTimeoutMs);
    db_ = db;
    open_ = true;
    return true;
}

void CDatabase::Close() {
    if (db_) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (sqlite3_close(db_) == SQLITE_OK) break;
            if (attempt < 4) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    db_ = nullptr;
    open_ = false;
}

bool CDatabase::Exec(const std::string& sql) {
    if (db_ == nullptr) return false;
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CDatabase::TableExists(const std::string& name, bool& exists) {
    CStatement statement(db_, "SELECT name FROM sqlite_master WHERE type='table' AND name = ?");
    statement.BindText(1, name);
    exists = statement.Next();
    return exists || statement.Done();
}

bool CDatabase::ReadVersion(const std::string& table, std::string& version) {
    version.clear();
    bool exists = false;
    if (!TableExists(table, exists)) return false;
    if (!exists) return true;
    // `table` is one of two fixed names, checked against sqlite_master above.
    std::string sql = "SELECT database_version FROM " + table;
    CStatement statement(db_, sql.c_str());
    while (statement.Next()) version = statement.ColumnText(0);
    return statement.Done();
}

std::string CDatabase::ReadVersion(const std::string& table) {
    std::string version;
    ReadVersion(table, version);
    return version;
}

bool CDatabase::Upgrade(const std::string& targetVersion) {
    // A version that cannot be read is not taken for a missing one.
    std::string version;
    if (!ReadVersion("QVT_VERSION", version)) return false;
    if (version == targetVersion) return true;
    // The store keeps its files in this mode anyway; here it spares a sync
    // per step, and a step is still whole or absent after a crash.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    bool backExists = false;
    if (!TableExists("QVT_VERSION_back", backExists)) return false;
    if (backExists) {
        std::string backVersion;
        if (!ReadVersion("QVT_VERSION_back", backVersion)) return false;
        if (version.empty() && !backVersion.empty()) version = backVersion;
    }
    if (version.empty()) {
        if (!UpgradeStep("1.0100")) return false;
        if (!ReadVersion("QVT_VERSION", version)) return false;
    }
    const auto& versions = store_schema::Versions();
    for (size_t i = 0; i + 1 < versions.size(); ++i) {
        if (version != versions[i]) continue;
        if (!UpgradeStep(versions[i + 1])) return false;
        if (!ReadVersion("QVT_VERSION", version)) return false;
    }
    return version == targetVersion;
}

bool CDatabase::UpgradeStep(const std::string& version) {
    if (db_ == nullptr) return false;
    Transaction transaction(db_);
    if (!RunStep(version)) {
        transaction.Rollback();
        return false;
    }
    return transaction.Commit();
}

bool CDatabase::RunStep(const std::string& version) {
    // An interrupted or failed statement may end the transaction on its own;
    // nothing after that may run outside it.
    auto inStep = [this] { return !sqlite3_get_autocommit(db_); };
    auto run = [&](const std::string& sql) { return Exec(sql) && inStep(); };

    store_schema::StatementMap creates = store_schema::CreateStatements(version, false);
    std::string index = creates[store_schema::kIndexKey];
    creates.erase(store_schema::kIndexKey);

    for (const auto& [key, create] : creates) {
        if (create.empty()) continue;
        const std::string back = key + "_back";
        const bool isVersionTable = key == "QVT_VERSION";
        bool backExisted = false;
        if (!TableExists(back, backExisted) || !inStep()) return false;
        if (!backExisted && !(version == "1.0100" && isVersionTable)) {
            if (!run("ALTER TABLE " + key + " RENAME TO " + back)) return false;
        }
        if (backExisted && !isVersionTable) {
            // An earlier run stopped inside this step. The back copy still
            // holds every row; a new table it may have made is rebuilt.
            if (!run("DROP TABLE IF EXISTS " + key)) return false;
        }
        if (!run(create) && !(isVersionTable && inStep())) return false;
    }

    // A copy that fails would leave its table empty under the new version.
    for (const auto& [key, copy] : store_schema::CopyStatements(version)) {
        if (copy.empty()) continue;
        if (!run(copy)) return false;
    }

    for (const auto& [key, create] : store_schema::CreateStatements(version, true)) {
        if (key == store_schema::kIndexKey) continue;
        bool backExists = false;
        if (!TableExists(key + "_back", backExists)) return false;
        // A back table left behind would be refilled from by a later step.
        if (backExists && !run("DROP TABLE " + key + "_back")) return false;
    }
    if (!index.empty() && !Exec(index)) {
        // Already there is fine; missing would never be made again.
        CStatement statement(db_,
                             "SELECT 1 FROM sqlite_master WHERE type='index' AND name='qvt_mi'");
        if (!statement.Next()) return false;
    }
    return inStep();
}

void CDatabase::UpgradeAll(const std::string& appFolder, const std::string& targetVersion) {
    for (const std::string& user : SortedUserFolders(appFolder)) {
        SetPath(appFolder + "/" + user + "/storage", user);
        Open();
        Upgrade(targetVersion);
        Close();
    }
}

std::string CDatabase::FindUserBySession(const std::string& appFolder,
                                         const std::string& sessionId) {
    for (const std::string& user : SortedUserFolders(appFolder)) {
        SetPath(appFolder + "/" + user + "/storage", user);
        if (!Open()) continue;
        bool found = false;
        {
            CStatement statement(db_, "SELECT 1 FROM QVT_SESSION WHERE session_id = ?");
            statement.BindText(1, sessionId);
            found = statement.Next();
        }
        Close();
        if (found) return user;
    }
    return {};
}
