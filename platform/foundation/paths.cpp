/*
 * Works out the application's folders below one home and creates each when it is asked for.
 * homeDirectory reads the environment once and keeps the answer in gHome until resetPaths clears
 * it; the other folders are built on its result. executableDirectory stands apart and asks the
 * system each time.
 */
#include "platform/foundation/paths.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace pf {
namespace {

std::mutex gMu;
std::optional<std::filesystem::path> gHome;

std::filesystem::path ensure(std::filesystem::path p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);  // a failure shows when the file is used
    return p;
}

}  // namespace

std::filesystem::path homeDirectory() {
    std::lock_guard g(gMu);
    if (!gHome) {
        const char* env = std::getenv("PEMO_HOME");
        // An empty variable counts as unset. With only HOME=/home/user the result is
        // /home/user/.local/share/pemo; with neither set it is /tmp/.local/share/pemo.
        if (env && *env) {
            gHome = std::filesystem::path(env);
        } else {
            const char* user = std::getenv("HOME");
            gHome = std::filesystem::path(user && *user ? user : "/tmp") / ".local/share/pemo";
        }
    }
    // Done on every call, so a home deleted in between is made again.
    return ensure(*gHome);
}

std::filesystem::path documentsDirectory() {
    return ensure(homeDirectory() / "Documents");
}
std::filesystem::path libraryDirectory() {
    return ensure(homeDirectory() / "Library");
}
std::filesystem::path cachesDirectory() {
    return ensure(homeDirectory() / "Library/Caches");
}
std::filesystem::path preferencesDirectory() {
    return ensure(homeDirectory() / "Library/Preferences");
}
std::filesystem::path temporaryDirectory() {
    return ensure(homeDirectory() / "tmp");
}

void resetPaths() {
    std::lock_guard g(gMu);
    gHome.reset();
}

std::filesystem::path executableDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

}  // namespace pf
