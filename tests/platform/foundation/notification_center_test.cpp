/*
 * Exercises the notification center through observers that record what they receive, followed by
 * posts whose effect is compared with the record. Observers added without a queue run inside post
 * on the posting thread, so those tests can check results as soon as post returns. Observers given
 * a queue may run later, so their tests pump the main loop first. The removal tests cover a
 * removal made during a post, against a call still running on another thread, by owner, at the end
 * of a scope and under load.
 */
#include "platform/foundation/notification_center.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "tests/support/test_support.h"

namespace pf {
namespace {

using ::testing::ElementsAre;

struct Message {
    std::string text;
};

class NotificationCenterTest : public ::testing::Test {
  protected:
    // Built anew for each test, so no observer carries over. It outlives the locals that the
    // callbacks capture by reference, so nothing may post to it once a test body has ended.
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderOnThePostingThread) {
    int senderA = 0;
    int senderB = 0;
    std::vector<std::string> got;
    // A null sender matches posts from any sender. The three observers are called in the order
    // they were added, and the ordered comparisons below rely on that.
    center.addObserver("changed", nullptr, [&](const Notification&) { got.push_back("any"); });
    center.addObserver("changed", &senderA, [&](const Notification& n) {
        EXPECT_EQ(n.sender, &senderA);
        got.push_back("A");
    });
    // Records the name it was delivered under, which is how the test sees that this observer also
    // hears "other".
    center.addObserver("", nullptr, [&](const Notification& n) { got.push_back("all:" + n.name); });

    // The post comes from senderB, so the observer bound to senderA is passed over and "A" is
    // missing from the result.
    center.post("changed", &senderB);
    EXPECT_THAT(got, ElementsAre("any", "all:changed"));
    got.clear();
    center.post("changed", &senderA);
    EXPECT_THAT(got, ElementsAre("any", "A", "all:changed"));
    got.clear();
    center.post("other");
    EXPECT_THAT(got, ElementsAre("all:other"));

    std::thread::id deliveredOn;
    center.addObserver("bg", nullptr,
                       [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("bg");
    });
    // Both ids are plain variables written on the other thread. Joining it first makes them
    // readable here without a lock.
    t.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST_F(NotificationCenterTest, CarriesObjectUserInfoAndExtra) {
    auto msg = std::make_shared<Message>(Message{"你好"});
    std::string text;
    // Starts at a value the post does not carry, so a callback that never ran cannot look like a
    // pass.
    int left = -1;
    const void* sender = nullptr;
    center.addObserver("received", nullptr, [&](const Notification& n) {
        // The type asked for must be the one that was posted, here the shared pointer itself and
        // not Message. Asking for int below gives null instead of a wrong cast.
        auto* m = n.objectAs<std::shared_ptr<Message>>();
        ASSERT_NE(m, nullptr);
        text = (*m)->text;
        left = n.userInfo.value("left", -1);
        sender = n.sender;
        EXPECT_EQ(n.objectAs<int>(), nullptr);
    });
    center.post("received", msg, {{"left", 3}});
    EXPECT_EQ(text, "你好");
    EXPECT_EQ(left, 3);
    // The post names no sender of its own: the address the shared pointer holds becomes the
    // sender, so observers can filter on the object posted.
    EXPECT_EQ(sender, msg.get());

    std::vector<int> extra;
    center.addObserver("withExtra", nullptr, [&](const Notification& n) {
        if (auto* v = n.extraAs<std::vector<int>>()) extra = *v;
    });
    // A notification filled in by hand can carry an extra value of any copyable type, read back by
    // its exact type just as the object is.
    Notification n;
    n.name = "withExtra";
    n.extra = std::vector<int>{1, 2};
    center.post(n);
    EXPECT_THAT(extra, ElementsAre(1, 2));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalled) {
    std::vector<std::string> calls;
    // Declared before the first observer because that callback captures it by reference. It is
    // filled in below, before the first post, so the callback reads a valid token.
    ObserverToken second;
    ObserverToken first = center.addObserver("tick", nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(second);  // later in this same post
        center.removeObserver(first);   // itself: must not deadlock
    });
    second = center.addObserver("tick", nullptr,
                                [&](const Notification&) { calls.push_back("second"); });
    center.addObserver("tick", nullptr, [&](const Notification&) { calls.push_back("third"); });
    // The first post calls "first", which removes "second" and itself, and then goes on to
    // "third". The second post finds only "third", which gives first, third, third.
    center.post("tick");
    center.post("tick");
    EXPECT_THAT(calls, ElementsAre("first", "third", "third"));
}

TEST_F(NotificationCenterTest, RemovalWaitsForACallRunningOnAnotherThread) {
    std::mutex mu;
    std::vector<std::string> events;
    // The callback and the remover append from different threads, so the list is guarded and its
    // order shows which of the two finished first.
    auto note = [&](const char* e) {
        std::lock_guard g(mu);
        events.push_back(e);
    };
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // Stays inside the call until release is set, which gives the remover a running callback to
    // wait for.
    ObserverToken token = center.addObserver("slow", nullptr, [&](const Notification&) {
        ++calls;
        entered = true;
        while (!release) std::this_thread::yield();
        note("callback done");
    });
    std::thread poster([&] { center.post("slow"); });
    // The removal may start only once the callback is known to be running. If it came earlier, it
    // could remove an idle observer and would have nothing to wait for.
    ASSERT_TRUE(test::pumpUntil([&] { return entered.load(); }));

    std::atomic<bool> removing{false};
    std::thread remover([&] {
        // Set just before the call, so it shows only that the remover is about to remove. The
        // short run of the main loop below gives it time to get into removeObserver.
        removing = true;
        center.removeObserver(token);
        note("removed");
    });
    ASSERT_TRUE(test::pumpUntil([&] { return removing.load(); }));
    // A remover that does not wait gets ahead of the callback here.
    runMainLoopUntil([] { return false; }, std::chrono::milliseconds(20));
    // Lets the callback end. It adds its note before returning and the remover adds one after
    // removeObserver returns, so the order below holds only if the removal waited.
    release = true;
    poster.join();
    remover.join();
    EXPECT_THAT(events, ElementsAre("callback done", "removed"));
    // The token is gone by now, so this post calls nobody and the count stays at 1.
    center.post("slow");
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(NotificationCenterTest, QueueObserverRunsOnItsQueueUnlessRemovedFirst) {
    std::atomic<int> calls{0};
    bool onMain = false;
    ObserverToken token = center.addObserver("q", nullptr, mainQueue(), [&](const Notification&) {
        onMain = isMainThread();
        ++calls;
    });
    // The post is over once the thread is joined, yet the count is still 0: the delivery waits in
    // the main queue until this thread runs its loop.
    std::thread([&] { center.post("q"); }).join();
    EXPECT_EQ(calls.load(), 0) << "queued, not run on the poster";
    ASSERT_TRUE(test::pumpUntil([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onMain);

    center.post("q");  // from the main thread: at once
    EXPECT_EQ(calls.load(), 2);

    // The delivery is queued and then the observer is removed before the queue runs. Draining
    // reaches the queued entry, which must see the removal, so the count stays at 2: one from the
    // pumped delivery and one from the direct post.
    std::thread([&] { center.post("q"); }).join();
    center.removeObserver(token);
    drainMainQueue();
    EXPECT_EQ(calls.load(), 2) << "delivery queued before removal must not run after it";
}

TEST_F(NotificationCenterTest, QueueObserverKeepsItsSerialQueue) {
    std::atomic<int> calls{0};
    // The test keeps no handle to the serial queue after this statement, so the delivery below
    // depends on the queue staying alive without the caller's help.
    ObserverToken token =
        center.addObserver("s", nullptr, *DispatchQueue::serial("com.pemo.test.observer"),
                           [&](const Notification&) { ++calls; });
    center.post("s");
    ASSERT_TRUE(test::pumpUntil([&] { return calls.load() == 1; }));
    // The callback refers to the local count, so it is removed before that goes away.
    center.removeObserver(token);
}

TEST_F(NotificationCenterTest, RemovesEveryObserverOfAnOwner) {
    int owner = 0;
    int other = 0;
    std::vector<std::string> calls;
    // The last argument is the owner, an address used only as a key for removing observers in
    // groups. The int behind it is never read.
    center.addObserver(
        "a", nullptr, [&](const Notification&) { calls.push_back("a"); }, &owner);
    center.addObserver(
        "b", nullptr, [&](const Notification&) { calls.push_back("b"); }, &owner);
    center.addObserver(
        "b", nullptr, [&](const Notification&) { calls.push_back("b2"); }, &other);
    // With a name, only the owner's observers of that name go: "b" of the same owner still
    // answers. Without one, as further down, all of the owner's go and "b2" stays because it
    // belongs to other.
    center.removeObserver(&owner, "a");
    center.post("a");
    center.post("b");
    EXPECT_THAT(calls, ElementsAre("b", "b2"));
    calls.clear();
    center.removeObserver(&owner);
    center.post("a");
    center.post("b");
    EXPECT_THAT(calls, ElementsAre("b2"));
}

TEST_F(NotificationCenterTest, RemovalLetsGoOfTheCallbackAndScopedObserverRemoves) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    int calls = 0;
    {
        ScopedObserver scoped(center,
                              center.addObserver("x", nullptr, [held, &calls](auto&) { ++calls; }));
        // From here the copy inside the callback is the only thing that keeps the int alive, so
        // the weak pointer tells whether the center still holds the callback.
        held.reset();
        center.post("x");
        EXPECT_FALSE(watch.expired());
    }
    // Leaving the scope removed the observer and also destroyed its callback, with the captured
    // copy in it. The post that follows therefore leaves the count at 1.
    EXPECT_TRUE(watch.expired());
    center.post("x");
    EXPECT_EQ(calls, 1);
}

TEST_F(NotificationCenterTest, PostsAndRemovalsFromManyThreadsAtOnce) {
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
    // The first three threads post and the next three add and remove observers. The joins below
    // pick them out by index, so the order of creation matters.
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            while (!stop) center.post("load");
        });
    }
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 300; ++k) {
                // Posting threads call the observer at the same time.
                auto counter = std::make_shared<std::atomic<int>>(0);
                // The counter is captured by value, so it lives as long as the callback does, even
                // while a posting thread is inside it.
                auto t = center.addObserver("load", nullptr, [counter, &delivered](auto&) {
                    ++*counter;
                    ++delivered;
                });
                std::this_thread::yield();
                center.removeObserver(t);
            }
        });
    }
    // The threads that add and remove end by themselves and are joined first. The posting threads
    // loop until stop is set, so joining them before that would never return.
    for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
    stop = true;
    for (size_t i = 0; i < 3; ++i) threads[i].join();
    // How many posts meet an observer depends on timing, so the number is only reported. The test
    // passes when all the threads come to an end.
    SUCCEED() << delivered.load() << " deliveries";
}

TEST(DefaultCenter, IsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace pf
