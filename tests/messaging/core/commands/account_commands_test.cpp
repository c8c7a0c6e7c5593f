// The account, push-setting, public-service and user-data commands against a
// client in memory.
#include <gmock/gmock.h>

#include "messaging/core/commands/account_commands.h"
#include "tests/messaging/core/commands/command_harness.h"

using command_test::Acks;
using command_test::BizAcks;
using command_test::Harness;

namespace {

// Joins the three texts with '|', so an absent portrait shows as nothing after the last bar, as in
// "u2|Dr. Ana|". Adding a null pointer to a std::string is undefined, so the command has to pass
// real texts here, empty ones included.
struct UserInfo : UserInfoListener {
    void OnAnswer(const char* id, const char* name, const char* portrait) override {
        answers.push_back(std::string(id) + "|" + name + "|" + portrait);
    }
    void OnError(int32_t code) override { errors.push_back(code); }
    std::vector<std::string> answers;
    std::vector<int> errors;
};

struct Blacklist : BlacklistInfoListener {
    // A null list is written down as "(null)", which keeps it apart from an empty string; the list
    // test depends on that difference.
    void OnAnswer(const char* ids) override { answers.emplace_back(ids ? ids : "(null)"); }
    void OnError(int32_t code) override { errors.push_back(code); }
    std::vector<std::string> answers;
    std::vector<int> errors;
};

struct QuietHours : PushSettingListener {
    void OnAnswer(const char* start, int32_t span) override {
        // The same marker for null: the query test expects "" when no quiet hours are set, and a
        // null start would show up as "(null)" and fail.
        answers.emplace_back(start ? start : "(null)", span);
    }
    void OnError(int32_t code) override { errors.push_back(code); }
    std::vector<std::pair<std::string, int>> answers;
    std::vector<int> errors;
};

// Flattens the records while the callback runs, one row per account as
// id|name|type|portrait|extra. Calls are counted apart from rows because an answer with count 0
// adds no row, yet must still be told from no answer.
struct Search : AccountListener {
    void OnAnswer(const CAccountInfo* accounts, int32_t count) override {
        ++calls;
        for (int i = 0; i < count; ++i) {
            rows.push_back(std::string(accounts[i].publicServiceId.View()) + "|" +
                           std::string(accounts[i].name.View()) + "|" +
                           std::to_string(accounts[i].conversationType) + "|" +
                           std::string(accounts[i].portraitUrl.View()) + "|" +
                           std::string(accounts[i].extra.View()));
        }
    }
    void OnError(int32_t code) override { errors.push_back(code); }
    int calls = 0;
    std::vector<std::string> rows;
    std::vector<int> errors;
};

// The user-data download reports through this discussion listener type; what arrives as text is
// the stored user data.
struct Text : CreateDiscussionListener {
    void OnAnswer(const char* text) override { answers.emplace_back(text ? text : "(null)"); }
    void OnError(int32_t code) override { errors.push_back(code); }
    std::vector<std::string> answers;
    std::vector<int> errors;
};

// Fills one account entry of an answer. A null portrait or extra leaves the field out altogether,
// which is how the tests produce absent fields rather than empty ones. The entry is passed by
// value, yet the writes appear when the parent is serialized, so what AddMessage returns refers
// into the parent.
void Account(CPayload info, const char* id, const char* name, const char* type, int64_t time,
             const char* portrait = nullptr, const char* extra = nullptr) {
    info.SetString("mpid", id);
    info.SetString("name", name);
    info.SetString("type", type);
    info.SetInt("time", time);
    if (portrait) info.SetString("portraitUrl", portrait);
    if (extra) info.SetString("extra", extra);
}

// Callers assert that the result is above 0, so that a later count of 0 shows a deletion and not
// an insert that never happened.
int64_t StoreMessage(CMessageStore& store, const char* target, int type) {
    bool created = false;
    return store.InsertMessage(target, type, "QV:TxtMsg", target, "{\"content\":\"x\"}", nullptr,
                               nullptr, 1, 0, 30, 0, 1700000000000LL, 0, &created);
}

// The result of the read is dropped, so a failed read also counts as 0. Tests that expect 0
// therefore show first that a message was stored.
size_t Messages(CMessageStore& store, const char* target, int type) {
    std::vector<CMessageInfo> rows;
    store.GetHistoryMessages(target, type, -1, 100, rows);
    return rows.size();
}

}  // namespace

