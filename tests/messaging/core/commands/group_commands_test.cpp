// The group, chat-room and discussion commands against a client in memory.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

#include "messaging/core/commands/group_commands.h"
#include "tests/messaging/core/commands/command_harness.h"

using command_test::Acks;
using command_test::Harness;

namespace {

// Entries keep the order of the list and nothing is sorted here, so a test can hand over b, a, c
// and see whether the command sorts them itself.
std::vector<TargetEntry> Groups(std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<TargetEntry> out;
    for (auto [id, name] : list) out.push_back(MakeTargetEntry(id, name));
    return out;
}

// Hands over the vector's own buffer with its length. The callers declare the vector as a local of
// the test, so it is still there when the answers come in.
std::unique_ptr<CGroupArgs> GroupArgs(const std::vector<TargetEntry>& groups,
                                      PublishAckListener* listener) {
    return std::make_unique<CGroupArgs>(groups.data(), static_cast<int>(groups.size()), listener);
}

// The body of a server's answer to a group request. In the schema result 0 is group_success and 1
// is group_failure; for a sync comparison, 0 ends the exchange and 1 makes the command send its
// full list.
std::string HashAnswer(Harness& h, int result) {
    CPayload answer = h.Make("GroupHashOutput");
    answer.SetInt("result", result);
    return answer.Serialize();
}

// GroupInput carries its groups as GetUserInfoOutput entries, so a group's id travels in the field
// userId and its name in userName. The ids come back in wire order, which lets a test check the
// sorting.
std::vector<std::string> GroupInputIds(const CPayload& input) {
    std::vector<std::string> ids;
    for (int i = 0; i < input.Count("groupInfo"); ++i) {
        ids.push_back(input.Element("groupInfo", i).GetString("userId"));
    }
    return ids;
}

// Copies the views into strings of its own, so the values can be compared after the callback has
// returned. Codes and counts go into vectors, so a listener called twice shows up as a second
// element. invite starts at -1 to tell "not answered" from the real states 0 and 1.
struct DiscussionRecord : DiscussionInfoListener {
    void OnAnswer(const CDiscussionInfo& info, int32_t count) override {
        id = info.discussionId.View();
        name = info.discussionName.View();
        creator = info.creatorId.View();
        members = info.memberIdList.View();
        type = info.conversationType;
        invite = info.inviteStatus;
        counts.push_back(count);
    }
    void OnError(int32_t code) override { errors.push_back(code); }
    std::string id, name, creator, members;
    int type = 0, invite = -1;
    std::vector<int> counts, errors;
};

struct Created : CreateDiscussionListener {
    // A std::string must not be built from a null pointer, so null is recorded as "(null)", which
    // also keeps it apart from an empty id.
    void OnAnswer(const char* text) override { ids.emplace_back(text ? text : "(null)"); }
    void OnError(int32_t code) override { errors.push_back(code); }
    std::vector<std::string> ids;
    std::vector<int> errors;
};

// Gives back the store's own result. The chat-room tests assert that it is above 0 before they
// rely on the message being there.
int64_t StoreMessage(CMessageStore& store, const char* target, int type) {
    bool created = false;
    return store.InsertMessage(target, type, "QV:TxtMsg", "u2", "{\"content\":\"x\"}", nullptr,
                               nullptr, 1, 0, 30, 0, 1700000000000LL, 0, &created);
}

// The tests put at most one message under a target, so 1 means it was kept and 0 that the target
// was emptied.
size_t Messages(CMessageStore& store, const char* target, int type) {
    std::vector<CMessageInfo> rows;
    store.GetHistoryMessages(target, type, -1, 100, rows);
    return rows.size();
}

}  // namespace

