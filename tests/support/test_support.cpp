/*
 * Lets a test wait on the main queue and gives it folders and names of its own. The waiting
 * helpers run the queued blocks on the calling thread, so they belong on the thread bound as main.
 * The home lives in PEMO_HOME: testHome reads it back, and useHome replaces it. Names draw on one
 * serial that startTestNames moves on.
 */
#include "tests/support/test_support.h"

#include "tests/support/unique_names.h"

#include <stdlib.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace pf::test {

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound,
               const std::string& what, SourceLocation where) {
    if (runMainLoopUntil(pred, bound)) return true;
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "pumped the main queue for " << bound.count() << " ms but " << what << " never held";
    return false;
}

bool settleBackgroundWork(std::chrono::milliseconds bound) {
    bool settled = runMainLoopUntil(
        [] {
            // The count is read again after the drain because a drained block may have started new
            // global work. A drain that ran something also fails this pass, and the predicate is
            // tried again.
            return globalTasksInProgress() == 0 && drainMainQueue() == 0 &&
                   globalTasksInProgress() == 0;
        },
        bound);
    if (!settled) ADD_FAILURE() << "background work still going after " << bound.count() << " ms";
    return settled;
}

void advanceAndDrain(VirtualClock& clock, Duration d) {
    clock.advance(d);
    drainMainQueue();
}

std::filesystem::path testHome() {
    const char* home = std::getenv("PEMO_HOME");
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

std::filesystem::path makeProgramFolder(const std::string& prefix) {
    static std::mutex mu;
    static std::vector<std::filesystem::path>* made = nullptr;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    std::lock_guard hold(mu);
    // The list is never deleted, so no static destructor can take it before the exit handler walks
    // it. Creating it and registering the handler together keeps the handler to one.
    if (made == nullptr) {
        made = new std::vector<std::filesystem::path>;
        std::atexit([] {
            std::lock_guard atEnd(mu);
            for (const auto& folder : *made) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
    }
    made->push_back(pattern);
    return pattern;
}

void useHome(const std::filesystem::path& folder) {
    ::setenv("PEMO_HOME", folder.c_str(), 1);
    // The variable must be set first, so that whatever looks the home up after these resets finds
    // the new folder.
    resetPaths();
    UserDefaults::resetStandard();
}

namespace {
// It is never reset: two tests run twice get 1, 2, then 3, 4.
int testSerial = 0;
}  // namespace

void startTestNames() {
    ++testSerial;
}

std::string uniqueName(const std::string& base) {
    return base + "-" + std::to_string(testSerial);
}

std::filesystem::path sourceDir() {
    const char* dir = std::getenv("PEMO_SOURCE_DIR");
    if (dir && *dir) return dir;
    // The test programs are built under the checkout (build/<preset>/...). Found
    // from the program's own place rather than a path compiled in, which would
    // give every clone's objects a hash of their own in the compiler cache.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // From /src/build/debug/tests it tries /src/build/debug, /src/build, then /src, and gives up
    // at the root.
    for (std::filesystem::path at = exe.parent_path(); !ec && at.has_relative_path();
         at = at.parent_path()) {
        if (std::filesystem::exists(at / "tests" / "support" / "test_support.h", ec)) return at;
    }
    return std::filesystem::current_path();
}

}  // namespace pf::test
