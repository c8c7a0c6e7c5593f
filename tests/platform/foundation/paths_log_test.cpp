#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

TEST(Paths, FoldersLieUnderPemoHomeAndAreMadeOnDemand) {
    auto home = test::testHome();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(homeDirectory(), home);
    EXPECT_EQ(documentsDirectory(), home / "Documents");
    EXPECT_EQ(cachesDirectory(), home / "Library/Caches");
    EXPECT_EQ(temporaryDirectory(), home / "tmp");
    for (auto& p : {documentsDirectory(), cachesDirectory(), temporaryDirectory()}) {
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
    }
}

TEST(Paths, ResetReadsPemoHomeAgain) {
    auto first = homeDirectory();
    auto other = first / "elsewhere";
    ::setenv("PEMO_HOME", other.c_str(), 1);
    EXPECT_EQ(homeDirectory(), first) << "kept until reset";
    resetPaths();
    EXPECT_EQ(documentsDirectory(), other / "Documents");
    ::setenv("PEMO_HOME", first.c_str(), 1);
    resetPaths();
}

TEST(Log, ThreadsWriteWholeLines) {
    auto file = test::testHome() / "stderr.txt";
    std::fflush(stderr);
    int saved = ::dup(2);
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ::dup2(::fileno(out), 2);
    const std::string body(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) log("line %d %d %s", t, i, body.c_str());
        });
    }
    for (auto& th : threads) th.join();
    logLine("last\n");
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(out);

    std::ifstream in(file);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line == "last") continue;
        int t = -1, i = -1;
        char rest[400] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "line %d %d %399s", &t, &i, rest), 3) << line;
        ASSERT_EQ(std::string(rest), body) << line;
        ++count;
    }
    EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace pf
