#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {
namespace {

using MessagesTest = StoreTest;

struct Delivery {
    int32_t direction;
    const char* content;  // null: no content
    int64_t sentTime;
    const char* sender;
    const char* target;
    int32_t type;
};

struct DuplicateCase {
    const char* name;
    Delivery first;
    Delivery second;
    bool secondStored;
};

TEST_F(MessagesTest, DuplicateDeliveriesAreRefused) {
    const DuplicateCase cases[] = {
        {"same message", {1, "hi", 100, "u1", "t1", 1}, {1, "hi", 100, "u1", "t1", 1}, false},
        {"other content", {1, "hi", 100, "u1", "t2", 1}, {1, "ho", 100, "u1", "t2", 1}, true},
        {"other time", {1, "hi", 100, "u1", "t3", 1}, {1, "hi", 101, "u1", "t3", 1}, true},
        {"other sender", {1, "hi", 100, "u1", "t4", 3}, {1, "hi", 100, "u2", "t4", 3}, true},
        {"other type", {1, "hi", 100, "u1", "t5", 1}, {1, "hi", 100, "u1", "t5", 5}, true},
        {"other target", {1, "hi", 100, "u1", "t6", 1}, {1, "hi", 100, "u1", "t6b", 1}, true},
        {"own echo of a received one",
         {1, "hi", 100, kUser, "t7", 1},
         {0, "hi", 100, kUser, "t7", 1},
         true},
        {"both without content",
         {1, nullptr, 100, "u1", "t8", 1},
         {1, nullptr, 100, "u1", "t8", 1},
         false},
        {"empty against no content",
         {1, "", 100, "u1", "t9", 1},
         {1, nullptr, 100, "u1", "t9", 1},
         true},
        {"no sender twice",
         {1, "hi", 100, nullptr, "t10", 1},
         {1, "hi", 100, nullptr, "t10", 1},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto insert = [&](const Delivery& d) {
            return store_.InsertMessage(d.target, d.type, "QV:TxtMsg", d.sender, d.content, nullptr,
                                        nullptr, d.direction, 0, 30, 0, d.sentTime, 0, nullptr);
        };
        int64_t first = insert(c.first);
        EXPECT_GT(first, 0);
        int64_t second = insert(c.second);
        EXPECT_EQ(second > 0, c.secondStored) << second;
        if (!c.secondStored) {
            EXPECT_EQ(second, -1);
        }
    }
    Peek peek(Path());
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE target_id = 't1'"), 1);
}

// Messages of one conversation sharing their millisecond (a burst) are told
// from duplicates however the rows of that time came, changed or went.
TEST_F(MessagesTest, DuplicatesInABurstAreFoundWhateverChangedTheRowsOfTheirTime) {
    constexpr int64_t kTime = 5000;
    auto count = [&](const std::string& target) {
        return Peek(Path()).Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE target_id = '" + target +
                                "'");
    };
    {
        SCOPED_TRACE("a burst");
        for (int i = 0; i < 50; ++i) {
            ASSERT_GT(Receive("burst", 1, "m" + std::to_string(i), kTime), 0) << i;
        }
        for (const char* again : {"m0", "m25", "m49"}) {
            EXPECT_EQ(Receive("burst", 1, again, kTime), -1) << again;
        }
        EXPECT_GT(Receive("burst", 1, "m49", kTime, "someone else"), 0) << "another sender";
        EXPECT_GT(Receive("burst", 1, "m50", kTime), 0);
        EXPECT_EQ(count("burst"), 52);
    }
    {
        SCOPED_TRACE("content changed");
        int64_t a = Receive("changed", 1, "a", kTime);
        ASSERT_GT(Receive("changed", 1, "b", kTime), 0);
        ASSERT_TRUE(store_.SetMessageContent(a, "x"));
        EXPECT_GT(Receive("changed", 1, "a", kTime), 0);
        EXPECT_EQ(Receive("changed", 1, "x", kTime), -1);
    }
    {
        SCOPED_TRACE("moved in and out by a send result");
        int64_t a = Receive("moved", 1, "a", kTime);
        int64_t c = Receive("moved", 1, "c", kTime + 7);
        ASSERT_GT(a, 0);
        ASSERT_TRUE(store_.SetSendResult(c, kTime));
        EXPECT_EQ(Receive("moved", 1, "c", kTime), -1);
        ASSERT_TRUE(store_.SetSendResult(a, kTime + 9));
        EXPECT_GT(Receive("moved", 1, "a", kTime), 0);
    }
    {
        SCOPED_TRACE("deleted and cleared");
        int64_t a = Receive("deleted", 1, "a", kTime);
        ASSERT_GT(Receive("deleted", 1, "b", kTime), 0);
        const int64_t ids[] = {a};
        ASSERT_TRUE(store_.DeleteMessages(ids));
        EXPECT_GT(Receive("deleted", 1, "a", kTime), 0);
        ASSERT_TRUE(store_.ClearMessages("deleted", 1));
        EXPECT_GT(Receive("deleted", 1, "b", kTime), 0);
    }
    {
        SCOPED_TRACE("rolled back");
        ASSERT_GT(Receive("rolled", 1, "a", kTime), 0);
        {
            CStoreBatch abandoned(&store_);
            ASSERT_GT(Receive("rolled", 1, "b", kTime), 0);
        }
        EXPECT_GT(Receive("rolled", 1, "b", kTime), 0);
        EXPECT_EQ(Receive("rolled", 1, "a", kTime), -1);
        const int64_t a = Peek(Path()).Int(
            "SELECT id FROM QVT_MESSAGE WHERE target_id = 'rolled' AND content = 'a'");
        {
            CStoreBatch abandoned(&store_);
            const int64_t ids[] = {a};
            ASSERT_TRUE(store_.DeleteMessages(ids));
        }
        EXPECT_EQ(Receive("rolled", 1, "a", kTime), -1) << "the delete was rolled back";
        EXPECT_EQ(count("rolled"), 2);
    }
    {
        SCOPED_TRACE("another connection swapped a row");
        int64_t a = Receive("swapped", 1, "a", kTime);
        ASSERT_GT(a, 0);
        Peek other(Path());
        other.Exec("DELETE FROM QVT_MESSAGE WHERE id = " + std::to_string(a));
        other.Exec(
            "INSERT INTO QVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,"
            "message_direction,read_status,send_status,receive_time,send_time,extra_column1) "
            "VALUES('swapped',1,'QV:TxtMsg','vet','c',1,0,30,1,5000,0)");
        EXPECT_EQ(Receive("swapped", 1, "c", kTime), -1);
        EXPECT_GT(Receive("swapped", 1, "a", kTime), 0);
    }
}

// A message later than every row of its conversation is stored without
// looking for rows of its time; a row that comes to a later time by any way
// must still make a copy of it a duplicate.
TEST_F(MessagesTest, ARowComingLaterByAnyWayIsStillFoundAsADuplicate) {
    auto insertRow = [](const std::string& target) {
        return "INSERT INTO QVT_MESSAGE(target_id,category_id,clazz_name,sender_id,content,"
               "message_direction,read_status,send_status,receive_time,send_time,extra_column1) "
               "VALUES('" +
               target + "',1,'QV:TxtMsg','vet','later',1,0,30,1,200,0)";
    };
    struct Case {
        const char* target;
        std::function<void(const std::string& target)> bringLater;
    };
    const Case cases[] = {
        {"stored", [&](const std::string& t) { ASSERT_GT(Receive(t, 1, "later", 200), 0); }},
        {"moved by a send result",
         [&](const std::string& t) {
             int64_t id = Receive(t, 1, "later", 50);
             ASSERT_GT(id, 0);
             ASSERT_TRUE(store_.SetSendResult(id, 200));
         }},
        {"written by another connection",
         [&](const std::string& t) { ASSERT_TRUE(Peek(Path()).Exec(insertRow(t))); }},
        {"written by fixed SQL",
         [&](const std::string& t) { ASSERT_TRUE(store_.Execute(insertRow(t).c_str())); }},
        {"stored in a batch",
         [&](const std::string& t) {
             CStoreBatch batch(&store_);
             ASSERT_GT(Receive(t, 1, "later", 200), 0);
             EXPECT_EQ(Receive(t, 1, "later", 200), -1) << "inside the batch";
             ASSERT_TRUE(batch.Commit());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_GT(Receive(c.target, 1, "first", 100), 0);
        c.bringLater(c.target);
        EXPECT_EQ(Receive(c.target, 1, "later", 200), -1);
        EXPECT_GT(Receive(c.target, 1, "later", 201), 0);
        EXPECT_EQ(Receive(c.target, 1, "later", 201), -1);
        EXPECT_EQ(Peek(Path()).Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE target_id = '" +
                                   std::string(c.target) + "' AND content = 'later'"),
                  2);
    }
}

TEST_F(MessagesTest, AWriteThatFailsIsNoDuplicate) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER full BEFORE INSERT ON QVT_MESSAGE "
                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto insert = [&] {
        return store_.InsertMessage("t", 1, "QV:TxtMsg", "u1", "hi", nullptr, nullptr, 1, 0, 30, 0,
                                    100, 0, nullptr);
    };
    EXPECT_EQ(insert(), CMessageStore::kInsertFailed);
    EXPECT_FALSE(store_.ConversationExists("t", 1)) << "nothing of it is kept";
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER full;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_GT(insert(), 0);
    EXPECT_EQ(insert(), -1);
}

TEST_F(MessagesTest, ConcurrentDeliveriesOfOneMessageStoreItOnce) {
    constexpr int kThreads = 6;
    constexpr int kMessages = 60;
    std::atomic<int> stored{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kMessages; ++i) {
                int64_t id = Receive("clinic", 1, "msg " + std::to_string(i), 1000 + i);
                (id > 0 ? stored : refused)++;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(stored.load(), kMessages);
    EXPECT_EQ(refused.load(), kMessages * (kThreads - 1));
    EXPECT_EQ(Unread("clinic", 1), kMessages);
}

// What the user sends is a new message however alike it reads, also in one
// millisecond; a copy delivered twice is still one.
TEST_F(MessagesTest, TheUsersOwnSendsAreNeverTakenForDuplicates) {
    auto own = [&](int32_t status) {
        return store_.InsertMessage("same-ms", 1, "QV:TxtMsg", kUser, "twice", nullptr, nullptr, 0,
                                    0, status, 0, 7000, 0, nullptr);
    };
    const int64_t first = own(10), second = own(10);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(store_.ClientMessageId(first), store_.ClientMessageId(second));
    const int64_t echoed = store_.InsertMessage("same-ms", 1, "QV:TxtMsg", kUser, "echo", nullptr,
                                                nullptr, 0, 0, 30, 0, 7000, 0, nullptr, 99);
    EXPECT_GT(echoed, 0);
    EXPECT_EQ(store_.InsertMessage("same-ms", 1, "QV:TxtMsg", kUser, "echo", nullptr, nullptr, 0, 0,
                                   30, 0, 7000, 0, nullptr, 99),
              -1)
        << "a copy from another device delivered twice";
    Peek peek(Path());
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE target_id = 'same-ms'"), 3);
}

TEST_F(MessagesTest, OwnMessagesTakeTheSignedInUserAndNeverCount) {
    int64_t id = store_.InsertMessage("owner1", 1, "QV:TxtMsg", "somebody-else", "{}", "p", "d", 0,
                                      0, 10, 0, 5000, 0, nullptr);
    ASSERT_GT(id, 0);
    Peek peek(Path());
    EXPECT_EQ(peek.Text("SELECT sender_id, extra_column1, send_status, extra_column4, "
                        "extra_column6 FROM QVT_MESSAGE WHERE id = " +
                        std::to_string(id)),
              "me|1|10|p|d");
    EXPECT_EQ(Unread("owner1", 1), 0);
}

TEST_F(MessagesTest, ChatRoomMessagesNeverCount) {
    ASSERT_GT(Receive("room", 4, "hello", 100, "u1", 0), 0);
    EXPECT_EQ(Unread("room", 4), 0);
    const int32_t chatRoom[] = {4};
    EXPECT_EQ(store_.GetUnreadCountByTypes(chatRoom), 0);
}

TEST_F(MessagesTest, TimesPassedAsZeroUseTheServerCorrectedClockUnlessItIsImplausible) {
    struct Case {
        const char* name;
        int64_t offset;
        bool corrected;
    } cases[] = {
        {"small offset", 5000, true},
        {"negative offset", -5000, true},
        {"offset beyond 1975", 0, false},  // filled in below: now minus 1971
    };
    const int64_t now = NowMillis();
    cases[2].offset = now - 50000000000LL;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = NowMillis();
        int64_t id = store_.InsertMessage(c.name, 1, "QV:TxtMsg", "u", "x", nullptr, nullptr, 1, 0,
                                          30, 0, 0, c.offset, nullptr);
        const int64_t after = NowMillis();
        ASSERT_GT(id, 0);
        Peek peek(Path());
        auto times = peek.Rows("SELECT send_time, receive_time FROM QVT_MESSAGE WHERE id = " +
                               std::to_string(id));
        ASSERT_EQ(times.size(), 1u);
        const int64_t shift = c.corrected ? c.offset : 0;
        const int64_t sent = std::stoll(times[0].substr(0, times[0].find('|')));
        const int64_t received = std::stoll(times[0].substr(times[0].find('|') + 1));
        EXPECT_GE(sent, before - shift);
        EXPECT_LE(sent, after - shift);
        EXPECT_EQ(received, sent);
    }
}

TEST_F(MessagesTest, FirstMessageMakesTheConversationRow) {
    bool created = false;
    const int64_t before = NowMillis();
    ASSERT_GT(Receive("owner", 1, "one", 100, "owner", 0, &created), 0);
    EXPECT_TRUE(created);
    Peek peek(Path());
    int64_t lastTime = peek.Int(
        "SELECT last_time FROM QVT_CONVERSATION WHERE target_id = 'owner' AND "
        "category_id = 1");
    EXPECT_GE(lastTime, before);
    EXPECT_LE(lastTime, NowMillis());

    created = false;
    ASSERT_GT(Receive("owner", 1, "two", 200, "owner", 0, &created), 0);
    EXPECT_FALSE(created);

    // However the row went, the next message makes it again.
    ASSERT_TRUE(store_.RemoveConversation("owner", 1));
    ASSERT_GT(Receive("owner", 1, "three", 300, "owner", 0, &created), 0);
    EXPECT_TRUE(created);
    peek.Exec("DELETE FROM QVT_CONVERSATION WHERE target_id = 'owner'");
    created = false;
    ASSERT_GT(Receive("owner", 1, "four", 400, "owner", 0, &created), 0);
    EXPECT_TRUE(created);
    {
        CStoreBatch abandoned(&store_);
        ASSERT_TRUE(store_.RemoveConversation("owner", 1));
    }
    created = false;
    ASSERT_GT(Receive("owner", 1, "five", 500, "owner", 0, &created), 0);
    EXPECT_FALSE(created) << "the removal was rolled back";
    {
        CStoreBatch abandoned(&store_);
        ASSERT_GT(Receive("newcomer", 1, "one", 600, "newcomer", 0, &created), 0);
        ASSERT_TRUE(created);
    }
    created = false;
    ASSERT_GT(Receive("newcomer", 1, "one", 600, "newcomer", 0, &created), 0);
    EXPECT_TRUE(created) << "its first message and row were rolled back";
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_CONVERSATION WHERE target_id IN "
                       "('owner','newcomer')"),
              2);
}

