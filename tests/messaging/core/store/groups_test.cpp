#include <gtest/gtest.h>

#include <vector>

#include "tests/messaging/core/store/store_test_support.h"

namespace store_test {
namespace {

using GroupsTest = StoreTest;

std::vector<std::string> Sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(GroupsTest, SyncReplacesTheStoredGroups) {
    const TargetEntry stored[] = {MakeTargetEntry("B", "Old B"), MakeTargetEntry("C", "Cats")};
    ASSERT_TRUE(store_.JoinGroups(stored));
    CDiscussionInfo discussion;
    discussion.discussionId.Assign("D");
    discussion.discussionName.Assign("Dogs");
    ASSERT_TRUE(store_.SaveDiscussion("D", discussion, 1));
    Receive("C", 3, "bye", 100);

    const TargetEntry given[] = {MakeTargetEntry("A", "Alpacas"), MakeTargetEntry("B", "Birds")};
    ASSERT_TRUE(store_.SyncGroups(given));
    EXPECT_EQ(Sorted(store_.GetGroupIds()), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_FALSE(store_.ConversationExists("C", 3));
    EXPECT_EQ(Unread("C", 3), 0);  // its messages stay, read
    for (auto [id, name] : {std::pair{"A", "Alpacas"}, std::pair{"B", "Birds"}}) {
        CConversationInfo c;
        ASSERT_TRUE(store_.GetConversation(id, 3, c)) << id;
        EXPECT_EQ(c.conversationTitle.View(), name);
    }
    Peek peek(Path());
    EXPECT_EQ(peek.Text("SELECT group_name FROM QVT_GROUP WHERE group_id = 'B'"), "Birds");

    // An empty list drops every group and keeps the discussion.
    ASSERT_TRUE(store_.SyncGroups({}));
    EXPECT_EQ(store_.GetGroupIds(), std::vector<std::string>{"D"});
    EXPECT_FALSE(store_.ConversationExists("A", 3));
    EXPECT_TRUE(store_.ConversationExists("D", 2));
}

TEST_F(GroupsTest, QuittingAndRemovingGroups) {
    const TargetEntry group[] = {MakeTargetEntry("G", "Ferrets")};
    const TargetEntry stranger[] = {MakeTargetEntry("X", "never joined")};
    EXPECT_TRUE(store_.QuitGroups(stranger));
    ASSERT_TRUE(store_.JoinGroups(group));
    EXPECT_TRUE(store_.GroupExists("G", 3));
    EXPECT_TRUE(store_.QuitGroups(group));
    EXPECT_FALSE(store_.GroupExists("G", 3));
    EXPECT_FALSE(store_.ConversationExists("G", 3));
    EXPECT_FALSE(store_.SaveGroup(nullptr, 3, "nameless"));
    EXPECT_FALSE(store_.RemoveGroup("", 3));
    // A group id stored as a discussion cannot be saved as a group too.
    CDiscussionInfo discussion;
    discussion.discussionId.Assign("shared");
    ASSERT_TRUE(store_.SaveDiscussion("shared", discussion, 0));
    EXPECT_FALSE(store_.SaveGroup("shared", 3, "clash"));
    EXPECT_TRUE(store_.ConversationExists("shared", 3));  // still named
}

TEST_F(GroupsTest, DiscussionRecordsRoundTrip) {
    CDiscussionInfo info;
    info.discussionId.Assign("disc");
    info.discussionName.Assign("Case 17");
    info.creatorId.Assign("dr-lee");
    info.memberIdList.Assign("dr-lee\nowner");
    info.inviteStatus = 1;
    ASSERT_TRUE(store_.SaveDiscussion("disc", info, 2));
    ASSERT_TRUE(store_.SetConversationNotificationStatus("disc", 2, 100));

    CDiscussionInfo read;
    ASSERT_TRUE(store_.GetDiscussion("disc", read));
    EXPECT_EQ(read.discussionId.View(), "disc");
    EXPECT_EQ(read.discussionName.View(), "Case 17");
    EXPECT_EQ(read.creatorId.View(), "dr-lee");
    EXPECT_EQ(read.memberIdList.View(), "dr-lee\nowner");
    EXPECT_EQ(read.conversationType, 2);
    EXPECT_EQ(read.inviteStatus, 1);
    EXPECT_EQ(read.pushMessageNotificationStatus, 100);
    CConversationInfo c;
    ASSERT_TRUE(store_.GetConversation("disc", 2, c));
    EXPECT_EQ(c.conversationTitle.View(), "Case 17");

    // A second answer updates the row.
    info.discussionName.Assign("Case 17 (closed)");
    ASSERT_TRUE(store_.SaveDiscussion("disc", info, 5));
    Peek peek(Path());
    EXPECT_EQ(peek.Text("SELECT group_name, member_count FROM QVT_GROUP WHERE group_id = 'disc'"),
              "Case 17 (closed)|5");

    EXPECT_FALSE(store_.GetDiscussion(nullptr, read));
    EXPECT_FALSE(store_.GetDiscussion("unknown", read));

    ASSERT_TRUE(store_.SetDiscussionInviteStatus("fresh", 0));
    EXPECT_TRUE(store_.GroupExists("fresh", 2));
    EXPECT_FALSE(store_.ConversationExists("fresh", 2));
    ASSERT_TRUE(store_.SetDiscussionInviteStatus("disc", 0));
    ASSERT_TRUE(store_.GetDiscussion("disc", read));
    EXPECT_EQ(read.inviteStatus, 0);
}

TEST_F(GroupsTest, DiscussionMembersAreAddedInOrderAndRemovedIntoSortedOrder) {
    CDiscussionInfo info;
    info.discussionId.Assign("disc");
    info.memberIdList.Assign("u3\nu2");
    ASSERT_TRUE(store_.SaveDiscussion("disc", info, 2));
    Peek peek(Path());
    const std::string row =
        "SELECT member_ids, member_count FROM QVT_GROUP WHERE group_id = 'disc'";

    ASSERT_TRUE(store_.AddDiscussionMembers("disc", {"u2", "u1", "u1"}));
    EXPECT_EQ(peek.Text(row), "u3\nu2\nu1|3");
    EXPECT_EQ(store_.GetMemberIds("disc", 2), (std::vector<std::string>{"u3", "u2", "u1"}));

    ASSERT_TRUE(store_.RemoveDiscussionMembers("disc", {"u2"}));
    EXPECT_EQ(peek.Text(row), "u1\nu3|2");

    // Without a row nothing changes, and that is no failure.
    EXPECT_TRUE(store_.AddDiscussionMembers("ghost", {"u9"}));
    EXPECT_FALSE(store_.GroupExists("ghost", 2));
    EXPECT_TRUE(store_.GetMemberIds("ghost", 2).empty());
}

TEST_F(GroupsTest, RenamingADiscussionRenamesItsConversation) {
    CDiscussionInfo info;
    info.discussionId.Assign("disc");
    info.discussionName.Assign("Before");
    ASSERT_TRUE(store_.SaveDiscussion("disc", info, 0));
    ASSERT_TRUE(store_.RenameDiscussion("disc", "After"));
    CConversationInfo c;
    ASSERT_TRUE(store_.GetConversation("disc", 2, c));
    EXPECT_EQ(c.conversationTitle.View(), "After");

    ASSERT_TRUE(store_.RenameDiscussion("rowless", "Named"));
    EXPECT_FALSE(store_.GroupExists("rowless", 2));
    ASSERT_TRUE(store_.GetConversation("rowless", 2, c));
    EXPECT_EQ(c.conversationTitle.View(), "Named");
}

TEST_F(GroupsTest, UserInfoNamesThePrivateConversation) {
    Receive("owner", 1, "hello", 1);
    ASSERT_TRUE(store_.SaveUserInfo("owner", 1, "Anna Weber", "http://img/anna.png"));
    CConversationInfo c;
    ASSERT_TRUE(store_.GetConversation("owner", 1, c));
    EXPECT_EQ(c.conversationTitle.View(), "Anna Weber");
    ASSERT_TRUE(store_.SaveUserInfo("owner", 1, "Anna W.", nullptr));
    Peek peek(Path());
    EXPECT_EQ(peek.Rows("SELECT user_name, portrait_url FROM QVT_USER WHERE user_id = 'owner'"),
              std::vector<std::string>{"Anna W.|NULL"});

    // An account row of the same id keeps its name.
    ASSERT_TRUE(store_.SavePublicService("news", 7, 1, "", "Clinic news", "{}"));
    ASSERT_TRUE(store_.SaveUserInfo("news", 1, "Impostor", ""));
    EXPECT_EQ(peek.Rows("SELECT user_name, category_id FROM QVT_USER WHERE user_id = 'news'"),
              std::vector<std::string>{"Clinic news|7"});
}

TEST_F(GroupsTest, PublicServiceRecordsCarryTheirJson) {
    const std::string menu = R"({"menu":[{"name":"Book","url":"http://book"}]})";
    ASSERT_TRUE(
        store_.SavePublicService("news", 7, 1000, "http://img/n.png", "Clinic {news}", menu));
    ASSERT_TRUE(store_.SavePublicService("tips", 8, 3000, "", "Tips", ""));
    ASSERT_TRUE(store_.SavePublicService("news", 7, 2000, "http://img/n2.png", "Clinic {news}x",
                                         menu + "\n"));

    CAccountInfo account;
    ASSERT_TRUE(store_.GetPublicService("news", 7, account));
    EXPECT_EQ(account.publicServiceId.View(), "news");
    EXPECT_EQ(account.conversationType, 7);
    EXPECT_EQ(account.name.View(), "Clinic {news}x");
    EXPECT_EQ(account.portraitUrl.View(), "http://img/n2.png");
    EXPECT_EQ(account.extra.View(), menu + "\n");  // as stored

    CAccountInfo missing;
    EXPECT_TRUE(store_.GetPublicService("nobody", 7, missing));
    EXPECT_EQ(missing.publicServiceId.Get(), nullptr);
    EXPECT_FALSE(store_.GetPublicService(nullptr, 7, missing));

    std::vector<CAccountInfo> accounts;
    ASSERT_TRUE(store_.GetPublicServiceList(accounts));
    ASSERT_EQ(accounts.size(), 2u);
    std::sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) {
        return a.publicServiceId.View() < b.publicServiceId.View();
    });
    EXPECT_EQ(accounts[0].name.View(), "Clinic {news}");  // cut after its last "}"
    EXPECT_EQ(accounts[0].extra.View(), menu + "\n");
    EXPECT_EQ(accounts[1].name.View(), "Tips");
    EXPECT_EQ(accounts[1].conversationType, 8);