TEST(UserInfoTest, AsksByIdStoresTheAnswerAndRetitlesThePrivateConversation) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    // The conversation has to exist before the answer comes, since the test looks for a new title
    // on a row that is already stored.
    ASSERT_TRUE(store.AddConversation("u2", 1));
    UserInfo info;
    h.Run<CUserInfoCommand>(std::make_unique<CUserInfoArgs>("u2", &info));
    EXPECT_EQ(h.sent.back().topic, "userInf");
    EXPECT_EQ(h.sent.back().targetId, "u2");
    EXPECT_EQ(h.sent.back().qos, 0);
    // The request borrows ChannelInfosInput; its page field carries 1 here and 0 when the
    // blacklist is fetched.
    EXPECT_EQ(h.Last("ChannelInfosInput").GetInt("page"), 1);
    // No portrait is set, so the listener must get an empty text for it.
    CPayload answer = h.Make("GetUserInfoOutput");
    answer.SetString("userId", "u2");
    answer.SetString("userName", "Dr. Ana");
    h.Answer(0, answer.Serialize());
    EXPECT_EQ(info.answers, std::vector<std::string>{"u2|Dr. Ana|"});
    CConversationInfo conversation;
    ASSERT_TRUE(store.GetConversation("u2", 1, conversation));
    EXPECT_EQ(conversation.conversationTitle.View(), "Dr. Ana");

    // An empty id asks for the current user; a failure goes to OnError.
    h.Run<CUserInfoCommand>(std::make_unique<CUserInfoArgs>("", &info));
    // "me" is the harness's userId, put in by the command in place of the empty id.
    EXPECT_EQ(h.sent.back().targetId, "me");
    // With a status other than 0 the bytes "x" do not matter; the code goes to the listener
    // unchanged.
    h.Answer(404, "x");
    EXPECT_EQ(info.errors, std::vector<int>{404});
}

TEST(BlacklistTest, ChangesAndStatusTravelToTheCurrentUserAndAreAnsweredInTheStatus) {
    Harness h;
    Acks acks;
    h.Run<CAddBlacklistCommand>(std::make_unique<CBlacklistArgs>("u9", &acks));
    EXPECT_EQ(h.sent.back().topic, "addBlack");
    EXPECT_EQ(h.sent.back().targetId, "me");
    EXPECT_EQ(h.sent.back().qos, 1);
    // AddUnpushPeriodInput serves as a plain one-text message: startTime holds a user id here, and
    // a target id, an account id or the user data in the tests below. Renaming the field or
    // picking another type would change the request.
    EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "u9");
    h.Answer(0, "x");
    h.Run<CRemoveBlacklistCommand>(std::make_unique<CBlacklistArgs>("u9", &acks));
    EXPECT_EQ(h.sent.back().topic, "rmBlack");
    h.Answer(20001, "x");
    // The outer parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{0, 20001}));

    struct Case {
        int status;
        // Status and value as the listener gets them. Status 1 is an answer and not an error here,
        // so it turns into status 0 with value 101; 30001 and 20001 stay in the status with value
        // 0.
        std::pair<int32_t, int32_t> reported;
    } cases[] = {{0, {0, 0}}, {1, {0, 101}}, {30001, {30001, 0}}, {20001, {20001, 0}}};
    for (const auto& c : cases) {
        // A fresh recorder for each case lets the comparison with a one-element list also prove
        // that the listener was called exactly once.
        BizAcks biz;
        h.Run<CBlacklistStatusCommand>(std::make_unique<CBlacklistStatusArgs>("u9", &biz));
        EXPECT_EQ(h.sent.back().topic, "blackStat");
        EXPECT_EQ(h.sent.back().targetId, "me");
        h.Answer(c.status, "x");
        EXPECT_EQ(biz.answers, (std::vector<std::pair<int32_t, int32_t>>{c.reported})) << c.status;
    }
}