TEST_F(MessagesTest, PublicServiceConversationWaitsForItsAccount) {
    bool created = false;
    ASSERT_GT(Receive("news", 7, "{\"t\":1}", 100, "news", 0, &created), 0);
    EXPECT_FALSE(created);
    EXPECT_FALSE(store_.ConversationExists("news", 7));

    // Another account's conversation whose account was renamed meanwhile.
    ASSERT_TRUE(store_.SavePublicService("tips", 8, 1, "", "Old tips", "{}"));
    ASSERT_GT(Receive("tips", 8, "{\"t\":2}", 100, "tips"), 0);
    ASSERT_TRUE(store_.SavePublicService("tips", 8, 2, "", "Daily tips", "{}"));

    ASSERT_TRUE(store_.SavePublicService("news", 7, 1, "", "Clinic news", "{}"));
    created = false;
    ASSERT_GT(Receive("news", 7, "{\"t\":3}", 200, "news", 0, &created), 0);
    EXPECT_TRUE(created);
    CConversationInfo news, tips;
    ASSERT_TRUE(store_.GetConversation("news", 7, news));
    ASSERT_TRUE(store_.GetConversation("tips", 8, tips));
    EXPECT_EQ(news.conversationTitle.View(), "Clinic news");
    EXPECT_EQ(tips.conversationTitle.View(), "Daily tips");
}

