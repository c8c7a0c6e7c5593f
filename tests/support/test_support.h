#pragma once
// Helpers for every test program. The test main binds the test thread as the
// main thread and gives each test a fresh, empty PEMO_HOME (with the cached
// home and the standard user defaults reset).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#if __has_include(<source_location>)
#include <source_location>
#endif

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"

namespace pf::test {

// Where a helper was called from. std::source_location where the library
// has it; compilers whose library lacks the builtin (clang 14 with
// libstdc++ 12) get the same from __builtin_FILE and __builtin_LINE.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
    static SourceLocation current(const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) {
        return SourceLocation{file, line};
    }
    const char* file_name() const { return file_; }
    unsigned line() const { return line_; }
    const char* file_;
    unsigned line_;
};
#endif

// Pumps the main queue until pred() holds. When `bound` of real time passes
// first, records a test failure at the caller's line naming `what`, and
// returns false. Use as ASSERT_TRUE(pumpUntil(...)) to stop the test there.
bool pumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds bound = std::chrono::seconds(10),
               const std::string& what = "the condition",
               SourceLocation where = SourceLocation::current());

// Runs the main queue until the global queues hold no work and nothing on
// the main queue is due, so late completions of one test's exchanges never
// reach the next. False when work was still going after `bound`.
bool settleBackgroundWork(std::chrono::milliseconds bound = std::chrono::seconds(20));

// Advances the virtual clock, then runs the main-queue work that became due.
void advanceAndDrain(VirtualClock& clock, Duration d);

// The current test's PEMO_HOME.
std::filesystem::path testHome();
// A new folder "<prefix>-XXXXXX" under the temporary folder that lasts as
// long as the test program (the messaging engine keeps the folders it
// started with) and is removed when it ends; empty when none could be made.
std::filesystem::path makeProgramFolder(const std::string& prefix);
// Makes `folder` the home (PEMO_HOME) of what follows, with fresh user defaults.
void useHome(const std::filesystem::path& folder);
// The repository's root folder (from PEMO_SOURCE_DIR, else the checkout the
// program was built in).
std::filesystem::path sourceDir();

// A fixture with the virtual clock installed for the whole test.
class VirtualTimeTest : public ::testing::Test {
  protected:
    // Advances time and runs the main-queue work that became due.
    void advance(Duration d) { advanceAndDrain(clock_, d); }
    VirtualClock clock_;
};

}  // namespace pf::test