TEST(BlacklistTest, ListStopsAtTheFirstEmptyIdAndAnEmptyListAnswersNull) {
    Harness h;
    // The ids come back as one text joined by line breaks. In the first case "a", "", "b" gives
    // just "a": the empty id ends the list, so "b" is dropped. When nothing comes before the end,
    // as with {""} or {}, the listener gets null and not "".
    struct Case {
        std::vector<std::string> users;
        const char* text;
    } cases[] = {
        {{"a", "", "b"}, "a"},
        {{"a", "b", "c"}, "a\nb\nc"},
        {{""}, "(null)"},
        {{}, "(null)"},
    };
    for (const auto& c : cases) {
        Blacklist list;
        h.Run<CBlacklistInfoCommand>(std::make_unique<CBlacklistInfoArgs>(&list));
        EXPECT_EQ(h.sent.back().topic, "getBlack");
        EXPECT_EQ(h.sent.back().targetId, "me");
        EXPECT_EQ(h.Last("ChannelInfosInput").GetInt("page"), 0);
        CPayload answer = h.Make("ChannelInvitationInput");
        for (const auto& u : c.users) answer.AddString("users", u);
        // If a list without users serializes to no bytes, Answer skips OnData and the command sees
        // the status alone; that too has to give null.
        h.Answer(0, answer.Serialize());
        EXPECT_EQ(list.answers, std::vector<std::string>{c.text});
    }
    Blacklist failed;
    h.Run<CBlacklistInfoCommand>(std::make_unique<CBlacklistInfoArgs>(&failed));
    h.Answer(32001);
    EXPECT_EQ(failed.errors, std::vector<int>{32001});
    EXPECT_TRUE(failed.answers.empty());
}

TEST(BlockPushTest, TopicsValuesAndStoredState) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    ASSERT_TRUE(store.JoinGroups(std::vector<TargetEntry>{MakeTargetEntry("g1", "G")}));
    // The cases share one store and run in order. For g1 the stored state goes 100, 100 (refused),
    // 0, 100, 100 (failed query), 0, so moving a row changes what the -1 rows prove. In a query,
    // status 1 means blocked and is reported as 0 with value 100, while 30003 is passed on as a
    // failure.
    struct Case {
        bool query;
        int type;
        int blocked;
        int status;
        const char* topic;
        std::pair<int32_t, int32_t> reported;
        int32_t stored;  // as the store reports it; -1: unchanged from before
    } cases[] = {
        {false, 3, 1, 0, "blkDPush", {0, 100}, 100},
        {false, 3, 1, 20001, "blkDPush", {20001, 0}, -1},
        {false, 3, 0, 0, "unblkDPush", {0, 0}, 0},
        {true, 3, 0, 1, "qryDPush", {0, 100}, 100},
        // A failed query is a failure and leaves the known block alone.
        {true, 3, 0, 30003, "qryDPush", {30003, 0}, -1},
        {true, 3, 0, 0, "qryDPush", {0, 0}, 0},
        {false, 1, 1, 0, "blkPPush", {0, 100}, 100},
        {false, 7, 0, 0, "unblkPPush", {0, 0}, 0},
        {true, 8, 0, 1, "qryPPush", {0, 100}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        // One id has one user row, whatever its type.
        const char* target = c.type == 3 ? "g1" : c.type == 1 ? "u2" : c.type == 7 ? "mc7" : "mp8";
        // Read before the request, as the reference for the rows whose stored value is -1.
        int32_t before = -5;
        store.GetConversationNotificationStatus(target, c.type, before);
        BizAcks biz;
        // Set and Query return raw pointers, so the result is wrapped at once; Run then hands the
        // ownership to the command.
        h.Run<CBlockPushCommand>(std::unique_ptr<CCommandArgs>(
            c.query ? CBlockPushArgs::Query(target, c.type, &biz)
                    : CBlockPushArgs::Set(target, c.type, c.blocked, &biz)));
        EXPECT_EQ(h.sent.back().topic, c.topic);
        EXPECT_EQ(h.sent.back().targetId, "me");
        EXPECT_EQ(h.sent.back().qos, 0);
        EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), target);
        h.Answer(c.status, "x");
        EXPECT_EQ(biz.answers, (std::vector<std::pair<int32_t, int32_t>>{c.reported}));
        // -5 is neither 0 nor 100, so a read that leaves it untouched cannot pass for one of the
        // states the table expects.
        int32_t now = -5;
        store.GetConversationNotificationStatus(target, c.type, now);
        EXPECT_EQ(now, c.stored == -1 ? before : c.stored);
    }
}

