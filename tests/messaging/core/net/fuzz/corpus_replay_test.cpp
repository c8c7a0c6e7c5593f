// Replays the fuzzing corpus (and every crash it ever found) in the normal build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/test_support.h"

// Defined by the fuzz target this test is linked with; here it is called as a plain function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FrameFuzzCorpus, EveryInputIsHandled) {
    auto folder = pf::test::sourceDir() / "tests/messaging/core/net/fuzz/corpus";
    // The test stops here if the folder is missing, because directory_iterator would throw on it.
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++count;
    }
    // With an empty folder the loop would pass without replaying anything.
    EXPECT_GT(count, 0u);
}
