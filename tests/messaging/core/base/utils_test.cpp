/*
 * Checks the messaging core's small helpers: digests, folders, text handling, names for types and
 * media files, sleeping and the order of conversations. Pure functions are mostly run through
 * tables of input and expected output. Folder tests work below the test's own home, and tests that
 * depend on time hold a VirtualClock, so that time moves only when they advance it.
 */
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "messaging/core/base/utils.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(Md5HexDigest, MatchesTheReferenceVectors) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5HexDigest(std::string(c.text)), c.digest) << c.text;
    const char bytes[] = {'a', '\0', 'b'};
    // The array has a zero byte in the middle and no terminator. A digest that stopped at the zero
    // would equal that of "a".
    EXPECT_NE(Md5HexDigest(bytes, 3), Md5HexDigest(std::string("a")));
}

TEST(Folders, ListsOnlyUserFoldersThatHoldAStore) {
    fs::path root = pf::test::testHome() / "users";
    fs::create_directories(root / "u1");
    fs::create_directories(root / "u2");
    std::ofstream(root / "u1" / "storage") << "x";
    std::ofstream(root / "plain") << "x";
    std::vector<std::string> users;
    ASSERT_TRUE(ListUserFolders(root.string(), users));
    // u2 is left out because it has no "storage" inside, and "plain" because it is a file.
    EXPECT_EQ(users, std::vector<std::string>{"u1"});
    EXPECT_FALSE(ListUserFolders((root / "missing").string(), users));
}

TEST(Folders, MakeFoldersCreatesEveryPrefixEndingInASlash) {
    fs::path root = pf::test::testHome();
    std::string withSlash = (root / "a/b/c/").string();
    ASSERT_TRUE(MakeFolders(withSlash.c_str(), 0777));
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));

    std::string withoutSlash = (root / "x/y/z").string();
    ASSERT_TRUE(MakeFolders(withoutSlash.c_str(), 0777));
    EXPECT_TRUE(fs::is_directory(root / "x/y"));
    // Only parts followed by a slash are made, so without the last slash z is taken for a file
    // name and left alone.
    EXPECT_FALSE(fs::exists(root / "x/y/z"));

    EXPECT_FALSE(MakeFolders(nullptr, 0777));
    // This comes to 1026 characters with its two slashes.
    std::string tooLong = "/" + std::string(1024, 'a') + "/";
    EXPECT_FALSE(MakeFolders(tooLong.c_str(), 0777));

    std::ofstream(root / "file") << "x";
    // A plain file stands where a folder is needed, so nothing can be made below it.
    std::string blocked = (root / "file/sub/").string();
    EXPECT_FALSE(MakeFolders(blocked.c_str(), 0777));
    EXPECT_TRUE(PathExists((root / "file").string()));
    EXPECT_FALSE(PathExists((root / "nothing").string()));
}

TEST(Texts, SplitSkipsLeadingDelimitersAndDropsEmptyPieces) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"\n\nu1\n\nu2\n", "\n", {"u1", "u2"}},
        {"a,b", ",", {"a", "b"}},
        {"a--b----c", "--", {"a", "b", "c"}},
        {"", "\n", {}},
        {"abc", "", {"abc"}},  // an empty delimiter must not loop
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        SplitString(c.text, c.delimiter, out);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

TEST(Texts, ReplaceAllScansOnAfterEachReplacement) {
    std::string text = "a-b-c";
    ReplaceAll(text, "-", "--");
    EXPECT_EQ(text, "a--b--c");
    std::string same = "aaa";
    ReplaceAll(same, "a", "aa");
    // Each "a" is replaced once and the new text is not looked at again; scanning it anew would
    // find another "a" every time and never end.
    EXPECT_EQ(same, "aaaaaa");
    ReplaceAll(same, "", "x");
    EXPECT_EQ(same, "aaaaaa");
}