TEST_F(MessagesTest, GroupMessagesKeepOneGroupListRow) {
    bool created = false;
    ASSERT_GT(Receive("g1", 3, "a", 100, "u1", 0, &created), 0);
    EXPECT_TRUE(created);
    ASSERT_GT(Receive("g2", 3, "b", 100, "u1"), 0);
    Peek peek(Path());
    EXPECT_EQ(peek.Rows("SELECT conversation_title FROM QVT_CONVERSATION WHERE target_id = '" +
                        std::string(kGroupList) + "' AND category_id = 3"),
              std::vector<std::string>{"我的群组"});

    // The group's own row exists; making the missing group-list row still
    // counts as a created conversation.
    ASSERT_TRUE(store_.RemoveConversation(kGroupList, 3));
    created = false;
    ASSERT_GT(Receive("g1", 3, "c", 200, "u1", 0, &created), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(store_.ConversationExists(kGroupList, 3));
}

std::vector<int64_t> Ids(const std::vector<CMessageInfo>& messages) {
    std::vector<int64_t> ids;
    for (const auto& m : messages) ids.push_back(m.messageId);
    return ids;
}

TEST_F(MessagesTest, HistoryReadsPagesAndMarksTheConversationReadFromTheNewest) {
    std::vector<int64_t> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back(Receive("owner", 1, "m" + std::to_string(i), 1000 * (i + 1)));
    const std::vector<int64_t> newestFirst(ids.rbegin(), ids.rend());

    // A page before a message marks nothing.
    std::vector<CMessageInfo> page;
    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, ids[29], 20, page));
    EXPECT_EQ(Ids(page), std::vector<int64_t>(newestFirst.begin() + 1, newestFirst.begin() + 21));
    EXPECT_EQ(Unread("owner", 1), 30);

    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, -1, 20, page));
    EXPECT_EQ(Ids(page), std::vector<int64_t>(newestFirst.begin(), newestFirst.begin() + 20));
    EXPECT_EQ(Unread("owner", 1), 0);
    Peek peek(Path());
    EXPECT_EQ(
        peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE extra_column1 = 0 OR read_status = 0"), 0);

    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, page.back().messageId, 20, page));
    EXPECT_EQ(Ids(page), std::vector<int64_t>(newestFirst.begin() + 20, newestFirst.end()));

    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, ids[0], 20, page));
    EXPECT_TRUE(page.empty());
    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, 987654, 20, page));
    EXPECT_TRUE(page.empty());
}