// Type 9 gets kNoOperation from the argument object. The answer 33003 arrives during Run, as
// nothing here calls Answer, and the listener still hears exactly once.
TEST(BlockPushTest, ConversationTypeWithoutAnOperationIsRefusedWithoutARequest) {
    Harness h;
    BizAcks biz;
    h.Run<CBlockPushCommand>(std::unique_ptr<CCommandArgs>(CBlockPushArgs::Query("x", 9, &biz)));
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(biz.answers, (std::vector<std::pair<int32_t, int32_t>>{{33003, 0}}));
}

TEST(QuietHoursTest, SetRemoveAndQueryOnlyTrustTheAnswerWhenItSaysUnpush) {
    Harness h;
    Acks acks;
    h.Run<CAddPushSettingCommand>(std::make_unique<CPushSettingArgs>("22:00:00", 480, &acks));
    EXPECT_EQ(h.sent.back().topic, "addUnpush");
    EXPECT_EQ(h.sent.back().qos, 1);
    // Unlike the blacklist and block requests, which name the current user, these leave the target
    // empty.
    EXPECT_EQ(h.sent.back().targetId, "");
    EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "22:00:00");
    EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetInt("period"), 480);
    h.Answer(0, "x");
    h.Run<CRemovePushSettingCommand>(std::make_unique<CRemovePushSettingArgs>(&acks));
    EXPECT_EQ(h.sent.back().topic, "delUnpush");
    CPayload remove = h.Last("QueryUnpushPeriodOutput");
    // Count shows that the 0 is really written into the request; reading 0 back could not by
    // itself rule out a missing field.
    EXPECT_EQ(remove.Count("isUnpush"), 1);
    EXPECT_EQ(remove.GetInt("isUnpush"), 0);
    h.Answer(0, "x");
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{0, 0}));

    // Both answers carry 22:00:00 and 480 and differ in isUnpush alone. With 1 the listener gets
    // those values; with 0 they are ignored and it gets "" and 0.
    struct Case {
        int isUnpush;
        std::pair<std::string, int> reported;
    } cases[] = {{1, {"22:00:00", 480}}, {0, {"", 0}}};
    for (const auto& c : cases) {
        QuietHours query;
        h.Run<CQueryPushSettingCommand>(std::make_unique<CQueryPushSettingArgs>(&query));
        EXPECT_EQ(h.sent.back().topic, "qryUnpush");
        CPayload answer = h.Make("QueryUnpushPeriodOutput");
        answer.SetInt("isUnpush", c.isUnpush);
        answer.SetString("startTime", "22:00:00");
        answer.SetInt("period", 480);
        h.Answer(0, answer.Serialize());
        EXPECT_EQ(query.answers, (std::vector<std::pair<std::string, int>>{c.reported}));
    }
    QuietHours failed;
    h.Run<CQueryPushSettingCommand>(std::make_unique<CQueryPushSettingArgs>(&failed));
    h.Answer(30003);
    EXPECT_EQ(failed.errors, std::vector<int>{30003});
}

