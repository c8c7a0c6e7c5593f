/*
 * Registers sound files under numeric ids and, instead of sounding them, appends the path of a
 * played id to a list. One process-wide record, guarded by its mutex, holds both.
 */
#include "platform/media/system_sound.h"

#include <fstream>
#include <map>
#include <mutex>

namespace pf {
namespace {

constexpr int32_t kFileUnreadable = -43;        // as the platform reports a missing file
constexpr int32_t kNotASoundFile = 1954115647;  // 'typ?'

struct Sounds {
    std::mutex mu;
    SystemSoundId next = 4096;
    std::map<SystemSoundId, std::string> files;
    std::vector<std::string> played;
};

Sounds& sounds() {
    // Never destroyed, so a call made during static destruction still finds a live mutex.
    static auto* s = new Sounds;
    return *s;
}

}  // namespace

int32_t SystemSounds::createSystemSoundId(const std::string& path, SystemSoundId& id) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kFileUnreadable;
    char magic[4] = {};
    // A file shorter than four bytes fails the read and gets this status too.
    if (!in.read(magic, 4) || std::string(magic, 4) != "caff") return kNotASoundFile;
    Sounds& s = sounds();
    std::lock_guard hold(s.mu);
    id = s.next++;
    s.files[id] = path;
    return 0;
}

void SystemSounds::disposeSystemSoundId(SystemSoundId id) {
    Sounds& s = sounds();
    std::lock_guard hold(s.mu);
    s.files.erase(id);
}

void SystemSounds::playSystemSound(SystemSoundId id) {
    Sounds& s = sounds();
    std::lock_guard hold(s.mu);
    auto it = s.files.find(id);
    if (it != s.files.end()) s.played.push_back(it->second);
}

std::vector<std::string> SystemSounds::played() {
    Sounds& s = sounds();
    std::lock_guard hold(s.mu);
    return s.played;
}

void SystemSounds::reset() {
    Sounds& s = sounds();
    std::lock_guard hold(s.mu);
    // The counter stays: after ids 4096 and 4097 the next file gets 4098, and a stale id plays
    // nothing.
    s.files.clear();
    s.played.clear();
}

}  // namespace pf