TEST_F(MessagesTest, HistoryPagesNeitherSkipNorRepeatMessagesSharingABoundaryTime) {
    const int64_t times[] = {100, 200, 200, 200, 200, 300, 300};
    std::vector<int64_t> stored;
    for (size_t i = 0; i < std::size(times); ++i) {
        stored.push_back(Receive("owner", 1, "m" + std::to_string(i), times[i]));
    }
    for (int32_t pageSize : {1, 2, 3}) {
        SCOPED_TRACE(pageSize);
        std::vector<int64_t> seen;
        std::vector<CMessageInfo> page;
        int64_t before = -1;
        do {
            ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, before, pageSize, page));
            for (const auto& m : page) seen.push_back(m.messageId);
            if (!page.empty()) before = page.back().messageId;
        } while (!page.empty());
        // Newest first: by time, then by id.
        EXPECT_EQ(seen, (std::vector<int64_t>{stored[6], stored[5], stored[4], stored[3], stored[2],
                                              stored[1], stored[0]}));
    }
}

TEST_F(MessagesTest, HistoryRecordsCarryEveryField) {
    int64_t id = store_.InsertMessage("owner", 1, "QV:ImgMsg", "owner", "{\"u\":\"x\"}junk", "pt",
                                      "pd", 1, 0, 30, 777, 888, 0, nullptr);
    ASSERT_TRUE(store_.SetMessageExtra(id, "note"));
    ASSERT_TRUE(store_.SetReceivedStatus(id, 5));
    std::vector<CMessageInfo> page;
    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, id + 1000, 5, page));  // no such id
    EXPECT_TRUE(page.empty());
    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, -1, 5, page));
    ASSERT_EQ(page.size(), 1u);
    const CMessageInfo& m = page[0];
    EXPECT_EQ(m.messageId, id);
    EXPECT_EQ(m.targetId.View(), "owner");
    EXPECT_EQ(m.senderUserId.View(), "owner");
    EXPECT_EQ(m.objectName.View(), "QV:ImgMsg");
    EXPECT_EQ(m.content.View(), "{\"u\":\"x\"}");
    EXPECT_EQ(m.extra.View(), "note");
    EXPECT_EQ(m.pushContent.View(), "pt");
    EXPECT_EQ(m.pushData.View(), "pd");
    EXPECT_EQ(m.conversationType, 1);
    EXPECT_EQ(m.messageDirection, 1);
    EXPECT_EQ(m.receivedStatus, 5);  // statuses above 1 are not reset by reading
    EXPECT_EQ(m.sentStatus, 30);
    EXPECT_EQ(m.sentTime, 888);
    EXPECT_EQ(m.receivedTime, 777);
}

