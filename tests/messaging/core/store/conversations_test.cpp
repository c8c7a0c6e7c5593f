#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {
namespace {

using ConversationsTest = StoreTest;

const int32_t kAllTypes[] = {1, 2, 3, 4, 5, 7, 8};

std::vector<std::string> Targets(const std::vector<CConversationInfo>& list) {
    std::vector<std::string> targets;
    for (const auto& c : list) targets.emplace_back(c.targetId.View());
    return targets;
}

TEST_F(ConversationsTest, ListPutsPinnedFirstThenTheLatestTime) {
    const int64_t now = NowMillis();
    const int64_t minute = 60'000;
    Receive("old-pinned", 1, "{\"m\":1}", now - 30 * 24 * 60 * minute);
    Receive("recent", 1, "{\"m\":2}", now - minute);
    Receive("older", 2, "{\"m\":3}", now - 10 * minute);
    ASSERT_TRUE(store_.SetConversationTitle("no-messages", 3, "Quiet group"));
    Receive("pinned-newer", 5, "{\"m\":4}", now - 5 * 24 * 60 * minute);
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(store_.SetConversationTop("old-pinned", 1, true));
    ASSERT_TRUE(store_.SetConversationTop("pinned-newer", 5, true));
    // Pinning moves last_time, but a pinned conversation with messages still
    // sorts by its latest message.
    std::vector<CConversationInfo> list;
    ASSERT_TRUE(store_.GetConversationList(kAllTypes, list));
    EXPECT_EQ(Targets(list), (std::vector<std::string>{"pinned-newer", "old-pinned", "no-messages",
                                                       "recent", "older"}));
    EXPECT_EQ(list[0].isTop, 1);
    EXPECT_EQ(list[3].isTop, 0);

    const CConversationInfo& quiet = list[2];
    EXPECT_EQ(quiet.conversationTitle.View(), "Quiet group");
    EXPECT_EQ(quiet.latestMessage.messageId, -1);
    EXPECT_EQ(quiet.unreadMessageCount, 0u);
    EXPECT_EQ(quiet.latestMessage.content.View(), "");
    Peek peek(Path());
    EXPECT_EQ(quiet.latestMessage.sentTime,
              peek.Int("SELECT last_time FROM QVT_CONVERSATION WHERE target_id = 'no-messages'"));

    // Only the listed types.
    const int32_t privateOnly[] = {1};
    ASSERT_TRUE(store_.GetConversationList(privateOnly, list));
    EXPECT_EQ(Targets(list), (std::vector<std::string>{"old-pinned", "recent"}));
    const int32_t none[] = {8};
    EXPECT_FALSE(store_.GetConversationList(none, list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(store_.GetConversationList({}, list));
}

TEST_F(ConversationsTest, ListEntryDescribesTheLatestMessage) {
    Receive("owner", 1, "{\"n\":1}", 100, "owner");
    int64_t last = store_.InsertMessage("owner", 1, "QV:ImgMsg", "x", "{\"n\":2}tail", nullptr,
                                        nullptr, 0, 0, 10, 55, 200, 0, nullptr);
    ASSERT_TRUE(store_.SaveDraft("owner", 1, "typing..."));
    std::vector<CConversationInfo> list;
    ASSERT_TRUE(store_.GetConversationList(kAllTypes, list));
    ASSERT_EQ(list.size(), 1u);
    const CConversationInfo& c = list[0];
    EXPECT_EQ(c.draft.View(), "typing...");
    EXPECT_EQ(c.conversationType, 1);
    EXPECT_EQ(c.unreadMessageCount, 1u);
    const CMessageInfo& m = c.latestMessage;
    EXPECT_EQ(m.messageId, last);
    EXPECT_EQ(m.targetId.View(), "owner");
    EXPECT_EQ(m.senderUserId.View(), kUser);
    EXPECT_EQ(m.objectName.View(), "QV:ImgMsg");
    EXPECT_EQ(m.content.View(), "{\"n\":2}");
    EXPECT_EQ(m.messageDirection, 0);
    EXPECT_EQ(m.sentStatus, 10);
    EXPECT_EQ(m.receivedStatus, 0);
    EXPECT_EQ(m.sentTime, 200);
    EXPECT_EQ(m.receivedTime, 55);
}

TEST_F(ConversationsTest, GroupListConversationIsLeftOutOfTheListOnly) {
    Receive("g1", 3, "hi", 100, "u1");
    std::vector<CConversationInfo> list;
    ASSERT_TRUE(store_.GetConversationList(kAllTypes, list));
    EXPECT_EQ(Targets(list), std::vector<std::string>{"g1"});
    CConversationInfo groups;
    ASSERT_TRUE(store_.GetConversation(kGroupList, 3, groups));
    EXPECT_EQ(groups.conversationTitle.View(), "我的群组");
    EXPECT_EQ(groups.latestMessage.messageId, -1);
    EXPECT_FALSE(store_.GetConversation("nobody", 1, groups));
}

TEST_F(ConversationsTest, SingleConversationTakesTheMessageSentLast) {
    int64_t late = Receive("owner", 1, "{\"late\":1}", 500);
    Receive("owner", 1, "{\"early\":1}", 100);  // greater id, earlier time
    CConversationInfo c;
    ASSERT_TRUE(store_.GetConversation("owner", 1, c));
    EXPECT_EQ(c.latestMessage.messageId, late);
    EXPECT_EQ(c.latestMessage.content.View(), "{\"late\":1}");
    EXPECT_EQ(c.unreadMessageCount, 2u);
}

TEST_F(ConversationsTest, UnreadCountsLeaveOutChatRoomsAndCustomerServiceInTheTotal) {
    for (int32_t type : {1, 2, 3, 5, 7}) {
        for (int i = 0; i < 2; ++i)
            Receive("t" + std::to_string(type), type, "m" + std::to_string(i), 100 + i);
    }
    Receive("room", 4, "chat", 100);
    Peek peek(Path());
    // Chat-room messages are stored uncounted; count one anyway to show the
    // total leaves the type out.
    ASSERT_TRUE(peek.Exec("UPDATE QVT_MESSAGE SET extra_column1 = 0 WHERE category_id = 4"));
    // The public-service account (7) has no row, so no conversation, yet its
    // messages count.
    EXPECT_FALSE(store_.ConversationExists("t7", 7));

    struct Case {
        std::vector<int32_t> types;
        int32_t count;
    } cases[] = {{{1}, 2}, {{1, 2, 3}, 6}, {{4, 5}, 3}, {{7}, 2}, {{8}, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(store_.GetUnreadCountByTypes(c.types), c.count)
            << testing::PrintToString(c.types);
    }
    EXPECT_EQ(store_.GetTotalUnreadCount(), 8);  // 1, 2, 3 and 7
    EXPECT_EQ(Unread("t5", 5), 2);
    EXPECT_EQ(Unread("nobody", 1), 0);
}

// The counts read an index that holds every row they count and nothing
// else, never the table: their cost follows the unread messages, not the
// history.
TEST_F(ConversationsTest, UnreadCountsReadTheCountedIndexAlone) {
    Receive("t1", 1, "m", 100);
    Peek peek(Path());
    const char* const counts[] = {
        "SELECT COUNT(*) FROM QVT_MESSAGE WHERE extra_column1 = 0 AND category_id NOT IN(4,5)",
        "SELECT COUNT(*) FROM QVT_MESSAGE WHERE extra_column1 = 0 AND target_id = 't1' AND "
        "category_id = 1",
    };
    for (const char* count : counts) {
        std::vector<std::string> plan = peek.Rows(std::string("EXPLAIN QUERY PLAN ") + count);
        ASSERT_EQ(plan.size(), 1u) << count;
        EXPECT_NE(plan[0].find("USING COVERING INDEX message_counted"), std::string::npos)
            << count << ": " << plan[0];
    }
}

TEST_F(ConversationsTest, MarkingReadRemovingAndClearing) {
    int64_t kept = Receive("owner", 1, "library status", 1);
    int64_t shown = Receive("owner", 1, "shown read", 2);
    Receive("owner", 1, "plain", 3);
    ASSERT_TRUE(store_.SetReceivedStatus(kept, 7));
    ASSERT_TRUE(store_.SetReceivedStatus(shown, 1));
    ASSERT_EQ(Unread("owner", 1), 3);

    ASSERT_TRUE(store_.ClearUnreadStatus("owner", 1));
    Peek peek(Path());
    // Above 1 keeps its status but stops counting; 1 keeps its counted flag.
    EXPECT_EQ(peek.Rows("SELECT read_status, extra_column1 FROM QVT_MESSAGE ORDER BY id"),
              (std::vector<std::string>{"7|1", "1|0", "1|1"}));
    EXPECT_EQ(Unread("owner", 1), 1);

    Receive("vet", 1, "a", 1);
    Receive("vet", 1, "b", 2);
    ASSERT_TRUE(store_.RemoveConversation("vet", 1));
    EXPECT_FALSE(store_.ConversationExists("vet", 1));
    EXPECT_EQ(Unread("vet", 1), 0);
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE target_id = 'vet'"), 2);
    // The next message makes the row again.
    bool created = false;
    Receive("vet", 1, "c", 3, "vet", 0, &created);
    EXPECT_TRUE(created);
}

TEST_F(ConversationsTest, ClearConversationsRemovesRowsAndMessagesOfTheTypes) {
    Receive("p", 1, "x", 1);
    Receive("d", 2, "x", 1);
    Receive("g", 3, "x", 1);
    const int32_t types[] = {1, 3};
    ASSERT_TRUE(store_.ClearConversations(types));
    Peek peek(Path());
    EXPECT_EQ(peek.Rows("SELECT target_id FROM QVT_CONVERSATION ORDER BY target_id"),
              std::vector<std::string>{"d"});
    EXPECT_EQ(peek.Rows("SELECT target_id FROM QVT_MESSAGE"), std::vector<std::string>{"d"});
    EXPECT_FALSE(store_.ClearConversations({}));
}

TEST_F(ConversationsTest, PinningSetsTimesAndUnpinningKeepsThem) {
    Receive("owner", 1, "x", 1);
    advance(std::chrono::seconds(5));
    const int64_t before = NowMillis();
    ASSERT_TRUE(store_.SetConversationTop("owner", 1, true));
    Peek peek(Path());
    const std::string row =
        "SELECT is_top, last_time, top_time FROM QVT_CONVERSATION WHERE target_id = 'owner'";
    auto pinned = peek.Text(row);
    const int64_t lastTime = std::stoll(pinned.substr(2, pinned.find('|', 2) - 2));
    EXPECT_GE(lastTime, before);
    EXPECT_EQ(pinned, "1|" + std::to_string(lastTime) + "|" + std::to_string(lastTime));
    ASSERT_TRUE(store_.SetConversationTop("owner", 1, false));
    EXPECT_EQ(peek.Text(row), "0|" + std::to_string(lastTime) + "|" + std::to_string(lastTime));
    // A quote in an id is only data.
    EXPECT_TRUE(store_.SetConversationTop("it's", 1, true));
    EXPECT_FALSE(store_.ConversationExists("it's", 1));
}

TEST_F(ConversationsTest, DraftsLiveOnTheConversationRow) {
    CDataBuffer draft;
    Receive("owner", 1, "x", 1);
    ASSERT_TRUE(store_.SaveDraft("owner", 1, "see you at 5"));
    ASSERT_TRUE(store_.GetDraft("owner", 1, draft));
    EXPECT_EQ(draft.View(), "see you at 5");
    ASSERT_TRUE(store_.SaveDraft("owner", 1, nullptr));
    ASSERT_TRUE(store_.GetDraft("owner", 1, draft));
    ASSERT_NE(draft.Get(), nullptr);
    EXPECT_EQ(draft.View(), "");
}

// A chat without messages has no row: its draft is kept in a row of its
// own, which lists like a conversation without messages, counts nothing,
// becomes the conversation with its first message or name, and goes when
// its draft is cleared.
TEST_F(ConversationsTest, ADraftWithoutARowIsKeptInARowOfItsOwn) {
    const int64_t minute = 60'000;
    Receive("earlier", 1, "{\"m\":1}", NowMillis() - minute);
    advance(std::chrono::seconds(1));
    CDataBuffer draft;
    ASSERT_TRUE(store_.SaveDraft("new-owner", 1, "明天复诊"));
    ASSERT_TRUE(store_.GetDraft("new-owner", 1, draft));
    EXPECT_EQ(draft.View(), "明天复诊");
    ASSERT_TRUE(store_.SaveDraft("new-owner", 1, "明天上午复诊"));
    ASSERT_TRUE(store_.GetDraft("new-owner", 1, draft));
    EXPECT_EQ(draft.View(), "明天上午复诊");
    EXPECT_FALSE(store_.ConversationExists("new-owner", 1));
    EXPECT_FALSE(store_.SetConversationRejectCode("new-owner", 1, 20406));

    advance(std::chrono::seconds(1));
    Receive("later", 1, "{\"m\":2}", NowMillis());
    std::vector<CConversationInfo> list;
    ASSERT_TRUE(store_.GetConversationList(kAllTypes, list));
    EXPECT_EQ(Targets(list), (std::vector<std::string>{"later", "new-owner", "earlier"}));
    const CConversationInfo& drafted = list[1];
    EXPECT_EQ(drafted.draft.View(), "明天上午复诊");
    EXPECT_EQ(drafted.unreadMessageCount, 0u);
    EXPECT_EQ(drafted.latestMessage.messageId, -1);
    EXPECT_EQ(store_.GetTotalUnreadCount(), 2);
    EXPECT_EQ(Unread("new-owner", 1), 0);
    const int32_t privateOnly[] = {1};
    EXPECT_EQ(store_.GetUnreadCountByTypes(privateOnly), 2);

    // Opening the chat clears the draft: the row held for it goes too.
    ASSERT_TRUE(store_.SaveDraft("new-owner", 1, nullptr));
    EXPECT_FALSE(store_.GetDraft("new-owner", 1, draft));
    ASSERT_TRUE(store_.GetConversationList(kAllTypes, list));
    EXPECT_EQ(Targets(list), (std::vector<std::string>{"later", "earlier"}));
    EXPECT_TRUE(store_.SaveDraft("never-opened", 1, ""));
    EXPECT_FALSE(store_.GetDraft("never-opened", 1, draft));

    // The first message makes it the conversation, as if there were no row
    // (the engine tells the server of a new conversation), and keeps the draft.
    ASSERT_TRUE(store_.SaveDraft("new-owner", 1, "明天复诊"));
    bool created = false;
    Receive("new-owner", 1, "医生好", NowMillis(), "new-owner", 0, &created);
    EXPECT_TRUE(created);
    EXPECT_TRUE(store_.ConversationExists("new-owner", 1));
    ASSERT_TRUE(store_.GetDraft("new-owner", 1, draft));
    EXPECT_EQ(draft.View(), "明天复诊");
    EXPECT_EQ(Unread("new-owner", 1), 1);
    // A conversation's row stays when its draft is cleared.
    ASSERT_TRUE(store_.SaveDraft("new-owner", 1, nullptr));
    EXPECT_TRUE(store_.ConversationExists("new-owner", 1));

    // Named, it is a conversation as well; pinned, it stays without its draft.
    ASSERT_TRUE(store_.SaveDraft("vets", 2, "明天开会"));
    ASSERT_TRUE(store_.SetConversationTitle("vets", 2, "Vets"));
    ASSERT_TRUE(store_.SaveDraft("vets", 2, nullptr));
    EXPECT_TRUE(store_.ConversationExists("vets", 2));
    ASSERT_TRUE(store_.SaveDraft("pinned", 1, "pin me"));
    ASSERT_TRUE(store_.SetConversationTop("pinned", 1, true));
    ASSERT_TRUE(store_.SaveDraft("pinned", 1, nullptr));
    EXPECT_TRUE(store_.GetDraft("pinned", 1, draft));

    // Removed and cleared like any other row.
    ASSERT_TRUE(store_.SaveDraft("removed", 1, "x"));
    ASSERT_TRUE(store_.RemoveConversation("removed", 1));
    EXPECT_FALSE(store_.GetDraft("removed", 1, draft));
    ASSERT_TRUE(store_.SaveDraft("room", 4, "x"));
    const int32_t rooms[] = {4};
    ASSERT_TRUE(store_.ClearConversations(rooms));
    EXPECT_FALSE(store_.GetDraft("room", 4, draft));
}

TEST_F(ConversationsTest, ADraftThatCannotBeStoredIsAFailure) {
    Peek peek(Path());
    ASSERT_TRUE(
        peek.Exec("CREATE TRIGGER refused BEFORE INSERT ON QVT_CONVERSATION "
                  "BEGIN SELECT RAISE(ABORT, 'full'); END"));
    EXPECT_FALSE(store_.SaveDraft("new-owner", 1, "明天复诊"));
    CDataBuffer draft;
    EXPECT_FALSE(store_.GetDraft("new-owner", 1, draft));
    // Nothing to keep is no failure.
    EXPECT_TRUE(store_.SaveDraft("new-owner", 1, nullptr));
}

TEST_F(ConversationsTest, RejectCodeNeedsTheRow) {
    EXPECT_FALSE(store_.SetConversationRejectCode("d1", 2, 20406));
    Receive("d1", 2, "x", 1);
    EXPECT_TRUE(store_.SetConversationRejectCode("d1", 2, 20407));
    Peek peek(Path());
    EXPECT_EQ(peek.Int("SELECT extra_column1 FROM QVT_CONVERSATION WHERE target_id = 'd1'"), 20407);
}

TEST_F(ConversationsTest, NotificationStatusReadsTheUserOrGroupRow) {
    Peek peek(Path());
    ASSERT_TRUE(peek.Exec(
        "INSERT INTO QVT_USER(user_id, category_id, block_push) VALUES ('blocked', 1, 100), "
        "('open', 1, 1), ('unset', 1, 0), ('shop', 7, 100)"));
    ASSERT_TRUE(
        peek.Exec("INSERT INTO QVT_GROUP(group_id, category_id, block_push) VALUES "
                  "('g', 3, 100), ('d', 2, 1)"));
    struct Case {
        const char* target;
        int32_t type;
        bool found;
        int32_t status;
    } cases[] = {
        {"blocked", 1, true, 100}, {"open", 1, true, 0},     {"unset", 1, true, 0},
        {"missing", 1, false, 0},  {"blocked", 5, false, 0}, {"shop", 7, true, 100},
        {"g", 3, true, 100},       {"d", 2, true, 0},        {"g", 2, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + "/" + std::to_string(c.type));
        int32_t status = -5;
        EXPECT_EQ(store_.GetConversationNotificationStatus(c.target, c.type, status), c.found);
        if (c.found) {
            EXPECT_EQ(status, c.status);
        }
    }

    // Setting makes the row when it is missing, in the table the type uses.
    ASSERT_TRUE(store_.SetConversationNotificationStatus("newcomer", 5, 100));
    ASSERT_TRUE(store_.SetConversationNotificationStatus("room", 4, 100));
    ASSERT_TRUE(store_.SetConversationNotificationStatus("blocked", 1, 1));
    int32_t status = -5;
    ASSERT_TRUE(store_.GetConversationNotificationStatus("newcomer", 5, status));
    EXPECT_EQ(status, 100);
    ASSERT_TRUE(store_.GetConversationNotificationStatus("room", 4, status));
    EXPECT_EQ(status, 100);
    ASSERT_TRUE(store_.GetConversationNotificationStatus("blocked", 1, status));
    EXPECT_EQ(status, 0);
}

TEST_F(ConversationsTest, SyncTimeNeverGoesBack) {
    int64_t time = 42;
    EXPECT_FALSE(store_.GetSyncTime(time));
    EXPECT_EQ(time, 42);
    struct Step {
        int64_t time;
        bool stored;
        int64_t after;
    } steps[] = {{100, true, 100}, {50, false, 100}, {100, false, 100}, {200, true, 200}};
    for (const auto& step : steps) {
        EXPECT_EQ(store_.SetSyncTime(step.time), step.stored) << step.time;
        ASSERT_TRUE(store_.GetSyncTime(time));
        EXPECT_EQ(time, step.after);
    }
}

TEST_F(ConversationsTest, SyncTimeStaysMonotonicUnderConcurrentWriters) {
    constexpr int kWriters = 4;
    constexpr int kSteps = 150;
    std::atomic<bool> stop{false};
    std::atomic<bool> wentBack{false};
    std::thread reader([&] {
        int64_t seen = 0;
        while (!stop.load()) {
            int64_t time = 0;
            if (store_.GetSyncTime(time)) {
                if (time < seen) wentBack = true;
                seen = time;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Interleaved, each writer's times rising with gaps the others fill.
            for (int i = 0; i < kSteps; ++i) store_.SetSyncTime(1000 + i * kWriters + w);
        });
    }
    for (auto& writer : writers) writer.join();
    stop = true;
    reader.join();
    EXPECT_FALSE(wentBack.load());
    int64_t time = 0;
    ASSERT_TRUE(store_.GetSyncTime(time));
    EXPECT_EQ(time, 1000 + (kSteps - 1) * kWriters + (kWriters - 1));
}

TEST_F(ConversationsTest, SessionFindsItsUser) {
    ASSERT_TRUE(store_.SaveSession(Md5HexDigest("token-1")));
    ASSERT_TRUE(store_.SaveSession(Md5HexDigest("token-2")));  // one per user: replaced
    MakeUserFolder("other");
    MakeUserFolder("no-storage-here");
    {
        CMessageStore other;
        ASSERT_EQ(other.Open(AppFolder(), "other"), 1);
        ASSERT_TRUE(other.SaveSession(Md5HexDigest("token-3")));
    }
    CDatabase database;
    EXPECT_EQ(database.FindUserBySession(AppFolder(), Md5HexDigest("token-2")), kUser);
    EXPECT_EQ(database.FindUserBySession(AppFolder(), Md5HexDigest("token-3")), "other");
    EXPECT_EQ(database.FindUserBySession(AppFolder(), Md5HexDigest("token-1")), "");
    EXPECT_EQ(database.FindUserBySession(AppFolder(), "' OR '1'='1"), "");
    Peek peek(Path());
    EXPECT_EQ(peek.Rows("SELECT target_id, category_id FROM QVT_SESSION"),
              std::vector<std::string>{"me|1"});
}

}  // namespace
}  // namespace store_test