TEST(GroupSyncTest, SendsTheDigestOfTheSortedIdsAndTheFullListOnlyWhenItDiffers) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    Acks acks;
    auto groups = Groups({{"b", "B"}, {"a", "A"}, {"c", "C"}});

    // The server has the same list: one request, nothing stored.
    h.Run<CSyncGroupCommand>(GroupArgs(groups, &acks));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_TRUE(h.sent[0].query);
    EXPECT_EQ(h.sent[0].topic, "uGcmpr");
    EXPECT_EQ(h.sent[0].targetId, "");
    EXPECT_EQ(h.sent[0].qos, 0);
    CPayload compare = h.Last("GetUserInfoOutput");
    EXPECT_EQ(compare.GetString("userId"), "me");
    // The digest covers the ids alone, sorted and joined without a separator: b, a, c becomes
    // "abc". The names have no part in it. It travels in userName, next to the current user's id
    // in userId.
    EXPECT_EQ(compare.GetString("userName"), Md5HexDigest("abc"));
    h.Answer(0, HashAnswer(h, 0));
    EXPECT_EQ(acks.statuses, std::vector<int32_t>{0});
    EXPECT_EQ(h.sent.size(), 1u);
    EXPECT_TRUE(store.GetGroupIds().empty());

    // It differs: the whole list follows on the same command, sorted.
    h.Run<CSyncGroupCommand>(GroupArgs(groups, &acks));
    h.Answer(0, HashAnswer(h, 1));
    // Three in all: the comparison of the first run, the comparison of this run, and the list at
    // index 2.
    ASSERT_EQ(h.sent.size(), 3u);
    EXPECT_EQ(h.sent[2].topic, "pGrps");
    EXPECT_EQ(h.sent[2].qos, 0);
    EXPECT_EQ(GroupInputIds(h.Last("GroupInput")), (std::vector<std::string>{"a", "b", "c"}));
    // The name must have moved with its id: "A" came second in the input and is first now. Sorting
    // the ids apart from their names would fail here.
    EXPECT_EQ(h.Last("GroupInput").Element("groupInfo", 0).GetString("userName"), "A");
    EXPECT_EQ(acks.statuses.size(), 1u) << "no answer before the list is through";
    h.Answer(0, HashAnswer(h, 0));
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{0, 0}));
    // Sorted by the test before comparing, so the order in which the store returns ids does not
    // matter.
    auto ids = store.GetGroupIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

// The store starts with a group "old" that is not in the synced list. A replacement or an addition
// made by a failed sync would therefore show at the end.
TEST(GroupSyncTest, FailuresReachTheListenerAndLeaveTheStore) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    store.JoinGroups(Groups({{"old", "Old"}}));
    Acks acks;
    auto groups = Groups({{"a", "A"}});

    h.Run<CSyncGroupCommand>(GroupArgs(groups, &acks));
    h.Answer(30003);
    EXPECT_EQ(h.sent.size(), 1u) << "no list after a failed comparison";

    h.Run<CSyncGroupCommand>(GroupArgs(groups, &acks));
    h.Answer(0, HashAnswer(h, 1));
    // The comparison went well and the list itself fails. The body says result 0, yet the listener
    // gets 20001: the status decides, not the body.
    h.Answer(20001, HashAnswer(h, 0));
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{30003, 20001}));
    EXPECT_EQ(store.GetGroupIds(), std::vector<std::string>{"old"});

    // An empty list hashes the empty text.
    h.Run<CSyncGroupCommand>(std::make_unique<CGroupArgs>(nullptr, 0, &acks));
    // A null pointer with a count of 0 is accepted as a list, and the comparison is still sent.
    EXPECT_EQ(h.Last("GetUserInfoOutput").GetString("userName"), Md5HexDigest(""));
    h.Answer(0, HashAnswer(h, 0));
}

// One group is refused, then joined, then quit, and the listener's statuses at the end show one
// report for each of the three.
TEST(GroupChangeTest, JoinAndQuitTargetTheLastEntryAndStoreOnlyOnSuccess) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    Acks acks;
    auto group = Groups({{"g1", "Vets"}});

    h.Run<CJoinGroupCommand>(GroupArgs(group, &acks));
    EXPECT_EQ(h.sent.back().topic, "joinGrp");
    EXPECT_EQ(h.sent.back().targetId, "g1");
    EXPECT_EQ(h.sent.back().qos, 0);
    EXPECT_EQ(GroupInputIds(h.Last("GroupInput")), std::vector<std::string>{"g1"});
    h.Answer(1);
    EXPECT_TRUE(store.GetGroupIds().empty());

    h.Run<CJoinGroupCommand>(GroupArgs(group, &acks));
    // The body says group_failure, but the status is 0 and the group is stored. Unlike the sync
    // comparison, a join does not go by the result field.
    h.Answer(0, HashAnswer(h, 1));
    EXPECT_EQ(store.GetGroupIds(), std::vector<std::string>{"g1"});
    CConversationInfo conversation;
    // A successful join also leaves a conversation of type 3, GROUP in the schema, titled with the
    // group's name.
    ASSERT_TRUE(store.GetConversation("g1", 3, conversation));
    EXPECT_EQ(conversation.conversationTitle.View(), "Vets");

    h.Run<CQuitGroupCommand>(GroupArgs(group, &acks));
    EXPECT_EQ(h.sent.back().topic, "exitGrp");
    EXPECT_EQ(h.sent.back().targetId, "g1");
    h.Answer(0, HashAnswer(h, 0));
    EXPECT_TRUE(store.GetGroupIds().empty());
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{1, 0, 0}));

    // No entry: no target.
    h.Run<CQuitGroupCommand>(std::make_unique<CGroupArgs>(nullptr, 0, &acks));
    EXPECT_EQ(h.sent.back().targetId, "");
    h.Answer(0, HashAnswer(h, 0));
}