TEST_F(MessagesTest, MessageIdsAreSixtyFourBit) {
    ASSERT_GT(Receive("owner", 1, "first", 100), 0);
    Peek peek(Path());
    const int64_t big = 5'000'000'000LL;
    ASSERT_TRUE(peek.Exec("UPDATE sqlite_sequence SET seq = " + std::to_string(big) +
                          " WHERE name = 'QVT_MESSAGE'"));
    int64_t older = Send("owner", 1, "second", 200);
    int64_t newer = Send("owner", 1, "third", 300);
    ASSERT_EQ(older, big + 1);
    ASSERT_EQ(newer, big + 2);

    EXPECT_TRUE(store_.SetSendResult(older, 250));
    EXPECT_TRUE(store_.SetMessageContent(older, "{\"edited\":1}"));
    EXPECT_TRUE(store_.SetMessageExtra(older, "x"));
    EXPECT_TRUE(store_.SetSentStatus(newer, 20));
    EXPECT_EQ(peek.Text("SELECT send_time, send_status, content, extra_content FROM QVT_MESSAGE "
                        "WHERE id = " +
                        std::to_string(older)),
              "250|30|{\"edited\":1}|x");

    std::vector<CMessageInfo> page;
    ASSERT_TRUE(store_.GetHistoryMessages("owner", 1, newer, 10, page));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].messageId, older);

    const int64_t doomed[] = {older};
    ASSERT_TRUE(store_.DeleteMessages(doomed));
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE id = " + std::to_string(older)), 0);
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 2);
}

