#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {
namespace {

struct Written {
    int64_t id;
    int32_t index;
};

// A child stores messages as fast as it can and reports each id once its
// insert has returned; it is killed in the middle of that.
TEST(StoreCrashTest, MessagesWhoseWriteReturnedSurviveAKill) {
    MakeUserFolder(kUser);
    {
        CMessageStore store;  // the file exists before the child starts
        ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        CMessageStore store;
        if (store.Open(AppFolder(), kUser) != 1) _exit(2);
        for (int32_t i = 0; i < 20000; ++i) {
            const std::string content = "{\"n\":" + std::to_string(i) + "}";
            int64_t id =
                store.InsertMessage("owner" + std::to_string(i % 7), 1, "QV:TxtMsg", "owner",
                                    content, nullptr, nullptr, 1, 0, 30, 0, 1000 + i, 0, nullptr);
            Written written{id, i};
            if (write(fds[1], &written, sizeof written) != sizeof written) _exit(3);
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<Written> reported;
    Written written{};
    bool killed = false;
    while (read(fds[0], &written, sizeof written) == sizeof written) {
        reported.push_back(written);
        if (!killed && reported.size() == 300) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";
    ASSERT_GE(reported.size(), 300u);

    Peek db(AppFolder() + "/" + kUser + "/storage");
    EXPECT_EQ(db.Text("PRAGMA integrity_check"), "ok");
    for (const Written& w : reported) {
        ASSERT_GT(w.id, 0) << "message " << w.index;
        EXPECT_EQ(db.Text("SELECT content FROM QVT_MESSAGE WHERE id = " + std::to_string(w.id)),
                  "{\"n\":" + std::to_string(w.index) + "}");
    }
    // Whatever got in is whole: one conversation row per target that has messages.
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM (SELECT DISTINCT target_id FROM QVT_MESSAGE)"),
              db.Int("SELECT COUNT(*) FROM QVT_CONVERSATION"));

    CMessageStore store;
    ASSERT_EQ(store.Open(AppFolder(), kUser), 1);
    EXPECT_GE(store.GetTotalUnreadCount(), static_cast<int32_t>(reported.size()));
}

}  // namespace
}  // namespace store_test
