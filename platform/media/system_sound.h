#pragma once
// Short system sounds made from sound files (alerts, clicks). Headless:
// playing records which file would have sounded. Safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

using SystemSoundId = uint32_t;

class SystemSounds {
  public:
    // 0 and a new id for a readable Core Audio ("caff") file; a non-zero
    // status, with `id` unchanged, for a missing or unreadable one.
    static int32_t createSystemSoundId(const std::string& path, SystemSoundId& id);
    static void disposeSystemSoundId(SystemSoundId id);
    // An unknown id plays nothing.
    static void playSystemSound(SystemSoundId id);

    // The file of every sound played, oldest first.
    static std::vector<std::string> played();
    // Forgets every id and what was played.
    static void reset();
};

}  // namespace pf