TEST(SubscribeTest, FollowSavesTheAccountAndUnfollowRemovesItWithItsMessages) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    Acks acks;
    // The third argument is the follow flag: 1 follows and 0 unfollows, and together with the type
    // it picks the topic.
    h.Run<CSubscribeCommand>(std::make_unique<CSubscribeArgs>("mc1", 7, 1, &acks));
    EXPECT_EQ(h.sent.back().topic, "mcFollow");
    EXPECT_EQ(h.sent.back().qos, 1);
    EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "mc1");
    CPayload answer = h.Make("MPFollowOutput");
    answer.SetInt("nothing", 0);
    // The portrait is null and so left out, while the menu text is present; one answer thus covers
    // an absent and a filled optional field.
    Account(answer.AddMessage("info"), "mc1", "Clinic news", "mc", 1700000000000LL, nullptr,
            "{\"menu\":[]}");
    h.Answer(0, answer.Serialize());
    CAccountInfo account;
    ASSERT_TRUE(store.GetPublicService("mc1", 7, account));
    EXPECT_EQ(account.name.View(), "Clinic news");
    EXPECT_EQ(account.portraitUrl.View(), "") << "absent portrait stored empty";
    EXPECT_EQ(account.extra.View(), "{\"menu\":[]}");

    // Stored after the follow so that both unfollows below have something to keep or delete.
    ASSERT_GT(StoreMessage(store, "mc1", 7), 0);
    h.Run<CSubscribeCommand>(std::make_unique<CSubscribeArgs>("mc1", 7, 0, &acks));
    EXPECT_EQ(h.sent.back().topic, "mcUnFollow");
    h.Answer(20001, "x");
    EXPECT_EQ(Messages(store, "mc1", 7), 1u) << "refused: kept";
    // The retry takes a new command, because the previous one may have deleted itself when it was
    // answered.
    h.Run<CSubscribeCommand>(std::make_unique<CSubscribeArgs>("mc1", 7, 0, &acks));
    h.Answer(0, "x");
    EXPECT_EQ(Messages(store, "mc1", 7), 0u);
    CConversationInfo conversation;
    EXPECT_FALSE(store.GetConversation("mc1", 7, conversation));
    // A fresh record, so a null name shows that the lookup filled in nothing. A saved account with
    // an absent text gives "" instead, as the portrait did above.
    CAccountInfo gone;
    store.GetPublicService("mc1", 7, gone);
    EXPECT_EQ(gone.name.Get(), nullptr);
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{0, 20001, 0}));

    // Type 8 uses the other topics; no other type can follow.
    h.Run<CSubscribeCommand>(std::make_unique<CSubscribeArgs>("mp1", 8, 1, &acks));
    EXPECT_EQ(h.sent.back().topic, "mpFollow");
    h.Answer(30003);
    // Earlier requests are still in the list, so the refused follow is checked by the count not
    // growing.
    size_t sent = h.sent.size();
    h.Run<CSubscribeCommand>(std::make_unique<CSubscribeArgs>("x", 1, 1, &acks));
    EXPECT_EQ(h.sent.size(), sent);
    EXPECT_EQ(acks.statuses.back(), 33003);
}

