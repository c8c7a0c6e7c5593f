/*
 * Exercises the dispatch queues, the once guard, the timers and the clock they share. The test
 * thread acts as the main thread, so main-queue work runs only while a test drains, pumps or runs
 * the main loop. Work on other queues runs on other threads, and the tests wait for it through
 * atomics, a sync() or a join. The fixtures with virtual time move the clock by hand, so delays of
 * minutes take no real time and deadlines can be checked to the millisecond.
 */
#include "platform/foundation/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace pf {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// Blocks the calling thread until `n` threads arrived, or a generous bound passed.
class Gate {
  public:
    explicit Gate(int n) : n_(n) {}
    // Arrivals are counted under the mutex and never taken back, so once the last thread has come
    // the gate stays open. The result is the predicate's value at the end: false means the bound
    // passed with threads still missing.
    bool arriveAndWait() {
        std::unique_lock lk(mu_);
        if (++arrived_ >= n_) cv_.notify_all();
        return cv_.wait_for(lk, seconds(20), [&] { return arrived_ >= n_; });
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    int n_;
    int arrived_ = 0;
};

// A virtual clock that ran ahead leaves the program's time there when it
// goes: time never runs back, and a wait begun under it (a thread's next
// pull, a time-out) lasts what it asked for, not that plus the jump.
TEST(VirtualClockRemoved, TimeGoesOnFromWhereItStood) {
    TimePoint reached;
    TimePoint due;
    {
        VirtualClock clock;
        clock.advance(std::chrono::hours(2));
        reached = Clock::now();
        due = reached + std::chrono::milliseconds(50);
    }
    EXPECT_GE(Clock::now(), reached);
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lk(mu);
    // The predicate is always false, so nothing but the deadline can end this wait.
    Clock::waitUntil(cv, lk, due, [] { return false; });
    EXPECT_GE(Clock::now(), due);
    // The wait asked for 50 milliseconds. Had the two-hour jump been added to it, the time would
    // be far past this bound.
    EXPECT_LT(Clock::now(), reached + std::chrono::minutes(10));
}

TEST(MainQueue, WorkFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> ran{false};
    bool onMain = false;
    globalQueue().async([&] {
        mainQueue().async([&] {
            // A plain bool is enough: it is written before the atomic store to ran and read after
            // that store was seen.
            onMain = isMainThread() && mainQueue().isCurrent();
            ran = true;
        });
    });
    // The test thread has to pump here, since the inner work can run nowhere else.
    ASSERT_TRUE(test::pumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, SyncFromBackgroundWaitsForTheMainThreadAndInlineOnIt) {
    int inlineRuns = 0;
    mainQueue().sync([&] { ++inlineRuns; });  // on the main thread: no deadlock
    EXPECT_EQ(inlineRuns, 1);

    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread t([&] {
        mainQueue().sync([&] { ranOnMain = isMainThread(); });
        done = true;
    });
    // Pumping must come before the join. The thread is blocked in sync() until the main thread
    // runs its work, so joining first would leave each waiting for the other.
    ASSERT_TRUE(test::pumpUntil([&] { return done.load(); }));
    t.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainQueue, DrainRunsOnlyWorkQueuedBeforeIt) {
    std::vector<int> order;
    mainQueue().async([&] {
        order.push_back(1);
        mainQueue().async([&] { order.push_back(3); });
    });
    mainQueue().async([&] { order.push_back(2); });
    // The work that pushes 3 is queued while the drain runs, so it falls to the next drain. This
    // keeps work that queues itself again from holding a drain forever.
    EXPECT_EQ(drainMainQueue(), 2);
    EXPECT_THAT(order, ElementsAre(1, 2));
    EXPECT_EQ(drainMainQueue(), 1);
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST(MainQueue, RunMainLoopReturnsAfterStop) {
    int ran = 0;
    mainQueue().async([&] { ++ran; });
    // The stop goes by way of a background thread and back to the main queue, so it lands behind
    // the counting work queued above.
    globalQueue().async([] { mainQueue().async([] { stopMainLoop(); }); });
    runMainLoop();
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, KeepsEachProducersOrderAndRunsOneAtATime) {
    auto q = DispatchQueue::serial("com.vessiq.sendmessageQueue");
    EXPECT_EQ(q->label(), "com.vessiq.sendmessageQueue");
    constexpr int kProducers = 6;
    constexpr int kPerProducer = 400;
    std::vector<std::vector<int>> seen(kProducers);  // touched only on the queue
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                q->async([&, p, i] {
                    // A value other than 0 means another piece of work had entered and not left
                    // yet.
                    if (inside.fetch_add(1) != 0) overlap = true;
                    seen[p].push_back(i);
                    // Giving up the processor in the middle widens the window in which an overlap
                    // would show.
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
            }
        });
    }
    // All producers must be finished first. Then the empty sync() is queued behind their 2400
    // pieces of work, and its return also makes the plain vectors readable here.
    for (auto& t : producers) t.join();
    q->sync([] {});  // everything queued before has run
    EXPECT_FALSE(overlap);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerProducer)) << "producer " << p;
        for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(SerialQueue, SyncInsideItsOwnWorkRunsInline) {
    auto q = DispatchQueue::serial("com.pemo.test.nested");
    std::vector<int> order;
    q->sync([&] {
        EXPECT_TRUE(q->isCurrent());
        order.push_back(1);
        // Queuing this and waiting would never end, as the queue is busy with the very work that
        // waits. Running it in place gives the order 1, 2, 3.
        q->sync([&] { order.push_back(2); });
        order.push_back(3);
    });
    EXPECT_FALSE(q->isCurrent());
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
}