TEST(Texts, CutAfterLastBrace) {
    EXPECT_EQ(CutAfterLastBrace("{\"a\":{\"b\":1}}xyz"), "{\"a\":{\"b\":1}}");
    EXPECT_EQ(CutAfterLastBrace("no brace"), "no brace");
}

TEST(Names, TablesOfTypes) {
    EXPECT_STREQ(ContentTypeName(1), "image_jpeg");
    EXPECT_STREQ(ContentTypeName(2), "audio_amr");
    EXPECT_STREQ(ContentTypeName(3), "video_3gpp");
    EXPECT_STREQ(ContentTypeName(9), "text_plain");
    EXPECT_STREQ(MediaCategoryName(2), "video");
    EXPECT_STREQ(MediaCategoryName(3), "audio");
    EXPECT_STREQ(MediaCategoryName(4), "file");
    EXPECT_STREQ(MediaCategoryName(0), "image");
    const char* categories[] = {"private",  "private",   "discussion", "group",
                                "chatroom", "reception", "private"};
    // Types 0 and 6 have no category of their own here and read "private", as type 1 does.
    for (int type = 0; type <= 6; ++type) EXPECT_STREQ(CategoryName(type), categories[type]);
}

TEST(Names, MediaFileNameCarriesTypeYearFromNineteenHundredAndSeconds) {
    pf::VirtualClock clock;
    std::string name = MediaFileName(1);
    time_t seconds = static_cast<time_t>(NowMillis() / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char prefix[64];
    // tm_year counts from 1900 and tm_mon from 0, and the name carries both raw: 5 June 2024 reads
    // 0124-05-05.
    snprintf(prefix, sizeof prefix, "image_jpeg__QV-%04d-%02d-%02d_", local.tm_year, local.tm_mon,
             local.tm_mday);
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.rfind('_') + 1), std::to_string(seconds));
}

// Each client draws its own names; only the draw keeps two users' uploads
// in one second apart.
TEST(Names, MediaFileNamesDrawnInOneSecondDoNotRepeat) {
    // Nobody advances this clock, so all 2000 names share one second and can differ only by what
    // is drawn.
    pf::VirtualClock clock;
    std::set<std::string> names;
    for (int i = 0; i < 2000; ++i) names.insert(MediaFileName(1));
    EXPECT_EQ(names.size(), 2000u);
}

TEST(Time, SleepRunsOnTheProgramClock) {
    pf::VirtualClock clock;
    int64_t before = NowMillis();
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::thread sleeper([&] {
        SleepMillis(5000);
        std::lock_guard lock(mu);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(mu);
    // Fifty steps of 100 ms cover the sleep, but steps taken before the thread has begun to sleep
    // do not count towards it, hence the generous limit.
    for (int i = 0; i < 5000 && !done; ++i) {
        // The lock is free while time advances, so the woken thread can take it and set done.
        lock.unlock();
        clock.advance(std::chrono::milliseconds(100));
        lock.lock();
        cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return done; });
    }
    EXPECT_TRUE(done);
    // Joining with the lock held would hang if the thread were still waiting for it.
    lock.unlock();
    sleeper.join();
    EXPECT_GE(NowMillis() - before, 5000);
}

TEST(Conversations, PinnedFirstThenLaterTime) {
    ConversationOrderKey pinnedOld{1, 5, 100, 0};
    ConversationOrderKey newer{0, 6, 300, 0};
    ConversationOrderKey emptyButRecent{0, -1, 0, 500};
    // With -1 in second place the last value is the one compared, 500 against 300. Below, a key
    // with 7 there goes by its 200, and its 900 is ignored.
    EXPECT_TRUE(ConversationOrder(pinnedOld, newer));
    EXPECT_FALSE(ConversationOrder(newer, pinnedOld));
    EXPECT_TRUE(ConversationOrder(emptyButRecent, newer));
    EXPECT_TRUE(ConversationOrder(newer, ConversationOrderKey{0, 7, 200, 900}));
}
