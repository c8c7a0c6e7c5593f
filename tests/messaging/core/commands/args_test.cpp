/*
 * Checks how the argument objects turn a caller's raw values into what a command later works with.
 * Their constructors take pointers, counts and type codes, copy the texts and lists so that the
 * caller's memory may change afterwards, turn null into empty, and derive topic, QoS or operation
 * code on the spot. Tables of cases pin those derivations, including the fallbacks for unknown
 * codes. The last part starts a real CThread whose object deletes itself, and checks that Run
 * comes before OnFinished and happens off the calling thread.
 */
#include "messaging/core/commands/args.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct TopicCase {
    int conversationType;
    int transferKind;
    const char* topic;
    int qos;
};

}  // namespace

TEST(MessageArgsTest, TopicSuffixAndQosFollowTypeAndKind) {
    const TopicCase cases[] = {
        // Private, and every type without its own topic.
        {1, 3, "ppMsgP", 1},
        {1, 2, "ppMsgN", 1},
        {1, 1, "ppMsgS", 0},
        {1, 0, "ppMsgP", 1},
        {1, 9, "ppMsgP", 1},
        {6, 3, "ppMsgP", 1},
        {6, 1, "ppMsgS", 0},
        {0, 2, "ppMsgN", 1},
        {42, 1, "ppMsgS", 0},
        {-1, 3, "ppMsgP", 1},
        {2, 3, "pdMsgP", 1},
        {2, 2, "pdMsgN", 1},
        {2, 1, "pdMsgS", 0},
        {3, 3, "pgMsgP", 1},
        {3, 1, "pgMsgS", 0},
        {5, 2, "pcMsgN", 1},
        {5, 1, "pcMsgS", 0},
        // Chat rooms: no suffix, QoS 1 whatever the kind.
        {4, 3, "chatMsg", 1},
        {4, 2, "chatMsg", 1},
        {4, 1, "chatMsg", 1},
        // Public services: always "N", QoS 1 whatever the kind.
        {7, 3, "pmcMsgN", 1},
        {7, 1, "pmcMsgN", 1},
        {8, 2, "pmpMsgN", 1},
        {8, 1, "pmpMsgN", 1},
    };
    // The kind picks the suffix: 1 gives "S" with QoS 0, 2 gives "N", and 3 or an unknown kind
    // such as 0 or 9 gives "P", both with QoS 1. So type 1 with kind 1 becomes "ppMsgS" with QoS
    // 0, while type 4 with the same kind stays at "chatMsg" with QoS 1.
    for (const auto& c : cases) {
        CMessageArgs args("t", c.conversationType, c.transferKind, "QV:TxtMsg", "{}", nullptr,
                          nullptr, 7, 3, nullptr);
        EXPECT_EQ(args.topic, c.topic)
            << "type " << c.conversationType << " kind " << c.transferKind;
        EXPECT_EQ(args.qos, c.qos) << "type " << c.conversationType << " kind " << c.transferKind;
    }
}

TEST(MessageArgsTest, KeepsEveryFieldAndEmptiesNullTexts) {
    // A made-up address that is compared and never followed. The test works only as long as the
    // arguments merely keep the pointer and neither call nor delete the listener.
    auto* listener = reinterpret_cast<PublishAckListener*>(0x10);
    CMessageArgs args("u2", 1, 3, "QV:TxtMsg", "{\"content\":\"hi\"}", nullptr, nullptr, 42, 3,
                      listener);
    EXPECT_EQ(args.targetId, "u2");
    EXPECT_EQ(args.conversationType, 1);
    EXPECT_EQ(args.objectName, "QV:TxtMsg");
    EXPECT_EQ(args.content, "{\"content\":\"hi\"}");
    EXPECT_EQ(args.pushText, "");
    EXPECT_EQ(args.pushData, "");
    EXPECT_EQ(args.messageId, 42);
    EXPECT_EQ(args.persistentFlag, 3);
    EXPECT_EQ(args.listener, listener);

    CMessageArgs withPush("u2", 1, 3, "QV:TxtMsg", "{}", "push", "data", -1, 0, nullptr);
    EXPECT_EQ(withPush.pushText, "push");
    EXPECT_EQ(withPush.pushData, "data");
}

