/*
 * Holds settings as one JSON object in memory and mirrors it to a file. The constructor loads that
 * file once; from then on reads come from memory, while a change passes through setObject() or
 * removeObject() to writeLocked() and writeFileAtomically() before the lock mu_ is let go. The
 * typed readers take a copy through objectForKey() and convert it outside the lock. The shared
 * instance is created and retired under a mutex of its own.
 */
#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

namespace pf {
namespace {

constexpr const char* kDataTag = "$data";

// Guards both gStandard and gRetired.
std::mutex gStandardMu;
std::unique_ptr<UserDefaults> gStandard;
// Reset instances stay alive: a thread left over from an earlier test may
// still hold a reference.
std::vector<std::unique_ptr<UserDefaults>> gRetired;

// write() may accept fewer bytes than offered, so the loop drops the accepted part and offers the
// rest: 10 bytes of which 4 went through leave 6 for the next round. A call interrupted by a
// signal is simply repeated.
bool writeAll(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// The temporary file lies in the target's own folder because rename() cannot move a file across
// filesystems.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::string tmp = path.string() + ".tmp-XXXXXX";
    // mkstemp() overwrites the six X in place, so from here on tmp holds the real name that
    // rename() and unlink() need.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    // The contents must be on disk before the rename; otherwise a power loss could leave the final
    // name pointing at an incomplete file.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    // close() stands left of the && so that it runs after a failed write too; swapped, the
    // descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    std::string dir = path.has_parent_path() ? path.parent_path().string() : ".";
    // By now the new file is in place, so failing to open the folder does not turn the result into
    // false.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Creating the instance under the lock means that two threads asking first at the same time get
// the same object.
UserDefaults& UserDefaults::standard() {
    std::lock_guard g(gStandardMu);
    if (!gStandard) {
        gStandard = std::make_unique<UserDefaults>(preferencesDirectory() / "pemo.defaults.json");
    }
    return *gStandard;
}

// Moving from gStandard leaves it null, which is what makes the next standard() build a fresh
// instance.
void UserDefaults::resetStandard() {
    std::lock_guard g(gStandardMu);
    if (gStandard) gRetired.push_back(std::move(gStandard));
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

// Takes no lock because just the constructor calls it. values_ is replaced by a parsed object or
// else keeps its initial empty one.
void UserDefaults::load() {
    std::error_code ec;
    // A missing file is a normal first start: nothing is logged or renamed.
    if (!std::filesystem::exists(file_, ec)) return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    std::string reason;
    if (!in) {
        reason = "unreadable";
    } else {
        // With false as the last argument bad text yields a discarded value instead of an
        // exception. An empty file ends up as "not JSON" too.
        auto parsed = nlohmann::json::parse(ss.str(), nullptr, false);
        if (parsed.is_discarded()) {
            reason = "not JSON";
        } else if (!parsed.is_object()) {
            // Valid JSON such as [1, 2] comes here; the lookups by key need an object.
            reason = "not a dictionary";
        } else {
            values_ = std::move(parsed);
            return;
        }
    }
    // Keep the unreadable file for a person to look at; the next write would
    // replace it otherwise.
    std::filesystem::path aside = file_;
    aside += ".corrupt";
    // An older ".corrupt" file of the same name is replaced, so the latest bad file is the one
    // kept.
    std::filesystem::rename(file_, aside, ec);
    log("UserDefaults: %s is %s; starting with empty defaults", file_.c_str(), reason.c_str());
}

// The caller must hold mu_. Text that is not valid UTF-8 is written with replacement characters,
// where dump() would throw by default. After a failure the new value stays in memory, and the next
// write carries it along.
bool UserDefaults::writeLocked() {
    if (writeFileAtomically(file_,
                            values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)))
        return true;
    log("UserDefaults: cannot write %s: %s", file_.c_str(), std::strerror(errno));
    return false;
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard g(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    // Handled before locking: removeObject() takes mu_ itself, and a std::mutex must not be locked
    // twice by one thread.
    if (value.is_null()) {
        removeObject(key);
        return;
    }
    std::lock_guard g(mu_);
    values_[key] = value;
    writeLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard g(mu_);
    // Removing an absent key erases nothing and so costs no file write.
    if (values_.erase(key) > 0) writeLocked();
}

// A number comes back as its JSON text, 42 as "42"; booleans, arrays and dictionaries give
// nothing.
std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

// Fractions are cut toward zero, so 2.9 gives 2. Text is read up to the first character that does
// not fit: "12abc" gives 12, while "abc" or a number too large for the type throws and gives 0.
int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
    if (v->is_number_float()) return static_cast<int64_t>(v->get<double>());
    if (v->is_string()) {
        try {
            return std::stoll(v->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0.0;
    // Booleans need their own branch, since is_number() is false for them.
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        try {
            return std::stod(v->get<std::string>());
        } catch (...) {
            return 0.0;
        }
    }
    return 0.0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        auto s = v->get<std::string>();
        // Text counts as true by an exact word or by its first character: "10" is true, "0", "01"
        // and "True" are false.
        return s == "YES" || s == "yes" || s == "true" || s == "TRUE" ||
               (!s.empty() && s[0] >= '1' && s[0] <= '9');
    }
    return false;
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    return dataFromValue(*v);
}

std::optional<nlohmann::json> UserDefaults::arrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_array()) return std::nullopt;
    return v;
}

std::optional<nlohmann::json> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto v = objectForKey(key);
    // Tagged data is a JSON object as well, so it is refused here and left to dataForKey().
    if (!v || !v->is_object() || dataFromValue(*v)) return std::nullopt;
    return v;
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    setObject(key, value);
}
void UserDefaults::setInteger(const std::string& key, int64_t value) {
    setObject(key, value);
}
void UserDefaults::setDouble(const std::string& key, double value) {
    setObject(key, value);
}
void UserDefaults::setBool(const std::string& key, bool value) {
    setObject(key, value);
}
void UserDefaults::setData(const std::string& key, const Bytes& value) {
    setObject(key, dataValue(value));
}

bool UserDefaults::synchronize() {
    std::lock_guard g(mu_);
    return writeLocked();
}

nlohmann::json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard g(mu_);
    return values_;
}

nlohmann::json UserDefaults::dataValue(const Bytes& bytes) {
    // The inner braces form a pair that starts with text, which the library turns into an object
    // with one member, not an array.
    return nlohmann::json{{kDataTag, base64Encode(std::span<const uint8_t>(bytes))}};
}

std::optional<Bytes> UserDefaults::dataFromValue(const nlohmann::json& value) {
    // Exactly one member is required, so a dictionary that holds "$data" beside other keys stays a
    // dictionary.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    auto it = value.find(kDataTag);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get<std::string>());
}

}  // namespace pf
