// The user and group caches and the loaders that answer rows at once or
// tell them later through notifications meant for them alone.
#include "messaging/kit/entry/qv_info_loaders.h"
#include "tests/messaging/kit/kit_fixture.h"

namespace kittest {
namespace {

using ::testing::ElementsAre;

// A row that records what its loaders told it.
class Row : public QVUserInfoLoaderObserver, public QVGroupLoaderObserver {
  public:
    // Both loaders are shared and outlive a Row, which sits on a test's stack, so the row takes
    // itself off both before it goes. Most tests use only one of the loaders, so removeObserver
    // must also accept a row that was never added.
    ~Row() override {
        QVUserInfoLoader::sharedUserInfoLoader().removeObserver(this);
        QVGroupLoader::shareInstance().removeObserver(this);
    }
    void userInfoDidLoad(const pf::Notification& n) override {
        // The notification's object is the shared pointer itself, so objectAs gives a pointer to
        // it and the user is reached through two steps.
        const auto* user = n.objectAs<std::shared_ptr<QVUserInfo>>();
        heard.add("loaded " + (*user)->userId.value_or("") + " " + (*user)->name());
    }
    void userInfoFailToLoad(const pf::Notification& n) override {
        const auto* user = n.objectAs<std::shared_ptr<QVUserInfo>>();
        // A failed load still carries a user object with the id that was asked for. Its stored
        // name is optional and is written as "(none)" when absent, which is how carl reads in
        // AMissIsToldToTheAskingRowOnly.
        heard.add("failed " + (*user)->userId.value_or("") + " " +
                  (*user)->storedName().value_or("(none)"));
    }
    void groupDidLoad(const pf::Notification& n) override {
        const auto* group = n.objectAs<std::shared_ptr<QVGroup>>();
        heard.add("group " + (*group)->groupName.value_or(""));
    }
    void groupFailToLoad(const pf::Notification& n) override {
        const auto* group = n.objectAs<std::shared_ptr<QVGroup>>();
        // A group that could not be loaded is known by its id alone, so the id is recorded here
        // where groupDidLoad records the name.
        heard.add("no group " + (*group)->groupId.value_or(""));
    }
    Heard<std::string> heard;
};

using CacheTest = KitTest;

// A miss returns null even though the source answers at once here: the answer goes into the cache
// and only the second fetch sees it.
TEST_F(CacheTest, AMissFillsTheCacheFromTheApplication) {
    auto& cache = QVUserInfoCache::sharedCache();
    EXPECT_EQ(cache.fetchUserInfo("bob"), nullptr);
    auto bob = cache.fetchUserInfo("bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->name(), "Bob");
    // One question for two fetches shows that the second was served from the cache.
    EXPECT_THAT(users->asked.all(), ElementsAre("bob"));

    cache.clearCache();
    // Null again after clearing, because the fetch reports what the cache held when it was called
    // and not what the miss brings in.
    EXPECT_EQ(cache.fetchUserInfo("bob"), nullptr);

    // An answer without a user id is not kept.
    users->users["ghost"] = QVUserInfo::initWithUserId(std::nullopt, "Ghost", std::nullopt);
    // This miss brings in the answer without an id. Had it been kept, the next fetch would return
    // it as it did for bob.
    cache.fetchUserInfo("ghost");
    EXPECT_EQ(cache.fetchUserInfo("ghost"), nullptr);
}

TEST_F(CacheTest, RefreshReplacesAndClearEmptiesBothCaches) {
    kit().refreshUserInfoCache(QVUserInfo::initWithUserId("u1", "Old", std::nullopt), "u1");
    // The same id a second time overwrites the first entry, so "New" is read back below.
    kit().refreshUserInfoCache(QVUserInfo::initWithUserId("u1", "New", std::nullopt), "u1");
    EXPECT_EQ(QVUserInfoCache::sharedCache().fetchUserInfo("u1")->name(), "New");
    kit().refreshGroupInfoCache(QVGroup::initWithGroupId("g1", "Vets", std::nullopt), "g1");
    EXPECT_EQ(QVGroupCache::shareInstace().getGroupByGroupId("g1")->groupName, "Vets");
    // Nothing to keep: the entry stays.
    kit().refreshGroupInfoCache(nullptr, "g1");
    // A null group must not wipe "Vets", which was stored under the same id above.
    EXPECT_NE(QVGroupCache::shareInstace().getGroupByGroupId("g1"), nullptr);

    kit().clearUserInfoCache();
    kit().clearGroupInfoCache();
    // With the lookup withdrawn the application cannot supply u1 again, so the null below speaks
    // for the cleared cache alone.
    users->offersLookup = false;
    EXPECT_EQ(QVUserInfoCache::sharedCache().fetchUserInfo("u1"), nullptr);
    EXPECT_EQ(QVGroupCache::shareInstace().getGroupByGroupId("g1"), nullptr);
    // A miss in the group cache stays a miss. Unlike the user cache it does not fill itself; for
    // groups the loader does the asking.
    EXPECT_TRUE(groups->asked.all().empty()) << "the group cache asks nobody";
}

TEST_F(CacheTest, ACachedUserIsAnsweredAtOnceWithoutANotice) {
    kit().refreshUserInfoCache(users->users["bob"], "bob");
    Row row;
    // The return value is the whole answer for a cached user. A caller must use it, since no
    // callback follows.
    auto user = QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("bob", &row);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->name(), "Bob");
    EXPECT_TRUE(row.heard.all().empty());
    // An empty id gives null, the same result as a miss.
    EXPECT_EQ(QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("", &row), nullptr);
}

TEST_F(CacheTest, AMissIsToldToTheAskingRowOnly) {
    Row first, second;
    // Holding the answers keeps both loads open at once, so each later answer has two waiting rows
    // it could reach.
    users->holdAnswers = true;
    EXPECT_EQ(QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("bob", &first), nullptr);
    EXPECT_EQ(QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("carl", &second), nullptr);
    users->answer("bob");
    users->answer("carl");
    EXPECT_THAT(first.heard.all(), ElementsAre("loaded bob Bob"));
    // The source does not know carl, so his answer comes back as a failure, and only to the second
    // row.
    EXPECT_THAT(second.heard.all(), ElementsAre("failed carl (none)"));
    // The cache's own fill and the loader both asked.
    EXPECT_THAT(users->asked.all(), ElementsAre("bob", "bob", "carl", "carl"));
    EXPECT_NE(QVUserInfoCache::sharedCache().fetchUserInfo("bob"), nullptr);
}

TEST_F(CacheTest, ALateAnswerNeverReachesARowThatNowShowsAnotherUser) {
    users->add("dora", "Dora");
    users->holdAnswers = true;
    Row row;
    auto& loader = QVUserInfoLoader::sharedUserInfoLoader();
    // A notification name is made from the observer's address and holds no user id, so the answers
    // for bob and dora to this one row could not be told apart by name. Taking the row off between
    // the loads is what drops bob's.
    loader.loadUserInfo("bob", &row);
    // The row is reused for another user before bob's answer came.
    loader.removeObserver(&row);
    loader.loadUserInfo("dora", &row);
    // Dora is answered first and bob last, the order in which a stale name would otherwise replace
    // the right one in the row.
    users->answer("dora");
    users->answer("bob");
    EXPECT_THAT(row.heard.all(), ElementsAre("loaded dora Dora"));
    // Bob's answer still filled the cache.
    users->holdAnswers = false;
    EXPECT_NE(QVUserInfoCache::sharedCache().fetchUserInfo("bob"), nullptr);

    // A removed row hears nothing at all.
    users->holdAnswers = true;
    Row gone;
    loader.loadUserInfo("zed", &gone);
    loader.removeObserver(&gone);
    users->answer("zed");
    EXPECT_TRUE(gone.heard.all().empty());
}

// Two ways of having no lookup are tried: a source that does not offer it, then an empty source.
// Neither the loaded nor the failed callback comes, so a row has only the null return to go by.
TEST_F(CacheTest, WithoutALookupALoadNeverNotifies) {
    users->offersLookup = false;
    Row row;
    EXPECT_EQ(QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("bob", &row), nullptr);
    kit().setUserInfoDataSource({});
    EXPECT_EQ(QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("bob", &row), nullptr);
    EXPECT_TRUE(row.heard.all().empty());
}

TEST_F(CacheTest, GroupsLoadFromTheApplicationAndPlaceholdersCarryTheId) {
    groups->groups["g1"] = QVGroup::initWithGroupId("g1", "Vets", std::nullopt);
    Row row;
    auto& loader = QVGroupLoader::shareInstance();
    // The source answers at once, so the row has heard "group Vets" by the next line, although the
    // load itself returned null.
    EXPECT_EQ(loader.loadGroupByGroupId("g1", &row), nullptr);
    EXPECT_THAT(row.heard.all(), ElementsAre("group Vets"));
    ASSERT_NE(loader.loadGroupByGroupId("g1", &row), nullptr);
    EXPECT_EQ(row.heard.size(), 1u) << "a cached group is answered at once";

    // Ends the registration made for g1 before the same row asks for g9.
    loader.removeObserver(&row);
    EXPECT_EQ(loader.loadGroupByGroupId("g9", &row), nullptr);
    EXPECT_THAT(row.heard.all(), ElementsAre("group Vets", "no group g9"));
    // Three loads but two questions, since the second load of g1 came from the cache.
    EXPECT_THAT(groups->asked.all(), ElementsAre("g1", "g9"));
}

// A caller that wants no later word (the push text) still gets the
// application asked and its answer cached for the next time.
TEST_F(CacheTest, ALoadWithoutAnObserverStillAsksAndCaches) {
    groups->groups["g1"] = QVGroup::initWithGroupId("g1", "Vets", std::nullopt);
    // Listens under the name a load with a null observer would post to, so a notification sent to
    // nobody would be caught here.
    Posted loaded(QVLoaderNotificationName(kQVGroupLoadedPrefix, nullptr));
    EXPECT_EQ(QVGroupLoader::shareInstance().loadGroupByGroupId("g1", nullptr), nullptr);
    EXPECT_THAT(groups->asked.all(), ElementsAre("g1"));
    auto cached = QVGroupLoader::shareInstance().loadGroupByGroupId("g1", nullptr);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->groupName, "Vets");
    EXPECT_THAT(groups->asked.all(), ElementsAre("g1")) << "answered from the cache";

    users->add("carl", "Carl");
    users->holdAnswers = true;
    EXPECT_EQ(QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("carl", nullptr), nullptr);
    // The cache's own fill and the loader both asked, as with an observer.
    EXPECT_THAT(users->asked.all(), ElementsAre("carl", "carl"));
    users->answer("carl");
    users->holdAnswers = false;
    // The held answer reached the cache without an observer, so the same call that gave null now
    // returns Carl.
    auto carl = QVUserInfoLoader::sharedUserInfoLoader().loadUserInfo("carl", nullptr);
    ASSERT_NE(carl, nullptr);
    EXPECT_EQ(carl->name(), "Carl");
    EXPECT_EQ(loaded.posts.size(), 0u) << "nobody to tell";
}

TEST(LoaderNamesTest, AreThePrefixAndTheObserversHash) {
    int here = 0;
    // The suffix is the address printed as a signed decimal number. Two live observers have
    // different addresses, so their names differ too.
    EXPECT_EQ(QVLoaderNotificationName(kQVUserInfoLoadedPrefix, &here),
              "kUserInfoNotificationLoaded-" + std::to_string(reinterpret_cast<intptr_t>(&here)));
}

}  // namespace
}  // namespace kittest
