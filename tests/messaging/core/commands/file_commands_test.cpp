// The file commands without a server: cache paths and names, a download that
// finds its file already cached, and an upload whose token request fails.
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "messaging/core/commands/file_commands.h"
#include "tests/messaging/core/commands/command_harness.h"

using command_test::Harness;

namespace {

// Collects what a transfer reports, under a lock so that reports may come from another thread.
// OnError carries both outcomes: status 0 brings the path of the finished file, any other status a
// failure.
struct Transfer : ImageListener {
    void OnAnswer(int32_t progress) override {
        std::lock_guard hold(mu);
        this->progress.push_back(progress);
    }
    void OnError(int32_t status, const char* text) override {
        std::lock_guard hold(mu);
        results.emplace_back(status, text ? text : "(null)");
        cv.notify_all();
    }
    // Returns at once if a result is already there, so a report made before the wait is not
    // missed. After 10 seconds without one it gives false.
    bool Wait() {
        std::unique_lock hold(mu);
        return cv.wait_for(hold, std::chrono::seconds(10), [&] { return !results.empty(); });
    }
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int32_t> progress;
    std::vector<std::pair<int32_t, std::string>> results;
};

}  // namespace

// The address is split at its slashes before the escapes are decoded, and the query is cut off.
// Decoding first would turn "a%2Fb.jpg" into two segments and leave only "b.jpg".
TEST(FileNamesTest, DownloadNameIsTheLastSegmentWithEscapedSlashesKeptInOneName) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://files.example/media/a%2Fb.jpg?e=1&token=x", "a/b.jpg"},
        {"http://files.example/one.amr", "one.amr"},
        {"plain-name", "plain-name"},
        {"http://files.example/dir/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadFileName(c.url), c.name) << c.url;
}

TEST(FileNamesTest, CacheFolderIsMadeFromUserConversationTargetAndMedia) {
    auto root = pf::test::testHome() / "cache";
    std::string folder = MediaCacheFolder(root.string(), "me", 3, "g1", 3);
    EXPECT_EQ(folder, root.string() + "/me/Cache/group/g1/audio/");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Conversation type 9 and media type 7 give the same folder names as 1 and 1 do below.
    EXPECT_EQ(MediaCacheFolder(root.string(), "me", 9, "u2", 7),
              root.string() + "/me/Cache/private/u2/image/");
    // Ids never lead out of the cache.
    EXPECT_EQ(MediaCacheFolder(root.string(), "..", 1, "../../x", 1),
              root.string() + "/_/Cache/private/.._.._x/image/");
    // A folder that cannot be made gives no path.
    std::ofstream(root / "file") << "x";
    EXPECT_EQ(MediaCacheFolder((root / "file").string(), "me", 1, "u2", 1), "");
}

TEST(DownloadCommandTest, CachedFileIsReportedWithoutAnyRequest) {
    Harness h;
    auto root = pf::test::testHome() / "cache";
    std::string folder = MediaCacheFolder(root.string(), "me", 1, "u2", 1);
    ASSERT_FALSE(folder.empty());
    // The name in the address decodes to "a/b.jpg"; in the cache its slash becomes an underscore,
    // so this is the file the command looks for.
    std::ofstream(folder + "a_b.jpg") << "cached";
    Transfer transfer;
    // Nothing listens on port 1: a request would fail.
    h.Run<CDownFileCommand>(std::make_unique<CDownFileArgs>(
        "u2", 1, 1, "http://127.0.0.1:1/m/a%2Fb.jpg?x=1", root.c_str(), &transfer));
    ASSERT_TRUE(transfer.Wait());
    EXPECT_EQ(transfer.results,
              (std::vector<std::pair<int32_t, std::string>>{{0, folder + "a_b.jpg"}}));
    // No progress and no request: the file was found before any transfer began.
    EXPECT_TRUE(transfer.progress.empty());
    EXPECT_TRUE(h.sent.empty());
}

TEST(DownloadCommandTest, UrlWithoutAFileNameIsAParameterError) {
    Harness h;
    auto root = pf::test::testHome() / "cache";
    Transfer transfer;
    // The address ends in a slash, so its file name is empty.
    h.Run<CDownFileCommand>(std::make_unique<CDownFileArgs>("u2", 1, 1, "http://127.0.0.1:1/m/",
                                                            root.c_str(), &transfer));
    ASSERT_TRUE(transfer.Wait());
    EXPECT_EQ(transfer.results,
              (std::vector<std::pair<int32_t, std::string>>{{33003, "Parameter error!"}}));
}

TEST(UploadCommandTest, FailedTokenRequestReportsTheStatusWithTheLocalPath) {
    Harness h;
    auto root = pf::test::testHome() / "cache";
    Transfer transfer;
    const std::string bytes = "\xff\xd8jpeg";
    auto* command = h.Run<CSendFileCommand>(std::make_unique<CSendFileArgs>(
        "u2", 1, 1, bytes.data(), static_cast<int32_t>(bytes.size()), root.c_str(), &transfer));
    // Path and name are copied while the token request is pending, before the answer ends the
    // command.
    std::string path = command->localPath();
    std::string name = command->fileName();
    EXPECT_THAT(name, ::testing::StartsWith("image_jpeg__QV-"));
    EXPECT_EQ(path, root.string() + "/me/Cache/private/u2/image/" + name);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].topic, "fsTkn");
    EXPECT_EQ(h.sent[0].qos, 0);
    EXPECT_EQ(h.sent[0].targetId, "");
    EXPECT_EQ(h.Last("GetFileUrlInput").GetInt("type"), 1);
    h.Answer(30001);
    // Read without waiting, since the failure is reported during the Answer call.
    EXPECT_EQ(transfer.results, (std::vector<std::pair<int32_t, std::string>>{{30001, path}}));
    // After the failure no local copy is left at the reported path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(UploadCommandTest, NamesOfUploadsInOneSecondNeverRepeat) {
    Harness h;
    auto root = pf::test::testHome() / "cache";
    std::set<std::string> names;
    // Created at full size, because a Transfer holds a mutex and cannot be moved, and the commands
    // keep pointers to the elements.
    std::vector<Transfer> transfers(200);
    for (auto& transfer : transfers) {
        auto* command = h.Run<CSendFileCommand>(
            std::make_unique<CSendFileArgs>("u2", 1, 2, "x", 1, root.c_str(), &transfer));
        names.insert(command->fileName());
        h.Answer(30001);
    }
    // The set drops repeated names, so one collision among the 200 uploads would make it smaller.
    EXPECT_EQ(names.size(), transfers.size());
}