TEST_F(MessagesTest, SendResultsAndStatuses) {
    int64_t id = Send("owner", 1, "hello", 1234);
    ASSERT_TRUE(store_.SetSendResult(id, 0));
    Peek peek(Path());
    const std::string row =
        "SELECT send_status, send_time, read_status, extra_column1 FROM "
        "QVT_MESSAGE WHERE id = " +
        std::to_string(id);
    EXPECT_EQ(peek.Text(row), "20|1234|0|1");
    ASSERT_TRUE(store_.SetSendResult(id, 5678));
    EXPECT_EQ(peek.Text(row), "30|5678|0|1");
    // The read status is what the library shows; it leaves the counted flag.
    int64_t received = Receive("owner", 1, "answer", 6000);
    ASSERT_TRUE(store_.SetReceivedStatus(received, 1));
    EXPECT_EQ(Unread("owner", 1), 1);
    // Updates of a message that does not exist have still run.
    EXPECT_TRUE(store_.SetSentStatus(424242, 30));
}

TEST_F(MessagesTest, DeleteAndClearKeepTheConversationRow) {
    int64_t a = Receive("owner", 1, "a", 1);
    int64_t b = Receive("owner", 1, "b", 2);
    Receive("owner", 1, "c", 3);
    const int64_t ids[] = {a, b, 99999};
    ASSERT_TRUE(store_.DeleteMessages(ids));
    EXPECT_EQ(Unread("owner", 1), 1);
    EXPECT_FALSE(store_.DeleteMessages({}));
    ASSERT_TRUE(store_.ClearMessages("owner", 1));
    EXPECT_EQ(Unread("owner", 1), 0);
    EXPECT_TRUE(store_.ConversationExists("owner", 1));
}

