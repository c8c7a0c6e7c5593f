#pragma once
// Helpers for every test program. The test main binds the test thread as the
// main thread and gives each test a fresh, empty PEMO_HOME (with the cached
// home and the standard user defaults reset).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"

namespace pf::test {

// Pumps the main queue until pred() holds. When `bound` of real time passes
// first, records a test failure at the caller's line naming `what`, and
// returns false. Use as ASSERT_TRUE(pumpUntil(...)) to stop the test there.
bool pumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds bound = std::chrono::seconds(10),
               const std::string& what = "the condition",
               std::source_location where = std::source_location::current());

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
// The repository's root folder (from PEMO_SOURCE_DIR, else the build-time path).
std::filesystem::path sourceDir();

// A fixture with the virtual clock installed for the whole test.
class VirtualTimeTest : public ::testing::Test {
  protected:
    // Advances time and runs the main-queue work that became due.
    void advance(Duration d) { advanceAndDrain(clock_, d); }
    VirtualClock clock_;
};

}  // namespace pf::test