// Follows what happens at two moments: when the join starts, before any answer, and when its
// answer comes.
TEST(ChatRoomTest, JoinEmptiesTheRoomFirstAndPullsItsMessagesOnSuccess) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    Acks acks;
    // Without a message stored first, the check for an empty room below would pass even if the
    // join removed nothing.
    ASSERT_GT(StoreMessage(store, "r1", 4), 0);

    // Refused: the room's messages are gone all the same; no room, no pull.
    h.Run<CJoinChatRoomCommand>(std::make_unique<CChatRoomArgs>("r1", 4, 20, &acks));
    // Checked before the server has answered, so the removal belongs to the start of the join and
    // a later refusal does not bring the messages back.
    EXPECT_EQ(Messages(store, "r1", 4), 0u);
    CConversationInfo conversation;
    EXPECT_FALSE(store.GetConversation("r1", 4, conversation));
    EXPECT_EQ(h.sent.back().topic, "joinChrm");
    EXPECT_EQ(h.sent.back().targetId, "r1");
    EXPECT_EQ(h.Last("ChannelInfosInput").GetInt("page"), 0);
    h.Answer(23406);
    EXPECT_EQ(h.room, "");
    // Still the join alone: after a refusal no chrmPull request goes out.
    EXPECT_EQ(h.sent.size(), 1u);

    // A pull of another room still running is cancelled by the join.
    auto* stale = h.Run<CChatMessageCommand>(std::make_unique<CChatPullArgs>(0, "r0", 0));
    size_t staleIndex = h.sent.size() - 1;
    h.Run<CJoinChatRoomCommand>(std::make_unique<CChatRoomArgs>("r1", 4, 20, &acks));
    h.Answer(0, "x");
    EXPECT_EQ(h.room, "r1");
    EXPECT_TRUE(stale->cancelled());
    ASSERT_EQ(h.sent.back().topic, "chrmPull");
    EXPECT_EQ(h.sent.back().targetId, "r1");
    // The 20 is the count given to the join's arguments and handed on to the pull.
    EXPECT_EQ(h.Last("ChrmPullMsg").GetInt("count"), 20);
    EXPECT_EQ(h.Last("ChrmPullMsg").GetInt("syncTime"), 0);
    // The join's 0 is already here while the pull it started is still unanswered, so the listener
    // does not wait for the room's messages.
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{23406, 0}));

    // Finish both pulls.
    h.Answer(30003);
    // No longer the last request, so its callback is called directly. A cancelled command still
    // has to take a status that arrives late.
    h.sent[staleIndex].callback->OnStatus(30003, "");
}

// The room that is emptied is the client's current one, h.room. The id in the arguments only sets
// the target of the request.
TEST(ChatRoomTest, QuitEmptiesTheCurrentRoomWhateverRoomItNames) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    Acks acks;

    // No room current: nothing removed, the room stays "".
    ASSERT_GT(StoreMessage(store, "r1", 4), 0);
    h.Run<CQuitChatRoomCommand>(std::make_unique<CChatRoomArgs>("r1", 4, 0, &acks));
    EXPECT_EQ(h.sent.back().topic, "exitChrm");
    EXPECT_EQ(h.sent.back().targetId, "r1");
    h.Answer(0, "x");
    // The quit named r1 and succeeded, yet the message stays, because no room was current.
    EXPECT_EQ(Messages(store, "r1", 4), 1u);
    EXPECT_EQ(h.room, "");

    h.room = "r1";
    h.Run<CQuitChatRoomCommand>(std::make_unique<CChatRoomArgs>("r9", 4, 0, &acks));
    h.Answer(1);
    EXPECT_EQ(h.room, "r1") << "a refused quit changes nothing";
    h.Run<CQuitChatRoomCommand>(std::make_unique<CChatRoomArgs>("r9", 4, 0, &acks));
    h.Answer(0, "x");
    // The request named r9, but r1 was current, so r1 is emptied and the current room is cleared.
    EXPECT_EQ(Messages(store, "r1", 4), 0u);
    EXPECT_EQ(h.room, "");
    // Three quits ran and two cancels are counted, so running a quit does not by itself mean a
    // cancel.
    EXPECT_EQ(h.cancels, 2);
    EXPECT_EQ(acks.statuses, (std::vector<int32_t>{0, 1, 0}));
}