TEST_F(MessagesTest, ABatchIsStoredByItsCommitAndNotAtAllWithout) {
    {
        CStoreBatch batch(&store_);
        ASSERT_GT(Receive("owner1", 1, "one", 1000), 0);
        ASSERT_GT(Receive("owner2", 1, "two", 1001), 0);
        {
            CStoreBatch inner(&store_);  // joins the outer batch
            ASSERT_GT(Receive("owner1", 1, "three", 1002), 0);
            EXPECT_TRUE(inner.Commit());
        }
        // Nothing is in the file before the commit.
        EXPECT_EQ(Peek(Path()).Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 0);
        EXPECT_TRUE(batch.Commit());
    }
    Peek db(Path());
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 3);
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_CONVERSATION"), 2);
    {
        CStoreBatch abandoned(&store_);
        ASSERT_GT(Receive("owner3", 1, "four", 1003), 0);
    }
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 3);
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_CONVERSATION"), 2);
    // A duplicate inside a batch is still refused, and the store works on.
    {
        CStoreBatch batch(&store_);
        EXPECT_EQ(Receive("owner1", 1, "one", 1000), -1);
        EXPECT_GT(Receive("owner1", 1, "five", 1004), 0);
        EXPECT_TRUE(batch.Commit());
    }
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 4);
    EXPECT_EQ(Unread("owner1", 1), 3);
}

