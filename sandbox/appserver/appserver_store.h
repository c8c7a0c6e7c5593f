#pragma once
// The stand-in application server's records in SQLite: doctors, pet owners,
// pets, treatment records, schedule entries, posts and pictures. Each record
// is a JSON object as the replies carry it; picture addresses are kept
// relative ("pictures/<name>") and made absolute when a reply is built.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox::appserver {

class Store {
  public:
    // Opens (creating when needed) the database file; false on failure.
    bool open(const std::filesystem::path& file);
    void close();
    ~Store() { close(); }

    // Fills the demo practice when the database holds no doctor yet.
    void seedIfEmpty();

    enum class Kind { Doctor, Owner, Pet, Diagnosis, Schedule, Activity };

    std::optional<nlohmann::json> find(Kind kind, int64_t id);
    // Records whose parent column (the doctor of owners, schedules and posts,
    // the owner of pets, the pet of treatment records) is `parent`, by id.
    std::vector<nlohmann::json> children(Kind kind, int64_t parent);
    // Inserts a record (its "id" is set) and returns it.
    nlohmann::json insert(Kind kind, int64_t parent, nlohmann::json record);
    // Replaces a record's members by the given ones ("id" stays); nothing
    // when there is no such record.
    std::optional<nlohmann::json> update(Kind kind, int64_t id, const nlohmann::json& members);
    bool remove(Kind kind, int64_t id);

    std::optional<nlohmann::json> doctorByMobile(const std::string& mobile);
    // The stored password check: MD5 of the password followed by the salt.
    static std::string passwordHash(const std::string& password, const std::string& salt);

    // Stores a picture under a new name; returns "pictures/<name>".
    std::string storePicture(const std::string& bytes, const std::string& extension);
    std::optional<std::string> picture(const std::string& name);

  private:
    bool exec(const char* sql);
    int64_t parentOf(Kind kind, const nlohmann::json& record) const;
    void seed();

    std::recursive_mutex mu_;
    sqlite3* db_ = nullptr;
};

// The demo practice's sign-in.
inline constexpr const char* kDemoMobile = "13800138000";
inline constexpr const char* kDemoPassword = "pemo2024";
inline constexpr int64_t kDemoDoctorId = 1001;

// A record as replies and the store carry it; bytes that are not UTF-8 are
// replaced rather than thrown on.
inline std::string dump(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sandbox::appserver
