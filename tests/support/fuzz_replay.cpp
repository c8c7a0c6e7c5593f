/*
 * Runs a fuzz body over the files below a corpus folder and returns their number, which the
 * FuzzCorpus tests require to be above zero.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/fuzz_target.h"
#include "tests/support/test_support.h"

namespace pf::test {

size_t replayCorpus(const char* corpus, int (*one)(const uint8_t* data, size_t size)) {
    std::filesystem::path folder = sourceDir() / corpus;
    // Checked first because the directory iterator throws on a missing folder.
    if (!std::filesystem::is_directory(folder)) {
        ADD_FAILURE() << "no corpus folder " << folder;
        return 0;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // In name order, so a failure repeats the same way.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // An empty file still runs, with size 0 and a data pointer that may be null.
        one(bytes.data(), bytes.size());
    }
    return files.size();
}

}  // namespace pf::test