TEST(DiscussionInfoTest, AnswerIsRecordedAndStored) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    DiscussionRecord record;
    h.Run<CDiscussionInfoCommand>(std::make_unique<CDiscussionInfoArgs>("d1", 2, &record));
    EXPECT_EQ(h.sent.back().topic, "dizInf");
    EXPECT_EQ(h.sent.back().targetId, "d1");
    EXPECT_EQ(h.sent.back().qos, 0);
    CPayload info = h.Make("ChannelInfoOutput");
    info.SetInt("type", 2);
    info.SetString("channelId", "d1");
    info.SetString("channelName", "Night shift");
    info.SetString("adminUserId", "u1");
    // The repeated ids are expected back as one text with a line feed between them, "u1\nu2\nu3",
    // both in the listener's info and in the stored discussion.
    for (const char* m : {"u1", "u2", "u3"}) info.AddString("firstTenUserIds", m);
    info.SetInt("openStatus", 1);
    h.Answer(0, info.Serialize());

    EXPECT_EQ(record.counts, std::vector<int>{1});
    EXPECT_EQ(record.id, "d1");
    EXPECT_EQ(record.name, "Night shift");
    EXPECT_EQ(record.creator, "u1");
    EXPECT_EQ(record.members, "u1\nu2\nu3");
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.invite, 1);
    CDiscussionInfo stored;
    ASSERT_TRUE(store.GetDiscussion("d1", stored));
    EXPECT_EQ(stored.memberIdList.View(), "u1\nu2\nu3");
    EXPECT_EQ(stored.inviteStatus, 1);

    // No members at all.
    DiscussionRecord empty;
    h.Run<CDiscussionInfoCommand>(std::make_unique<CDiscussionInfoArgs>("d2", 2, &empty));
    CPayload bare = h.Make("ChannelInfoOutput");
    bare.SetInt("type", 2);
    bare.SetString("channelId", "d2");
    bare.SetString("channelName", "Empty");
    bare.SetString("adminUserId", "u1");
    bare.SetInt("openStatus", 0);
    h.Answer(0, bare.Serialize());
    // No members must give an empty text without a stray separator, and no member when the store
    // splits the list again.
    EXPECT_EQ(empty.members, "");
    EXPECT_EQ(store.GetMemberIds("d2", 2).size(), 0u);

    // An empty id asks for the current user's.
    DiscussionRecord mine;
    h.Run<CDiscussionInfoCommand>(std::make_unique<CDiscussionInfoArgs>("", 2, &mine));
    // "me" is the harness's user id unless a test sets another.
    EXPECT_EQ(h.sent.back().targetId, "me");
    h.Answer(30003);
    EXPECT_EQ(mine.errors, std::vector<int>{30003});
}

// Here the status is 0 and the body is at fault. CPayload::Parse accepts a message whose required
// fields are missing, even an empty one, so a successful parse does not prove that there is a
// discussion. The command has to look for the channel id, and reports 32001 without it.
TEST(DiscussionInfoTest, AnswerWithoutADiscussionIsAFailureAndStoresNothing) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    // Has a name and a member but no id. A command that skipped the id check would store this
    // under the id "", which is why the store is asked for "" as well as for "d1".
    CPayload noId = h.Make("ChannelInfoOutput");
    noId.SetString("channelName", "Nameless");
    noId.AddString("firstTenUserIds", "u1");
    struct Case {
        const char* name;
        std::string payload;
    } cases[] = {
        {"unreadable", "\xff\xff\xff"},
        {"empty", ""},
        {"without a channel id", noId.Serialize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscussionRecord record;
        h.Run<CDiscussionInfoCommand>(std::make_unique<CDiscussionInfoArgs>("d1", 2, &record));
        h.Answer(0, c.payload);
        EXPECT_EQ(record.errors, std::vector<int>{32001});
        EXPECT_TRUE(record.counts.empty());
        CDiscussionInfo stored;
        EXPECT_FALSE(store.GetDiscussion("", stored));
        EXPECT_FALSE(store.GetDiscussion("d1", stored));
        EXPECT_TRUE(store.GetMemberIds("", 2).empty());
    }
}