TEST(AccountPullTest, SendsTheStoredDigestAndRefreshesTheAccounts) {
    Harness h;
    CMessageStore& store = h.OpenStore();

    // Nothing stored: empty digest and time 0.
    h.Run<CAccountCommand>(std::unique_ptr<CCommandArgs>());
    EXPECT_EQ(h.sent.back().topic, "pullMp");
    EXPECT_EQ(h.sent.back().qos, 1);
    // GetUploadTokenOutput is reused for this request: token carries the digest of the account ids
    // and deadline the latest account time.
    EXPECT_EQ(h.Last("GetUploadTokenOutput").GetString("token"), "");
    EXPECT_EQ(h.Last("GetUploadTokenOutput").GetInt("deadline"), 0);
    CPayload full = h.Make("PullMpOutput");
    full.SetInt("status", 1);
    // The accounts come out of id order and with the newest first. The next request can then show
    // that the ids are sorted ("mc1mp2", not "mp2mc1") and that the time is the maximum, 200, and
    // not that of the last entry, 100.
    Account(full.AddMessage("info"), "mp2", "Pharmacy", "mp", 200, "http://p/2.png");
    Account(full.AddMessage("info"), "mc1", "News", "mc", 100);
    h.Answer(0, full.Serialize());
    EXPECT_EQ(h.listLoaded, std::vector<bool>{true});
    CAccountInfo account;
    // The type text decides the stored type: "mp" is found under 8 and "mc" under 7.
    ASSERT_TRUE(store.GetPublicService("mp2", 8, account));
    EXPECT_EQ(account.portraitUrl.View(), "http://p/2.png");
    ASSERT_TRUE(store.GetPublicService("mc1", 7, account));
    EXPECT_EQ(account.name.View(), "News");

    // Now the digest of the sorted ids and the latest time travel.
    h.Run<CAccountCommand>(std::unique_ptr<CCommandArgs>());
    EXPECT_EQ(h.Last("GetUploadTokenOutput").GetString("token"), Md5HexDigest("mc1mp2"));
    EXPECT_EQ(h.Last("GetUploadTokenOutput").GetInt("deadline"), 200);
    h.Answer(30003);
    // The list keeps each value the flag was set to, in order: true from the first pull, false
    // from the failed one.
    EXPECT_EQ(h.listLoaded, (std::vector<bool>{true, false}));
    CAccountInfo kept;
    store.GetPublicService("mc1", 7, kept);
    EXPECT_EQ(kept.name.View(), "News") << "a failed pull keeps the accounts";

    // Stale and empty: every account and its messages go.
    ASSERT_GT(StoreMessage(store, "mc1", 7), 0);
    h.Run<CAccountCommand>(std::unique_ptr<CCommandArgs>());
    CPayload stale = h.Make("PullMpOutput");
    // Status 1 inside the answer makes the list count as the full set, so having no entries means
    // that no account is left. The status given to Answer is a separate one and tells whether the
    // request worked.
    stale.SetInt("status", 1);
    h.Answer(0, stale.Serialize());
    std::vector<CAccountInfo> all;
    ASSERT_TRUE(store.GetPublicServiceList(all));
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(Messages(store, "mc1", 7), 0u);
    EXPECT_EQ(h.listLoaded.back(), true);

    // An answer with status 0 that could not be read tells nothing.
    h.Run<CAccountCommand>(std::unique_ptr<CCommandArgs>());
    // Taking these bytes for an empty list would wipe the accounts, so the pull must count as
    // failed. The second \xff ends at the space, which is not a hex digit; a letter from a to f
    // right after it would become part of the escape.
    h.Answer(0, "\xff\xff not an account list");
    EXPECT_EQ(h.listLoaded.back(), false);
}