TEST(SerialQueue, WorkQueuedBeforeTheLastOwnerLetGoStillRuns) {
    std::atomic<int> ran{0};
    {
        auto q = DispatchQueue::serial("com.pemo.test.dropped");
        for (int i = 0; i < 50; ++i) q->async([&] { ++ran; });
    }
    // There is no wait before this read, so letting go of the last handle has to return after all
    // 50 pieces of work have run.
    EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueue, DroppedFromItsOwnWorkDoesNotDeadlock) {
    std::atomic<bool> done{false};
    auto q = DispatchQueue::serial("com.pemo.test.self");
    // Taken beforehand because the call below moves q into the task, which leaves q itself empty.
    auto* raw = q.get();
    raw->async([q = std::move(q)]() mutable {
        // The queue is let go from inside its own work. A teardown that waited for that work to
        // end would wait for itself.
        q.reset();  // only the task still held it
    });
    q = nullptr;
    DispatchQueue::main().async([&] { done = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return done.load(); }));
}

TEST(GlobalQueue, GrowsSoBlockingWorkCannotStarveIt) {
    // Every task waits for all the others: a fixed small pool would deadlock.
    constexpr int kTasks = 24;
    Gate gate(kTasks);
    std::atomic<int> passed{0};
    for (int i = 0; i < kTasks; ++i) {
        // Odd tasks go to the low priority and even ones to the default, 12 each, and all 24 must
        // be running at once to open the gate.
        DispatchQueue::global(i % 2 ? DispatchQueue::Priority::Low
                                    : DispatchQueue::Priority::Default)
            .async([&] {
                if (gate.arriveAndWait()) ++passed;
            });
    }
    // The bound is longer than the gate's 20 seconds, so tasks that are starved give up first and
    // the test fails instead of hanging.
    ASSERT_TRUE(test::pumpUntil([&] { return passed.load() == kTasks; }, seconds(30)));
}

