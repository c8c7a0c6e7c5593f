#pragma once
// User defaults: typed values under text keys, kept in memory and written
// through to one JSON file under the home ("Library/Preferences"). Every write
// replaces the file atomically; a file that cannot be read starts the
// defaults empty (one logged line, the bad file kept beside as ".corrupt").
//
// Values are JSON: text, numbers, booleans, arrays, dictionaries. Data (bytes)
// is a tagged JSON object (see dataValue()), also inside arrays and
// dictionaries.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

namespace pf {

class UserDefaults {
  public:
    // The program's defaults, in preferencesDirectory()/"pemo.defaults.json".
    static UserDefaults& standard();
    // Drops the standard defaults from memory; the next standard() reads the
    // file under the home of that moment (tests, between cases, and to see
    // what a restarted process would read).
    static void resetStandard();

    explicit UserDefaults(std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The value, or nothing when the key is absent.
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    // Stores a copy; a JSON null removes the key.
    void setObject(const std::string& key, const nlohmann::json& value);
    void removeObject(const std::string& key);

    std::optional<std::string> stringForKey(const std::string& key) const;
    // 0 / 0.0 / false when absent or of another kind; numeric text converts.
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<Bytes> dataForKey(const std::string& key) const;
    std::optional<nlohmann::json> arrayForKey(const std::string& key) const;
    std::optional<nlohmann::json> dictionaryForKey(const std::string& key) const;

    void setString(const std::string& key, const std::string& value);
    void setInteger(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setBool(const std::string& key, bool value);
    void setData(const std::string& key, const Bytes& value);

    // Writes the current values out; false (and a logged line) when it could
    // not. Writes already happen on every change; this retries a failed one.
    bool synchronize();

    // A dictionary of every key and value.
    nlohmann::json dictionaryRepresentation() const;
    const std::filesystem::path& file() const { return file_; }

    // Data as a JSON value: {"$data": "<Base64>"}.
    static nlohmann::json dataValue(const Bytes& bytes);
    static std::optional<Bytes> dataFromValue(const nlohmann::json& value);

  private:
    void load();
    bool writeLocked();

    std::filesystem::path file_;
    mutable std::mutex mu_;
    nlohmann::json values_ = nlohmann::json::object();
};

// Writes `contents` to `path` atomically: a temporary file beside it, fsync,
// rename, fsync of the folder. False on failure (the old file stays).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace pf