TEST(SearchTest, MaskFollowsKindAndModeAndTheAnswerBecomesRecords) {
    // The mask for kind 0 is the masks of kinds 1 and 2 combined: 9 | 6 = 15 in mode 0, and 33 |
    // 18 = 51 in the other mode. Mode 7 shows that a non-zero mode counts like 1, and kind 5 that
    // an unknown kind falls back to kind 2.
    struct Case {
        int kind, mode;
        int32_t mask;
    } cases[] = {{0, 0, 15}, {0, 1, 51}, {1, 0, 9}, {1, 7, 33}, {2, 0, 6}, {2, 1, 18}, {5, 0, 6}};
    for (const auto& c : cases) EXPECT_EQ(SearchMaskFor(c.kind, c.mode), c.mask);

    Harness h;
    Search search;
    h.Run<CSearchAccountCommand>(std::make_unique<CSearchAccountArgs>("clinic", 2, 1, &search));
    EXPECT_EQ(h.sent.back().topic, "schMp");
    EXPECT_EQ(h.sent.back().qos, 1);
    // Kind 2 with mode 1 gives 18, sent in the field called "nothing"; the search text goes into
    // "info".
    EXPECT_EQ(h.Last("DownUserExtendOutput").GetInt("nothing"), 18);
    EXPECT_EQ(h.Last("DownUserExtendOutput").GetString("info"), "clinic");
    CPayload answer = h.Make("PullMpOutput");
    answer.SetInt("status", 0);
    Account(answer.AddMessage("info"), "mc1", "Clinic", "mc", 1, "http://p.png", "{}");
    // A type text other than "mc" ends up as type 8 here, and the two absent texts become empty,
    // which gives the row "mp2|Clinic shop|8||".
    Account(answer.AddMessage("info"), "mp2", "Clinic shop", "other", 2);
    h.Answer(0, answer.Serialize());
    EXPECT_EQ(search.rows,
              (std::vector<std::string>{"mc1|Clinic|7|http://p.png|{}", "mp2|Clinic shop|8||"}));

    Search none;
    h.Run<CSearchAccountCommand>(std::make_unique<CSearchAccountArgs>("x", 0, 0, &none));
    CPayload empty = h.Make("PullMpOutput");
    empty.SetInt("status", 0);
    h.Answer(0, empty.Serialize());
    // A search that finds nothing is still a success: one call with no records, and no error.
    EXPECT_EQ(none.calls, 1);
    EXPECT_TRUE(none.rows.empty());

    Search failed;
    h.Run<CSearchAccountCommand>(std::make_unique<CSearchAccountArgs>("x", 0, 0, &failed));
    h.Answer(30003);
    EXPECT_EQ(failed.calls, 0);
    EXPECT_EQ(failed.errors, std::vector<int>{30003});
}

TEST(UserDataTest, UploadSendsTheTextAndDownloadAnswersItOrEmpty) {
    Harness h;
    Acks acks;
    h.Run<CUploadUserDataCommand>(std::make_unique<CUploadUserDataArgs>("{\"a\":1}", &acks));
    EXPECT_EQ(h.sent.back().topic, "SuExtend");
    EXPECT_EQ(h.sent.back().qos, 1);
    EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "{\"a\":1}");
    h.Answer(0, "x");
    EXPECT_EQ(acks.statuses, std::vector<int32_t>{0});

    Text data;
    h.Run<CDownloadUserDataCommand>(std::make_unique<CDownloadUserDataArgs>(&data));
    EXPECT_EQ(h.sent.back().topic, "GuExtend");
    CPayload request = h.Last("DownUserExtendOutput");
    // The request writes "nothing" as an explicit 0 and leaves "info" out, so both are checked by
    // Count and not just by value.
    EXPECT_EQ(request.Count("nothing"), 1);
    EXPECT_EQ(request.GetInt("nothing"), 0);
    EXPECT_EQ(request.Count("info"), 0);
    CPayload answer = h.Make("DownUserExtendOutput");
    answer.SetInt("nothing", 0);
    answer.SetString("info", "{\"a\":1}");
    h.Answer(0, answer.Serialize());
    // An answer without "info" must reach the listener as "" and not as null, which would be
    // recorded as "(null)".
    CPayload nothing = h.Make("DownUserExtendOutput");
    nothing.SetInt("nothing", 0);
    h.Run<CDownloadUserDataCommand>(std::make_unique<CDownloadUserDataArgs>(&data));
    h.Answer(0, nothing.Serialize());
    h.Run<CDownloadUserDataCommand>(std::make_unique<CDownloadUserDataArgs>(&data));
    h.Answer(30001);
    // One listener serves all three downloads, so two answers and one error show that the failed
    // download gave no text as well.
    EXPECT_EQ(data.answers, (std::vector<std::string>{"{\"a\":1}", ""}));
    EXPECT_EQ(data.errors, std::vector<int>{30001});
}
