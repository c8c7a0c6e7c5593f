#include "tests/support/test_support.h"

#include <cstdlib>

namespace pf::test {

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound,
               const std::string& what, SourceLocation where) {
    if (runMainLoopUntil(pred, bound)) return true;
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "pumped the main queue for " << bound.count() << " ms but " << what << " never held";
    return false;
}

void advanceAndDrain(VirtualClock& clock, Duration d) {
    clock.advance(d);
    drainMainQueue();
}

std::filesystem::path testHome() {
    const char* home = std::getenv("PEMO_HOME");
    return home ? std::filesystem::path(home) : std::filesystem::path();
}

std::filesystem::path sourceDir() {
    const char* dir = std::getenv("PEMO_SOURCE_DIR");
    return dir && *dir ? std::filesystem::path(dir)
                       : std::filesystem::path(PEMO_SOURCE_DIR_DEFAULT);
}

}  // namespace pf::test