// The conversation exists before the request, so the refusal has something to apply to. The code
// still reaches OnError, and no discussion is made out of the conversation.
TEST(DiscussionInfoTest, RefusalForTheConversationIsKeptOnIt) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    ASSERT_TRUE(store.AddConversation("d1", 2));
    DiscussionRecord record;
    h.Run<CDiscussionInfoCommand>(std::make_unique<CDiscussionInfoArgs>("d1", 2, &record));
    h.Answer(20407);
    EXPECT_EQ(record.errors, std::vector<int>{20407});
    EXPECT_TRUE(record.counts.empty());
    CDiscussionInfo stored;
    EXPECT_FALSE(store.GetDiscussion("d1", stored));
}

TEST(CreateDiscussionTest, CreatesThenInvitesAndStoresTheCreatorFirst) {
    Harness h;
    // Set before the command runs, since the creator stored at the end is the current user.
    h.userId = "u1";
    CMessageStore& store = h.OpenStore();
    Created created;
    auto members = Groups({{"u2", ""}, {"u3", ""}});
    h.Run<CCreateInviteDiscussionCommand>(std::make_unique<CCreateDiscussionArgs>(
        "d", members.data(), static_cast<int>(members.size()), &created));
    EXPECT_EQ(h.sent.back().topic, "crDiz");
    EXPECT_EQ(h.sent.back().targetId, "");
    // The name goes out in startTime of an AddUnpushPeriodInput, and the new discussion's id comes
    // back in the same field of the same message type.
    EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "d");
    CPayload id = h.Make("AddUnpushPeriodInput");
    id.SetString("startTime", "diz-7");
    h.Answer(0, id.Serialize());

    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent.back().topic, "invtDiz");
    EXPECT_EQ(h.sent.back().targetId, "diz-7");
    CPayload invite = h.Last("ChannelInvitationInput");
    ASSERT_EQ(invite.Count("users"), 2);
    EXPECT_EQ(invite.StringElement("users", 0), "u2");
    EXPECT_EQ(invite.StringElement("users", 1), "u3");
    // The discussion exists on the server by now, but the listener hears of it only when the
    // invitation has succeeded too.
    EXPECT_TRUE(created.ids.empty());
    h.Answer(0, "x");

    EXPECT_EQ(created.ids, std::vector<std::string>{"diz-7"});
    CDiscussionInfo stored;
    ASSERT_TRUE(store.GetDiscussion("diz-7", stored));
    EXPECT_EQ(stored.discussionName.View(), "d");
    EXPECT_EQ(stored.creatorId.View(), "u1");
    // The creator was not among the members passed in. The command puts it in front of them: u1,
    // then u2 and u3.
    EXPECT_EQ(stored.memberIdList.View(), "u1\nu2\nu3");
    EXPECT_EQ(stored.inviteStatus, 0);
}

TEST(CreateDiscussionTest, FailuresOfEitherStepAreReportedAndNothingIsStored) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    Created created;
    auto members = Groups({{"u2", ""}});
    // Run takes ownership of the arguments, so each attempt needs a new set.
    auto args = [&] {
        return std::make_unique<CCreateDiscussionArgs>("d", members.data(), 1, &created);
    };
    CPayload id = h.Make("AddUnpushPeriodInput");
    id.SetString("startTime", "diz-1");

    h.Run<CCreateInviteDiscussionCommand>(args());
    h.Answer(30001);
    h.Run<CCreateInviteDiscussionCommand>(args());
    h.Answer(0, id.Serialize());
    h.Answer(20406);
    // A success that names no discussion is none.
    h.Run<CCreateInviteDiscussionCommand>(args());
    // A fresh payload has no fields, so the body is just 0a 00: field 1, startTime, as text of
    // length 0. The id is present but empty. The length 2 is given because the literal contains a
    // zero byte that would otherwise end it.
    h.Answer(0, h.Make("AddUnpushPeriodInput").Serialize() + std::string("\x0a\x00", 2));
    EXPECT_EQ(created.errors, (std::vector<int>{30001, 20406, 32001}));
    EXPECT_TRUE(created.ids.empty());
    CDiscussionInfo stored;
    EXPECT_FALSE(store.GetDiscussion("diz-1", stored));
    // One request for the failed creation, two for the failed invitation, and one for the answer
    // with an empty id, which starts no invitation.
    EXPECT_EQ(h.sent.size(), 4u);
}

