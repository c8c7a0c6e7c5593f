#pragma once
// Works on stored user databases without keeping them open: brings every
// user's file to the current schema at start, and finds the user whose file
// holds a token's session. Each use is a local object.
#include <string>

struct sqlite3;

class CDatabase {
  public:
    CDatabase() = default;
    CDatabase(std::string path, std::string userId);
    virtual ~CDatabase();
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // Upgrades the "storage" file of every user folder under `appFolder`.
    void UpgradeAll(const std::string& appFolder, const std::string& targetVersion);
    // The user (folder name) whose file holds `sessionId`, or "".
    std::string FindUserBySession(const std::string& appFolder, const std::string& sessionId);

    // Walks the open file from its version to `targetVersion`, one step at a
    // time; true when the file is then at the target.
    bool Upgrade(const std::string& targetVersion);
    // The step that leads to `version`, as one transaction: when anything in
    // it fails, the file keeps its tables, rows and version.
    bool UpgradeStep(const std::string& version);

    bool Open();
    void Close();

    void SetPath(std::string path, std::string userId);
    const std::string& path() const { return path_; }
    const std::string& userId() const { return userId_; }
    bool IsOpen() const { return open_; }
    // The open handle (null while closed); for diagnosis and tests.
    sqlite3* handle() const { return db_; }

    // database_version of the last row of `table`, or "" when it is missing.
    std::string ReadVersion(const std::string& table = "QVT_VERSION");

  private:
    // False when the question could not be answered.
    bool TableExists(const std::string& name, bool& exists);
    bool ReadVersion(const std::string& table, std::string& version);
    bool Exec(const std::string& sql);
    bool RunStep(const std::string& version);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string userId_;
    bool open_ = false;
};
