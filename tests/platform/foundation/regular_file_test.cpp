// Files named from outside: a regular file is read whole; anything else is
// refused at once with its kind, never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/regular_file.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

// One kind of directory entry and the answer expected for it.
struct NamedCase {
    std::string name;
    // Makes the entry at the path; empty when it stands as it is.
    std::function<void(const std::filesystem::path&)> make;
    std::string whyNot;  // empty: read
};

class RegularFileCases : public ::testing::TestWithParam<NamedCase> {};

TEST_P(RegularFileCases, OnlyARegularFileIsRead) {
    auto path = test::testHome() / "entry";
    GetParam().make(path);
    std::string why, statWhy;
    // Reading and stamping are tried on the same entry and must agree on whether it is acceptable.
    auto bytes = readRegularFile(path, &why);
    auto stamp = regularFileStamp(path, &statWhy);
    if (GetParam().whyNot.empty()) {
        ASSERT_TRUE(bytes) << why;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "picture bytes");
        ASSERT_TRUE(stamp);
        // "picture bytes" has 7 + 1 + 5 = 13 characters. The link case expects 13 too, so the size
        // is that of the file the link leads to and not of the link.
        EXPECT_EQ(stamp->size, 13u);
        // Opened separately from the two calls above, yet it must report the same stamp, since the
        // file has not changed in between.
        RegularFile open(path);
        EXPECT_EQ(open.stamp(), *stamp);
    } else {
        EXPECT_FALSE(bytes);
        EXPECT_EQ(why, GetParam().whyNot);
        EXPECT_FALSE(stamp);
    }
}

// Two cases would hang a plain reader: opening a FIFO for reading blocks until a writer comes, and
// /dev/zero never reaches an end. The kind therefore has to be found out without a blocking open
// and before any reading.
INSTANTIATE_TEST_SUITE_P(
    , RegularFileCases,
    ::testing::Values(
        NamedCase{"RegularFile",
                  [](const std::filesystem::path& p) { std::ofstream(p) << "picture bytes"; }, ""},
        NamedCase{"LinkToARegularFile",
                  [](const std::filesystem::path& p) {
                      std::ofstream(p.string() + ".target") << "picture bytes";
                      std::filesystem::create_symlink(p.string() + ".target", p);
                  },
                  ""},
        NamedCase{"FifoWithoutAWriter",
                  [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                  "not a regular file (a FIFO)"},
        NamedCase{"Folder",
                  [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
                  "not a regular file (a folder)"},
        NamedCase{
            "CharacterDevice",
            [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
            "not a regular file (a character device)"},
        NamedCase{"Missing", [](const std::filesystem::path&) {},
                  "cannot be opened: No such file or directory"}),
    [](const auto& info) { return info.param.name; });

// A file written again under its name has another stamp.
TEST(FileStampTest, AFileWrittenAgainHasAnotherStamp) {
    auto path = test::testHome() / "photo.jpg";
    // The two texts differ in length, 3 bytes against 4, so the stamps differ even if the file
    // system gives both files the same number and time.
    std::ofstream(path) << "one";
    auto first = regularFileStamp(path);
    // Removing the file first makes the next write create a new one instead of emptying the old
    // one.
    std::filesystem::remove(path);
    std::ofstream(path) << "two!";
    auto second = regularFileStamp(path);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The text form must tell the two files apart as well as the comparison does.
    EXPECT_NE(first->text(), second->text());
}

}  // namespace
}  // namespace pf