    std::string digest;
    int64_t updateTime = -1;
    ASSERT_TRUE(store_.GetPublicServiceDigest(digest, updateTime));
    EXPECT_EQ(digest, Md5HexDigest("newstips"));
    EXPECT_EQ(updateTime, 3000);
}

TEST_F(GroupsTest, FollowingUnfollowingAndStalePulls) {
    std::string digest;
    int64_t updateTime = -1;
    ASSERT_TRUE(store_.GetPublicServiceDigest(digest, updateTime));
    EXPECT_EQ(digest, "");
    EXPECT_EQ(updateTime, 0);

    for (const char* id : {"a", "b", "c"}) {
        ASSERT_TRUE(store_.SavePublicService(id, 8, 1, "", id, "{}"));
        ASSERT_GT(Receive(id, 8, "{\"x\":1}", 10), 0);
        ASSERT_TRUE(store_.ConversationExists(id, 8));
    }
    // A private conversation of the same id is not the account's.
    ASSERT_GT(Receive("a", 1, "{\"x\":2}", 10), 0);

    store_.RemovePublicService("a", 8);
    EXPECT_FALSE(store_.UserExists("a", 8));
    EXPECT_FALSE(store_.ConversationExists("a", 8));
    Peek peek(Path());
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_MESSAGE WHERE target_id = 'a'"), 1);

    // A stale pull: clear, the server sends only "b" again (now of type 7),
    // then the purge drops the messages of every account not stored.
    ASSERT_TRUE(store_.ClearPublicServices());
    EXPECT_FALSE(store_.ConversationExists("b", 8));
    EXPECT_EQ(peek.Int("SELECT COUNT(*) FROM QVT_USER WHERE category_id IN (7, 8)"), 0);
    ASSERT_TRUE(store_.SavePublicService("b", 7, 5, "", "b", "{}"));
    ASSERT_TRUE(store_.PurgePublicServiceMessages());
    EXPECT_EQ(peek.Rows("SELECT target_id, category_id FROM QVT_MESSAGE ORDER BY id"),
              std::vector<std::string>{"a|1"});
}

}  // namespace
}  // namespace store_test