TEST(DiscussionChangeTest, EachSendsItsRequestAndChangesTheStoreOnlyOnSuccess) {
    Harness h;
    CMessageStore& store = h.OpenStore();
    CDiscussionInfo seed;
    seed.discussionId.Assign("d1");
    seed.discussionName.Assign("Old");
    seed.creatorId.Assign("me");
    // Deliberately not in alphabetical order, so the later checks show that the order of the
    // members is kept.
    seed.memberIdList.Assign("me\nu3\nu2");
    seed.conversationType = 2;
    ASSERT_TRUE(store.SaveDiscussion("d1", seed, 3));
    Acks acks;
    // u4 is new and u2 is already a member, so the invitation must add one and not repeat the
    // other.
    auto members = Groups({{"u4", ""}, {"u2", ""}});

    struct Step {
        std::function<void()> run;
        const char* topic;
        int qos;
        std::function<void()> check;  // after a success
    };
    // Returns a copy, because the view points into info, which ends with the call.
    auto members_of = [&] {
        CDiscussionInfo info;
        store.GetDiscussion("d1", info);
        return std::string(info.memberIdList.View());
    };
    // The steps share one store and build on each other, so their order matters. The invitation
    // makes me, u3, u2, u4; the removal of u3 then leaves me, u2, u4. The quit comes last because
    // it removes the conversation.
    std::vector<Step> steps = {
        {[&] {
             h.Run<CRenameDiscussionCommand>(
                 std::make_unique<CRenameDiscussionArgs>("d1", "New", &acks));
             EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "New");
         },
         "rename", 1,
         [&] {
             CDiscussionInfo info;
             store.GetDiscussion("d1", info);
             EXPECT_EQ(info.discussionName.View(), "New");
         }},
        {[&] {
             h.Run<CInviteMemberDiscussionCommand>(
                 std::make_unique<CInviteMemberArgs>("d1", members.data(), 2, &acks));
             EXPECT_EQ(h.Last("ChannelInvitationInput").Count("users"), 2);
         },
         "invtDiz", 0, [&] { EXPECT_EQ(members_of(), "me\nu3\nu2\nu4"); }},
        {[&] {
             h.Run<CRemoveMemberDiscussionCommand>(
                 std::make_unique<CRemoveMemberArgs>("d1", "u3", &acks));
             EXPECT_EQ(h.Last("AddUnpushPeriodInput").GetString("startTime"), "u3");
         },
         "evctDiz", 1, [&] { EXPECT_EQ(members_of(), "me\nu2\nu4"); }},
        {[&] {
             h.Run<CInviteStatusDiscussionCommand>(
                 std::make_unique<CInviteStatusArgs>("d1", 1, &acks));
             EXPECT_EQ(h.Last("ChannelInfosInput").GetInt("page"), 1);
         },
         "pdOpen", 1,
         [&] {
             CDiscussionInfo info;
             store.GetDiscussion("d1", info);
             EXPECT_EQ(info.inviteStatus, 1);
         }},
        {[&] {
             h.Run<CQuitDiscussionCommand>(std::make_unique<CQuitDiscussionArgs>("d1", &acks));
             EXPECT_EQ(h.Last("ChannelInfosInput").GetInt("page"), 0);
         },
         "quitDiz", 0,
         [&] {
             CConversationInfo conversation;
             EXPECT_FALSE(store.GetConversation("d1", 2, conversation));
         }},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.topic);
        // Taken anew for each step, since the step before it may have changed the members.
        std::string before = members_of();
        step.run();
        EXPECT_EQ(h.sent.back().topic, step.topic);
        EXPECT_EQ(h.sent.back().targetId, "d1");
        EXPECT_EQ(h.sent.back().qos, step.qos);
        h.Answer(20001);
        EXPECT_EQ(members_of(), before) << "refused: store unchanged";
        // The same request again, this time accepted: what the refusal left unchanged must now
        // change.
        step.run();
        h.Answer(0, "x");
        step.check();
        EXPECT_EQ(acks.statuses.back(), 0);
    }
}