TEST(BlockPushArgsTest, OperationCodeByFormAndFamily) {
    // Types 2 to 4 form one family with 2 for block, 3 for unblock and 5 for query; types 1 and 5
    // to 8 use 0, 1 and 4. A query on type 3 therefore gives 5, and a block on type 8 gives 0.
    struct Case {
        int type;
        bool query;
        int blocked;
        int op;
    } cases[] = {
        {1, false, 1, 0},
        {1, false, 0, 1},
        {1, true, 0, 4},
        {5, false, 1, 0},
        {6, false, 0, 1},
        {7, true, 0, 4},
        {8, false, 1, 0},
        {2, false, 1, 2},
        {2, false, 0, 3},
        {3, true, 0, 5},
        {3, false, 1, 2},
        {4, false, 0, 3},
        {4, true, 0, 5},
        // A stray "blocked" value still means blocked, in its own family.
        {1, false, 2, 0},
        {3, false, 7, 2},
        // No code outside 1 to 8.
        {0, false, 1, CBlockPushArgs::kNoOperation},
        {9, true, 0, CBlockPushArgs::kNoOperation},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CBlockPushArgs> args(
            c.query ? CBlockPushArgs::Query("t", c.type, nullptr)
                    : CBlockPushArgs::Set("t", c.type, c.blocked, nullptr));
        EXPECT_EQ(args->operation, c.op)
            << "type " << c.type << (c.query ? " query" : " set ") << c.blocked;
        // The type is kept as given even when no operation fits it, as with 0 and 9.
        EXPECT_EQ(args->conversationType, c.type);
    }
    std::unique_ptr<CBlockPushArgs> nullId(CBlockPushArgs::Query(nullptr, 1, nullptr));
    EXPECT_EQ(nullId->targetId, "");
}

TEST(SubscribeArgsTest, TopicByAccountKindAndFollowFlag) {
    // Types other than 7 and 8 get an empty topic whatever the flag; a subscribe command for such
    // a type is refused with 33003 and sends nothing.
    struct Case {
        int type;
        int follow;
        const char* topic;
    } cases[] = {
        {8, 1, "mpFollow"},   {8, 0, "mpUnFollow"}, {7, 1, "mcFollow"},
        {7, 0, "mcUnFollow"}, {1, 1, ""},           {0, 0, ""},
    };
    for (const auto& c : cases) {
        CSubscribeArgs args("mp1", c.type, c.follow, nullptr);
        EXPECT_EQ(args.topic, c.topic) << c.type << "/" << c.follow;
    }
    EXPECT_EQ(CSubscribeArgs(nullptr, 7, 1, nullptr).accountId, "");
}

TEST(GroupArgsTest, CopiesEntriesSortedById) {
    std::vector<TargetEntry> given = {MakeTargetEntry("b", "B"), MakeTargetEntry("a", "A1"),
                                      MakeTargetEntry("c", "C"), MakeTargetEntry("a", "A2")};
    CGroupArgs args(given.data(), static_cast<int>(given.size()), nullptr);
    // The caller's array is a copy source only.
    given[0] = MakeTargetEntry("z");
    ASSERT_EQ(args.groups.size(), 4u);
    // Duplicates stay: four entries in, four out. For the two "a" entries just the ids are
    // compared, so the order of A1 and A2 is left open.
    const char* ids[] = {"a", "a", "b", "c"};
    for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(args.groups[i].id, ids[i]);
    EXPECT_STREQ(args.groups[2].name, "B");
    // Byte order: upper case before lower case, shorter prefix first.
    std::vector<TargetEntry> mixed = {MakeTargetEntry("ab"), MakeTargetEntry("B"),
                                      MakeTargetEntry("a")};
    CGroupArgs sorted(mixed.data(), 3, nullptr);
    // 'B' is 0x42 and 'a' is 0x61, so a comparison that ignores case would put "B" last and fail
    // here.
    EXPECT_STREQ(sorted.groups[0].id, "B");
    EXPECT_STREQ(sorted.groups[1].id, "a");
    EXPECT_STREQ(sorted.groups[2].id, "ab");

    // A null array gives an empty list even though the count says 3, so the count must not be
    // trusted before the pointer is checked.
    EXPECT_TRUE(CGroupArgs(nullptr, 3, nullptr).groups.empty());
    EXPECT_TRUE(CGroupArgs(given.data(), 0, nullptr).groups.empty());
}

