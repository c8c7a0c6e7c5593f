#pragma once
// One source is both a libFuzzer target and a test. Built with PEMO_FUZZER
// (the fuzz preset's *_fuzzer programs) the body is LLVMFuzzerTestOneInput;
// in every other build it becomes a test, FuzzCorpus.<Name>, that runs the
// body on each file of the committed corpus folder (a path from the
// repository root), so every crash once found stays mended.
//
//   PEMO_FUZZ_TARGET(NavigationReply, "tests/messaging/core/net/fuzz/navigation") {
//       ...use data and size...
//       return 0;
//   }
#include <cstddef>
#include <cstdint>

#ifdef PEMO_FUZZER

#define PEMO_FUZZ_TARGET(Name, corpus) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)

#else

#include <gtest/gtest.h>

namespace pf::test {
// Runs `one` on every file below `corpus`; returns how many it ran.
size_t replayCorpus(const char* corpus, int (*one)(const uint8_t* data, size_t size));
}  // namespace pf::test

#define PEMO_FUZZ_TARGET(Name, corpus)                                  \
    static int Name##OneInput(const uint8_t* data, size_t size);        \
    TEST(FuzzCorpus, Name) {                                            \
        EXPECT_GT(pf::test::replayCorpus(corpus, &Name##OneInput), 0u); \
    }                                                                   \
    static int Name##OneInput(const uint8_t* data, size_t size)

#endif