TEST(GlobalQueue, SyncRunsOnTheCallerAsTheQueue) {
    bool current = false;
    std::thread::id ranOn;
    globalQueue().sync([&] {
        // The caller's thread counts as the queue just for the length of the sync(), as the check
        // after it shows.
        current = globalQueue().isCurrent();
        ranOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(current);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_FALSE(globalQueue().isCurrent());
}

TEST(Once, RunsOnceAcrossThreads) {
    OnceFlag flag;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    // Eight threads race for the same flag, and the flag must outlive them all.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once(flag, [&] { ++calls; }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
}

// ------------------------------------------------------- virtual time

class DelayedWork : public test::VirtualTimeTest {};

TEST_F(DelayedWork, FiresInDeadlineOrderAndNotBefore) {
    std::vector<int> order;
    mainQueue().after(milliseconds(300), [&] { order.push_back(300); });
    mainQueue().after(milliseconds(100), [&] { order.push_back(100); });
    mainQueue().after(milliseconds(200), [&] { order.push_back(200); });
    mainQueue().after(milliseconds(200), [&] { order.push_back(201); });  // same time: FIFO
    // One millisecond short of the first deadline. The next step reaches exactly 100, which shows
    // that work is due at its deadline and not after it.
    advance(milliseconds(99));
    EXPECT_TRUE(order.empty());
    advance(milliseconds(1));
    EXPECT_THAT(order, ElementsAre(100));
    advance(seconds(5));
    EXPECT_THAT(order, ElementsAre(100, 200, 201, 300));
}

TEST_F(DelayedWork, SeesItsOwnDeadlineOnASerialQueue) {
    // One advance over several deadlines: each piece of work is queued at
    // its own moment, so a queue that runs it at once sees that moment.
    auto q = DispatchQueue::serial("com.pemo.test.delayed");
    TimePoint start = Clock::now();
    std::mutex mu;
    std::vector<std::pair<int, Duration>> seen;
    for (int s : {31, 2, 180}) {
        q->after(seconds(s), [&, s] {
            // The work runs on the queue's thread while the vector belongs to the test, so both
            // sides take the mutex.
            std::lock_guard g(mu);
            seen.emplace_back(s, Clock::now() - start);
        });
    }
    advance(seconds(200));
    q->sync([] {});
    std::lock_guard g(mu);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 2);
    EXPECT_EQ(seen[1].first, 31);
    EXPECT_EQ(seen[2].first, 180);
    // Not an exact match: the clock may already have moved on to a later deadline when the queue's
    // thread gets to the work.
    for (auto& [s, at] : seen) EXPECT_GE(at, seconds(s)) << s;
}

TEST_F(DelayedWork, KeepsADroppedSerialQueueAliveUntilItRan) {
    std::atomic<bool> ran{false};
    // The handle is a temporary that is gone at the end of this statement, so the waiting work has
    // to keep the queue alive.
    DispatchQueue::serial("com.pemo.test.later")->after(seconds(2), [&] { ran = true; });
    advance(seconds(2));
    ASSERT_TRUE(test::pumpUntil([&] { return ran.load(); }));
}

class TimerTest : public test::VirtualTimeTest {};

TEST_F(TimerTest, RepeatingFiresOncePerIntervalUntilInvalidated) {
    int fired = 0;
    auto timer = Timer::schedule(seconds(1), true, mainQueue(), [&] { ++fired; });
    // Fires at 1, 2, 3, 4 and 5 seconds. The half second left over is not lost: 500 more
    // milliseconds reach the sixth.
    advance(milliseconds(5500));
    EXPECT_EQ(fired, 5);
    EXPECT_TRUE(timer->isValid());
    advance(milliseconds(500));
    EXPECT_EQ(fired, 6);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    advance(seconds(10));
    EXPECT_EQ(fired, 6);
}

TEST_F(TimerTest, InvalidatedAfterFiringButBeforeItsWorkRanDoesNotRun) {
    int fired = 0;
    auto timer = Timer::schedule(seconds(1), false, mainQueue(), [&] { ++fired; });
    // Moves the clock without running the main queue, unlike the fixture's advance(). That opens
    // the gap between a timer coming due and its work running, and the timer must check its
    // validity again at the later point.
    clock_.advance(seconds(1));  // queued on the main queue, not run yet
    timer->invalidate();
    drainMainQueue();
    EXPECT_EQ(fired, 0);
}

TEST_F(TimerTest, OneShotFiresOnceAndBecomesInvalid) {
    int fired = 0;
    auto timer = Timer::schedule(seconds(3), false, mainQueue(), [&] { ++fired; });
    advance(seconds(2));
    EXPECT_EQ(fired, 0);
    advance(seconds(10));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, CanInvalidateItselfFromItsWorkAndDropsTheWork) {
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owner;
    std::shared_ptr<Timer> timer;
    // The timer is captured by reference because it has no value until schedule() returns. The
    // owner is captured by copy, so after the reset below the timer's work holds the last
    // reference to it.
    timer = Timer::schedule(seconds(1), true, mainQueue(), [&timer, owner] {
        if (++*owner == 3) timer->invalidate();
    });
    owner.reset();
    advance(seconds(10));
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(watch.expired()) << "an invalidated timer must let go of its work";
}

TEST_F(TimerTest, FireRunsNowAndEndsAOneShotTimer) {
    int fired = 0;
    auto timer = Timer::schedule(seconds(60), false, mainQueue(), [&] { ++fired; });
    // The work runs before fire() returns, so no advance or drain is needed. The 60-second
    // deadline that passes later must not run it again.
    timer->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    advance(seconds(120));
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, TargetSerialQueueOutlivesItsOwner) {
    std::atomic<int> fired{0};
    // The queue handle is a temporary here, so the timer itself must keep its target alive between
    // firings.
    auto timer = Timer::schedule(seconds(1), true, *DispatchQueue::serial("com.pemo.test.timer"),
                                 [&] { ++fired; });
    advance(seconds(3));
    ASSERT_TRUE(test::pumpUntil([&] { return fired.load() == 3; }));
    timer->invalidate();
}

// ------------------------------------------------------------- clock

class ClockTest : public test::VirtualTimeTest {};

TEST_F(ClockTest, NowMovesOnlyWithAdvance) {
    TimePoint t0 = Clock::now();
    int64_t wall0 = Clock::nowMillisSince1970();
    EXPECT_TRUE(Clock::isVirtual());
    EXPECT_EQ(Clock::now(), t0);
    advance(seconds(180));
    EXPECT_EQ(Clock::now() - t0, seconds(180));
    EXPECT_GE(Clock::nowMillisSince1970() - wall0, 180'000);
}

TEST_F(ClockTest, WaitUntilWakesOnVirtualAdvance) {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<int> result{-1};
    std::atomic<bool> waiting{false};
    TimePoint deadline = Clock::now() + seconds(30);
    std::thread waiter([&] {
        std::unique_lock lk(mu);
        // Set with the mutex held, just before the wait starts.
        waiting = true;
        // The result is -1 while still waiting, 0 when the deadline ended the wait and 1 when the
        // predicate did. Nothing here notifies the condition variable, so the advance has to wake
        // it.
        result = Clock::waitUntil(cv, lk, deadline, [] { return false; }) ? 1 : 0;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return waiting.load(); }));
    advance(seconds(29));
    // Not yet due: the waiter stays; give it a moment of real time to (wrongly) return.
    EXPECT_FALSE(runMainLoopUntil([&] { return result.load() != -1; }, milliseconds(20)));
    advance(seconds(1));
    ASSERT_TRUE(test::pumpUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 0);
    waiter.join();
}

TEST_F(ClockTest, WaitUntilReturnsWhenThePredicateTurnsTrue) {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        std::unique_lock lk(mu);
        // The clock is never advanced, so the hour cannot run out. Either order of the threads
        // works: if ready is set first, the predicate is true at the first look.
        got = Clock::waitFor(cv, lk, seconds(3600), [&] { return ready; });
    });
    {
        std::lock_guard g(mu);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST_F(ClockTest, SleepForEndsOnAdvance) {
    std::atomic<bool> woke{false};
    // Fixed before the thread starts. If the advance comes before the sleeper gets going, its
    // deadline has passed and it returns at once.
    TimePoint until = Clock::now() + seconds(180);
    std::thread sleeper([&] {
        Clock::sleepUntil(until);
        woke = true;
    });
    advance(seconds(180));
    ASSERT_TRUE(test::pumpUntil([&] { return woke.load(); }));
    sleeper.join();
}

TEST(RealClock, PollSliceIsTheWholeRemainderWithoutAVirtualClock) {
    EXPECT_FALSE(Clock::isVirtual());
    EXPECT_EQ(Clock::pollSlice(seconds(1)), seconds(1));
    VirtualClock vc;
    // Under a virtual clock a wait is cut into short slices, so that it looks at the virtual time
    // again soon after an advance.
    EXPECT_LT(Clock::pollSlice(seconds(1)), milliseconds(50));
}

}  // namespace
}  // namespace pf
