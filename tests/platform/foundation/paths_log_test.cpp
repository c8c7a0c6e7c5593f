/*
 * Checks the folders derived from the home variable and the lines the log writes to standard
 * error. The resolved home is kept until resetPaths, so a test that changes the variable has to
 * reset twice, once to see the change and once to undo it. The log tests point descriptor 2 at a
 * file, log from several threads, put the descriptor back and then read the file line by line. The
 * last one uses a sink in place of the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
    // Asking for a path is what makes its folder: nothing in this test creates one.
    for (auto& p : {documentsDirectory(), cachesDirectory(), temporaryDirectory()}) {
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
    }
}

TEST(Paths, ResetReadsPemoHomeAgain) {
    // A copy, needed both for the comparison before the reset and for putting the variable back at
    // the end.
    auto first = homeDirectory();
    auto other = first / "elsewhere";
    ::setenv("PEMO_HOME", other.c_str(), 1);
    EXPECT_EQ(homeDirectory(), first) << "kept until reset";
    resetPaths();
    EXPECT_EQ(documentsDirectory(), other / "Documents");
    ::setenv("PEMO_HOME", first.c_str(), 1);
    // Without this second reset the rest of the process would go on using the "elsewhere" folder.
    resetPaths();
}

// Standard error goes to a file while it lives.
class StderrToFile {
  public:
    // Flushes first, so text buffered earlier still goes to the old target. The old descriptor is
    // duplicated before it is replaced, because that copy is the only way back.
    explicit StderrToFile(const char* name) : file(test::testHome() / name) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        out_ = std::fopen(file.c_str(), "w");
        EXPECT_NE(out_, nullptr);
        if (out_ != nullptr) ::dup2(::fileno(out_), 2);
    }
    ~StderrToFile() { Restore(); }
    // Flushes while descriptor 2 still points at the file, so buffered text lands there. Setting
    // saved_ to -1 makes a second call do nothing, so a test may restore early and leave the
    // destructor to run as well.
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
        if (out_ != nullptr) std::fclose(out_);
    }
    const std::filesystem::path file;

  private:
    int saved_ = -1;
    FILE* out_ = nullptr;
};

TEST(Log, ThreadsWriteWholeLines) {
    StderrToFile captured("stderr.txt");
    const auto& file = captured.file;
    // Long lines make it likelier that a line written in pieces would be mixed with another
    // thread's.
    const std::string body(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) log("line %d %d %s", t, i, body.c_str());
        });
    }
    for (auto& th : threads) th.join();
    // The line break given here must not be doubled: an empty line in the file would fail the scan
    // below.
    logLine("last\n");
    captured.Restore();

    std::ifstream in(file);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line == "last") continue;
        int t = -1, i = -1;
        char rest[400] = {};
        // The width of 399 leaves one byte of the buffer for the closing zero.
        ASSERT_EQ(std::sscanf(line.c_str(), "line %d %d %399s", &t, &i, rest), 3) << line;
        ASSERT_EQ(std::string(rest), body) << line;
        ++count;
    }
    // Eight threads with 100 lines each.
    EXPECT_EQ(count, 800);
}

TEST(Log, BatchedLinesLeaveTogetherWholeAndInOrder) {
    StderrToFile captured("stderr-batch.txt");
    const auto& file = captured.file;
    // Reads the size on disk, so it sees only what has really left the process.
    auto written = [&] { return std::filesystem::file_size(file); };
    const std::string body(300, 'y');
    {
        LogBatch outer;
        log("first %d", 1);
        {
            LogBatch inner;  // joins the outer one
            log("long %s", body.c_str());
        }
        EXPECT_EQ(written(), 0u) << "nothing leaves before the outermost batch ends";
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The main thread's batch is still open here, so this also shows that a batch on one
            // thread does not hold back or mix with the lines of others.
            threads.emplace_back([t] {
                LogBatch mine;
                // More than one write's worth, so the batch also leaves in parts.
                for (int i = 0; i < 3000; ++i) log("thread %d line %d", t, i);
            });
        }
        for (auto& th : threads) th.join();
        logLine("last");
    }
    captured.Restore();

    std::ifstream in(file);
    std::vector<std::string> mine;
    std::vector<int> next(4, 0);
    std::string line;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        // Lines from the threads are counted here. The main thread's lines do not fit the pattern
        // and are collected for the comparison at the end.
        if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) == 2) {
            ASSERT_TRUE(t >= 0 && t < 4) << line;
            // Compares and then moves on, so each thread must deliver 0, 1, 2 and so on without a
            // gap, a repeat or a swap.
            ASSERT_EQ(i, next[t]++) << "whole lines, each thread's in order";
            continue;
        }
        mine.push_back(line);
    }
    EXPECT_EQ(next, (std::vector<int>{3000, 3000, 3000, 3000}));
    EXPECT_EQ(mine, (std::vector<std::string>{"first 1", "long " + body, "last"}));
}

TEST(Log, ASinkStillGetsEveryBatchedLineAsItIsLogged) {
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    {
        LogBatch batch;
        log("key = %s", "id");
        // Checked while the batch is still open: a sink does not wait for the batch to end.
        EXPECT_EQ(lines, std::vector<std::string>{"key = id"});
    }
    // The sink refers to the local list, so it has to be taken out before the test returns.
    setLogSink(nullptr);
}

}  // namespace
}  // namespace pf