TEST(MemberListArgsTest, TakeTheIdOfEachEntryEvenAFullOne) {
    TargetEntry full;
    // Fills the whole id and leaves no terminator. The copy has to stop at the size of the array,
    // 64 characters, or it would read on into whatever follows.
    std::memset(full.id, 'x', sizeof(full.id));
    std::vector<TargetEntry> members = {MakeTargetEntry("u1", "ignored"), full};
    CInviteMemberArgs invite("d1", members.data(), 2, nullptr);
    ASSERT_EQ(invite.memberIds.size(), 2u);
    EXPECT_EQ(invite.memberIds[0], "u1");
    EXPECT_EQ(invite.memberIds[1], std::string(64, 'x'));
    CCreateDiscussionArgs create(nullptr, members.data(), 1, nullptr);
    EXPECT_EQ(create.name, "");
    EXPECT_EQ(create.memberIds, std::vector<std::string>{"u1"});
    EXPECT_TRUE(CCreateDiscussionArgs("n", nullptr, 2, nullptr).memberIds.empty());
}

TEST(SendFileArgsTest, CopiesTheData) {
    // The length is given because a string built from the literal alone would end at the inner
    // zero, after "ab".
    std::string bytes("ab\0cd", 5);
    CSendFileArgs args("t", 1, 1, bytes.data(), 5, "/cache", nullptr);
    bytes[0] = 'z';
    EXPECT_EQ(args.data, std::string("ab\0cd", 5));
    EXPECT_EQ(args.dataLength, 5);
    EXPECT_EQ(args.data.c_str()[5], '\0');
    // Without data the stated length 9 is dropped and becomes 0, so that dataLength and data
    // agree.
    CSendFileArgs none("t", 1, 1, nullptr, 9, nullptr, nullptr);
    EXPECT_EQ(none.dataLength, 0);
    EXPECT_EQ(none.imageCacheFolder, "");
}

TEST(TextArgsTest, NullTextsBecomeEmpty) {
    EXPECT_EQ(CUserInfoArgs(nullptr, nullptr).userId, "");
    // This default is the page number that the user-info request carries.
    EXPECT_EQ(CUserInfoArgs("u", nullptr).number, 1);
    EXPECT_EQ(CDiscussionInfoArgs(nullptr, 2, nullptr).discussionId, "");
    EXPECT_EQ(CPushSettingArgs(nullptr, 30, nullptr).startTime, "");
    EXPECT_EQ(CHistoryArgs(nullptr, 1, 5, 20, "me", nullptr).targetId, "");
    EXPECT_EQ(CSearchAccountArgs(nullptr, 0, 1, nullptr).key, "");
    EXPECT_EQ(CRelationArgs(nullptr, 1).targetId, "");
    EXPECT_EQ(CChatPullArgs(5, nullptr, 0).roomId, "");
}

#include <condition_variable>
#include <mutex>
#include <thread>

#include "messaging/core/commands/thread.h"

namespace {

// Lives on the test's stack and outlasts the thread object, which is gone before the last step is
// recorded. The mutex guards both the steps and the thread id.
struct Ran {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> steps;
    std::thread::id runThread;
};

// Deletes itself when it is done, as the file commands do.
class SelfDeleting : public CThread {
  public:
    explicit SelfDeleting(Ran& ran) : ran_(ran) {}

  protected:
    void Run() override {
        std::lock_guard hold(ran_.mu);
        ran_.steps.push_back("run");
        ran_.runThread = std::this_thread::get_id();
    }
    void OnFinished() override {
        // The reference is taken out first because ran_ goes away with the object; after the
        // delete no member may be touched. Deleting itself also means that the object must come
        // from new.
        Ran& ran = ran_;
        delete this;
        std::lock_guard hold(ran.mu);
        ran.steps.push_back("finished");
        // Notifying while the lock is held keeps the waiting test from waking up and destroying
        // the condition variable during this call.
        ran.cv.notify_all();
    }

  private:
    Ran& ran_;
};

}  // namespace

TEST(ThreadTest, RunsThenFinishesOnItsOwnThread) {
    Ran ran;
    // Not to be used after Start, since the thread may already have deleted the object by then.
    auto* t = new SelfDeleting(ran);
    EXPECT_EQ(t->Start(), 0);
    std::unique_lock hold(ran.mu);
    // The predicate is tested before the first wait, so a thread that finished before the lock was
    // taken is not missed. The time limit turns a hang into a failure.
    ASSERT_TRUE(
        ran.cv.wait_for(hold, std::chrono::seconds(10), [&] { return ran.steps.size() == 2; }));
    EXPECT_EQ(ran.steps, (std::vector<std::string>{"run", "finished"}));
    EXPECT_NE(ran.runThread, std::this_thread::get_id());
}