// Messages about to be sent share one transaction until it is committed,
// by CommitPending or by whatever the store does next.
TEST_F(MessagesTest, MessagesToBeSentAreCommittedTogetherBeforeAnythingElse) {
    auto pending = [&](const char* content) {
        return store_.InsertPendingMessage("owner", 1, "QV:TxtMsg", nullptr, content, nullptr,
                                           nullptr, 10, 0, nullptr);
    };
    Peek db(Path());
    const int64_t first = pending("one");
    ASSERT_GT(first, 0);
    ASSERT_GT(pending("two"), first);
    EXPECT_TRUE(store_.HasPending());
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 0) << "not committed yet";
    EXPECT_TRUE(store_.CommitPending());
    EXPECT_FALSE(store_.HasPending());
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE send_status = 10"), 2);

    // Any other operation commits them first, and never inside their
    // transaction: its own commit is its own.
    ASSERT_GT(pending("three"), 0);
    EXPECT_EQ(Receive("owner", 1, "in", 1000) > 0, true);
    EXPECT_FALSE(store_.HasPending());
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 4);
    {
        CStoreBatch abandoned(&store_);
        ASSERT_GT(pending("inside a batch"), 0);
        EXPECT_FALSE(store_.HasPending()) << "the batch's own";
    }
    EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 4);
    EXPECT_FALSE(store_.LostPending(first, "one"));
}

TEST_F(MessagesTest, MessagesToBeSentThatAFailureRolledBackAreKnownLost) {
    {
        Peek db(Path());
        db.Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON QVT_MESSAGE WHEN NEW.content = 'doomed' "
            "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
    }
    const int64_t first = store_.InsertPendingMessage("owner", 1, "QV:TxtMsg", nullptr, "one",
                                                      nullptr, nullptr, 10, 0, nullptr);
    ASSERT_GT(first, 0);
    EXPECT_LT(store_.InsertPendingMessage("owner", 1, "QV:TxtMsg", nullptr, "doomed", nullptr,
                                          nullptr, 10, 0, nullptr),
              0);
    EXPECT_TRUE(store_.LostPending(first, "one"));
    EXPECT_FALSE(store_.HasPending());
    // Its id may go to the next message; that one is not lost.
    const int64_t after = store_.InsertPendingMessage("owner", 1, "QV:TxtMsg", nullptr, "two",
                                                      nullptr, nullptr, 10, 0, nullptr);
    ASSERT_GT(after, 0);
    EXPECT_TRUE(store_.CommitPending());
    EXPECT_FALSE(store_.LostPending(after, "two"));
    EXPECT_TRUE(store_.LostPending(first, "one"));
    EXPECT_EQ(Peek(Path()).Int("SELECT COUNT(*) FROM QVT_MESSAGE"), 1);
}

TEST(MessageStoreOpenTest, ClosedStoreAnswersWithFailureValues) {
    CMessageStore store;
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.InsertMessage("t", 1, "QV:TxtMsg", "u", "x", nullptr, nullptr, 1, 0, 30, 0, 1,
                                  0, nullptr),
              CMessageStore::kInsertFailed);
    std::vector<CMessageInfo> messages;
    EXPECT_FALSE(store.GetHistoryMessages("t", 1, -1, 20, messages));
    std::vector<CConversationInfo> conversations;
    const int32_t types[] = {1};
    EXPECT_FALSE(store.GetConversationList(types, conversations));
    EXPECT_EQ(store.GetTotalUnreadCount(), 0);
    EXPECT_EQ(store.GetUnreadCountByTypes(types), 0);
    int64_t syncTime = 77;
    EXPECT_TRUE(store.GetSyncTime(syncTime));
    EXPECT_EQ(syncTime, 0);
    EXPECT_FALSE(store.SetSyncTime(100));
    EXPECT_FALSE(store.SaveGroup("g", 3, "G"));
    EXPECT_EQ(store.GetVersion(), "");
    EXPECT_FALSE(store.SetSendResult(1, 1));
}

}  // namespace
}  // namespace store_test
