/*
 * Runs tasks on a main queue, four global queues and any number of serial queues, and posts
 * delayed work to them on the program's clock. The main queue is pumped by the main loop, the
 * global queues share one pool of detached threads, and a serial queue has a thread of its own.
 * Delayed work and timers sit in one map ordered by deadline; when due they are only posted to
 * their queue, so the task itself runs there. bindMainThread() has to come before anything that
 * relies on the main thread being recognised.
 */
#include "platform/foundation/dispatch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/detail/clock_internal.h"

namespace pf {
namespace {

// Identities of the queues whose work the calling thread is running, innermost last.
thread_local std::vector<const void*> tlsCurrentQueues;

class CurrentQueueScope {
  public:
    explicit CurrentQueueScope(const void* id) { tlsCurrentQueues.push_back(id); }
    ~CurrentQueueScope() { tlsCurrentQueues.pop_back(); }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;
};

// Searches the whole stack, not just its top: a serial task that calls sync() on a global queue is
// still inside the serial queue, and a nested sync() back to that queue must run inline or it
// would wait for itself.
bool runningQueue(const void* id) {
    return std::find(tlsCurrentQueues.begin(), tlsCurrentQueues.end(), id) !=
           tlsCurrentQueues.end();
}

// A name over the limit makes pthread_setname_np fail and set nothing, hence the cut:
// "com.example.reader" (18 bytes) becomes ".example.reader".
void nameThisThread(const std::string& label) {
    // The kernel keeps 15 bytes; the end of a reverse-DNS label says the most.
    std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), name.c_str());
}

// Queues `task` through `post` and blocks until it ran; rethrows what it threw.
void runAndWait(const std::function<void(Task)>& post, Task task) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    // Capturing the locals by reference works because this frame stays until `done` is set.
    post([&] {
        try {
            task();
        } catch (...) {
            // Carried over to the waiting caller; left to escape, it would end the program from
            // the queue's thread.
            error = std::current_exception();
        }
        std::lock_guard g(mu);
        done = true;
        // Notified with the lock held, so the waiter cannot return and destroy cv while
        // notify_all() is still using it.
        cv.notify_all();
    });
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

// The default id matches no running thread, so isMainThread() is false everywhere until
// bindMainThread() has run.
std::atomic<std::thread::id> gMainThread{};

// ---------------------------------------------------------------- main queue

class MainQueue final : public DispatchQueue {
  public:
    void async(Task task) override {
        std::lock_guard g(mu_);
        tasks_.push_back(std::move(task));
        cv_.notify_all();
    }
    void sync(Task task) override {
        // Runs at once, ahead of tasks already queued; waiting here would block the one thread
        // that drains the queue.
        if (isMainThread()) {
            task();
            return;
        }
        runAndWait([this](Task t) { async(std::move(t)); }, std::move(task));
    }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return isMainThread(); }

    int drain() {
        size_t n;
        {
            std::lock_guard g(mu_);
            // The count is fixed up front, so tasks that keep queueing more cannot hold the caller
            // in this loop.
            n = tasks_.size();
        }
        int ran = 0;
        for (size_t i = 0; i < n; ++i) {
            Task t;
            {
                std::lock_guard g(mu_);
                // A task may itself pump the queue, as runMainLoopUntil() does, and take tasks
                // counted above.
                if (tasks_.empty()) break;
                t = std::move(tasks_.front());
                tasks_.pop_front();
            }
            CurrentQueueScope scope(this);
            t();
            ++ran;
        }
        if (ran > 0 && afterWork_) {
            CurrentQueueScope scope(this);
            afterWork_();
        }
        return ran;
    }

    // Main thread only, like the work it follows.
    void setAfterWork(Task observer) { afterWork_ = std::move(observer); }

    // Waits up to `d` of real time for work or (when `takeStop`) a stop
    // request; true when it took a stop request.
    bool waitForWork(Duration d, bool takeStop) {
        std::unique_lock lk(mu_);
        // With takeStop false a pending stop is neither noticed nor cleared, so it stays for
        // runMainLoop() to find.
        cv_.wait_for(lk, d, [&] { return !tasks_.empty() || (takeStop && stop_); });
        if (takeStop && stop_) {
            stop_ = false;
            return true;
        }
        return false;
    }

    void requestStop() {
        std::lock_guard g(mu_);
        stop_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    // Kept until taken: a stop requested before the loop starts still ends it, after one drain.
    bool stop_ = false;
    std::string label_ = "com.pemo.main";
    Task afterWork_;
};

MainQueue& theMainQueue() {
    static auto* q = new MainQueue;  // never destroyed: other threads may post at exit
    return *q;
}

// ------------------------------------------------------------- global queues

class GlobalQueue;

// One elastic pool serves the four global queues, higher priority first. It
// grows while every worker is busy, so work that blocks (a synchronous fetch)
// cannot starve the rest, and idle extra workers leave after a while.
class GlobalPool {
  public:
    int busy() {
        std::lock_guard g(mu_);
        return pending_ + running_;
    }

    void submit(int prio, const GlobalQueue* q, Task task) {
        std::lock_guard g(mu_);
        // prio is the index into queues_, 0 (highest) to 3.
        queues_[prio].push_back({q, std::move(task)});
        ++pending_;
        // Idle workers that were woken may not have taken their item yet.
        if (pending_ > idle_ && threads_ < kMaxThreads) {
            // Counts waiting items against idle workers. With one idle worker, the first task only
            // wakes it; a second one submitted before it has woken makes pending_ 2 against idle_
            // 1 and starts a thread. At kMaxThreads items wait until a worker returns to pop().
            ++threads_;
            std::thread([this] { work(); }).detach();
        } else {
            cv_.notify_one();
        }
    }

  private:
    struct Item {
        const GlobalQueue* queue;
        Task task;
    };
    static constexpr int kMaxThreads = 64;
    static constexpr int kKeepThreads = 4;

    // Call with mu_ held. The scan restarts at the highest priority for each item, so lower queues
    // are served only when those above them are empty.
    bool pop(Item& out) {
        for (auto& q : queues_) {
            if (!q.empty()) {
                out = std::move(q.front());
                q.pop_front();
                --pending_;
                return true;
            }
        }
        return false;
    }

    void work() {
        nameThisThread("pemo.global");
        std::unique_lock lk(mu_);
        for (;;) {
            Item item;
            if (pop(item)) {
                // Raised under the same lock that lowered pending_, so busy() does not miss an
                // item on its way from queued to running.
                ++running_;
                lk.unlock();
                {
                    CurrentQueueScope scope(item.queue);
                    item.task();
                }
                // Releases the task before relocking: destroying its captures may submit more
                // work, which needs mu_. The item still counts as running meanwhile.
                item = Item{};
                lk.lock();
                --running_;
                continue;
            }
            ++idle_;
            bool woke = cv_.wait_for(lk, std::chrono::seconds(20), [&] { return pending_ > 0; });
            --idle_;
            // A worker idle for 20 seconds leaves only while more than kKeepThreads exist; the
            // rest go back to waiting.
            if (!woke && threads_ > kKeepThreads) {
                --threads_;
                return;
            }
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::array<std::deque<Item>, 4> queues_;
    int threads_ = 0;
    int idle_ = 0;
    int pending_ = 0;
    int running_ = 0;
};

GlobalPool& pool() {
    static auto* p = new GlobalPool;
    return *p;
}

class GlobalQueue final : public DispatchQueue {
  public:
    GlobalQueue(int prio, std::string label) : prio_(prio), label_(std::move(label)) {}
    void async(Task task) override { pool().submit(prio_, this, std::move(task)); }
    // A concurrent queue can run the work on the caller's thread at once.
    void sync(Task task) override {
        // Bypasses the pool, so this task is not counted by globalTasksInProgress().
        CurrentQueueScope scope(this);
        task();
    }
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return runningQueue(this); }

  private:
    int prio_;
    std::string label_;
};

// ------------------------------------------------------------- serial queues

struct SerialState {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Task> tasks;
    bool closing = false;
    std::string label;
};

class SerialQueue final : public DispatchQueue {
  public:
    explicit SerialQueue(const std::string& label) : st_(std::make_shared<SerialState>()) {
        st_->label = label;
        // Captures the state and not `this`, which a detached thread would outlive.
        thread_ = std::thread([st = st_] { run(st); });
    }
    ~SerialQueue() override {
        {
            std::lock_guard g(st_->mu);
            st_->closing = true;
            st_->cv.notify_all();
        }
        // Dropped from one of its own tasks: the thread finishes the queue alone.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            // Blocks until the tasks already queued have run. Whoever drops the last reference
            // must not hold a lock that one of those tasks needs.
            thread_.join();
        }
    }
    void async(Task task) override {
        std::lock_guard g(st_->mu);
        st_->tasks.push_back(std::move(task));
        st_->cv.notify_all();
    }
    void sync(Task task) override {
        if (isCurrent()) {
            task();
            return;
        }
        runAndWait([this](Task t) { async(std::move(t)); }, std::move(task));
    }
    const std::string& label() const override { return st_->label; }
    bool isCurrent() const override { return runningQueue(st_.get()); }

  private:
    static void run(std::shared_ptr<SerialState> st) {
        nameThisThread(st->label);
        std::unique_lock lk(st->mu);
        for (;;) {
            st->cv.wait(lk, [&] { return !st->tasks.empty() || st->closing; });
            // Closing ends the thread only once the queue is empty; until then it keeps taking
            // tasks.
            if (st->tasks.empty()) return;
            Task t = std::move(st->tasks.front());
            st->tasks.pop_front();
            lk.unlock();
            {
                CurrentQueueScope scope(st.get());
                t();
            }
            // The task may hold the last reference to its own queue. Destroying it here, unlocked,
            // lets ~SerialQueue take st->mu; under the lock it would deadlock.
            t = nullptr;
            lk.lock();
        }
    }

    std::shared_ptr<SerialState> st_;
    std::thread thread_;
};

}  // namespace

// ------------------------------------------------------------------- timers

// Delayed work and timers, in deadline order. A scheduler thread fires what
// is due; VirtualClock::advance fires the same entries itself, stepping time
// to each deadline. fireMu_ keeps both firing in one order; the queues'
// async() and the release of entries happen outside mu_, so a queue that dies
// with its last entry can join its thread while that thread schedules more.
class TimerScheduler {
  public:
    static TimerScheduler& instance() {
        static auto* s = new TimerScheduler;
        return *s;
    }

    // `fire` is called with fireMu_ held, so it should only post work and must not lead back into
    // fireUpTo(). Such an entry has no timer and cancel() cannot find it.
    void addWork(TimePoint deadline, std::function<void()> fire) {
        add(deadline, Entry{std::move(fire), nullptr});
    }
    void addTimer(TimePoint deadline, std::shared_ptr<Timer> timer) {
        add(deadline, Entry{nullptr, std::move(timer)});
    }

    void cancel(const Timer* timer) {
        // Outlives the lock below, so that the entries are released after mu_ is free.
        std::vector<Entry> dropped;
        {
            std::lock_guard g(mu_);
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.timer.get() == timer) {
                    dropped.push_back(std::move(it->second));
                    it = entries_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    // Fires entries with a deadline at or before `limit`, looking at the map afresh each round so
    // that entries added meanwhile take their place. A repeating 10 ms timer started at 0 and run
    // up to 35 fires for 10, 20 and 30, and its entry for 40 stays.
    void fireUpTo(TimePoint limit, bool stepVirtualTime) {
        // Declared before fireMu_ is taken, so the entries are destroyed after that lock is
        // released as well.
        std::vector<Entry> fired;
        {
            std::lock_guard fg(fireMu_);
            for (;;) {
                Entry e;
                {
                    std::lock_guard g(mu_);
                    if (entries_.empty() || entries_.begin()->first.first > limit) break;
                    auto it = entries_.begin();
                    TimePoint deadline = it->first.first;
                    e = std::move(it->second);
                    entries_.erase(it);
                    if (stepVirtualTime) detail::setVirtualNow(deadline);
                    // Checked under mu_: invalidate() clears the flag before it calls cancel(), so
                    // either the flag is seen here and nothing is re-added, or cancel() comes
                    // later and removes the new entry.
                    if (e.timer && e.timer->repeats_ && e.timer->isValid()) {
                        // Steps from the old deadline, not from now, so lateness does not add up;
                        // steps missed by a late scheduler are fired one after another.
                        entries_.emplace(Key{deadline + e.timer->interval_, seq_++},
                                         Entry{nullptr, e.timer});
                    }
                }
                if (e.fire) {
                    e.fire();
                } else if (e.timer && e.timer->isValid()) {
                    auto t = e.timer;
                    // The closure holds the timer, and the timer holds a serial queue, so both
                    // last until the task has run.
                    t->queue_.async([t] { t->runFromQueue(); });
                }
                fired.push_back(std::move(e));
            }
        }
    }

  private:
    using Key = std::pair<TimePoint, uint64_t>;
    struct Entry {
        std::function<void()> fire;
        std::shared_ptr<Timer> timer;
    };

    TimerScheduler() {
        std::thread([this] { loop(); }).detach();
    }

    void add(TimePoint deadline, Entry e) {
        std::lock_guard g(mu_);
        entries_.emplace(Key{deadline, seq_++}, std::move(e));
        // The new entry may be due before the one the scheduler thread is waiting for, so the
        // thread must wake and choose again. cancel() needs no such signal: a wake-up for a
        // removed entry finds nothing due.
        changed_ = true;
        cv_.notify_all();
    }

    void loop() {
        nameThisThread("pemo.timers");
        for (;;) {
            {
                std::unique_lock lk(mu_);
                // The hour for an empty map is just a bound on the wait; add() ends it early.
                TimePoint deadline = entries_.empty() ? Clock::now() + std::chrono::hours(1)
                                                      : entries_.begin()->first.first;
                Clock::waitUntil(cv_, lk, deadline, [&] { return changed_; });
                changed_ = false;
            }
            // Called after mu_ is released, because fireUpTo() takes fireMu_ first and then mu_.
            fireUpTo(Clock::now(), false);
        }
    }

    std::mutex fireMu_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<Key, Entry> entries_;
    // Breaks ties: entries with equal deadlines fire in the order they were added, and their keys
    // stay distinct, so the map does not discard the second.
    uint64_t seq_ = 0;
    bool changed_ = false;
};

namespace detail {
void advanceTimersTo(TimePoint target) {
    TimerScheduler::instance().fireUpTo(target, true);
}
}  // namespace detail

// The 1 ms floor matters to fireUpTo(): a repeating interval of zero would re-add itself at the
// same deadline and the loop would not end. queueHold_ is null for the main and global queues,
// which no shared_ptr owns.
Timer::Timer(Duration interval, bool repeats, DispatchQueue& queue, Task task)
    : interval_(repeats ? std::max<Duration>(interval, std::chrono::milliseconds(1)) : interval),
      repeats_(repeats),
      queue_(queue),
      queueHold_(queue.weak_from_this().lock()),
      task_(std::make_shared<Task>(std::move(task))) {}

std::shared_ptr<Timer> Timer::schedule(Duration interval, bool repeats, DispatchQueue& queue,
                                       Task task) {
    auto timer = std::make_shared<Timer>(interval, repeats, queue, std::move(task));
    TimerScheduler::instance().addTimer(Clock::now() + timer->interval_, timer);
    return timer;
}

std::shared_ptr<Task> Timer::currentTask() {
    std::lock_guard g(taskMu_);
    return task_;
}

void Timer::invalidate() {
    auto self = weak_from_this().lock();  // the scheduler may hold the last reference
    // Must come before cancel(), or fireUpTo() could still see a valid timer and re-add it after
    // the removal.
    valid_ = false;
    // The task is destroyed outside taskMu_, since its captures may call back into this timer.
    std::shared_ptr<Task> dropped;
    {
        std::lock_guard g(taskMu_);
        dropped = std::move(task_);
    }
    TimerScheduler::instance().cancel(this);
}

void Timer::runFromQueue() {
    // The timer may have been invalidated while this run was waiting in the queue.
    if (!valid_) return;
    // This copy keeps the function alive if the task invalidates its own timer while running.
    auto t = currentTask();
    if (t && *t) (*t)();
    if (!repeats_) invalidate();
}

void Timer::fire() {
    if (!valid_) return;
    // The task may drop the last outside reference to this timer, which is still used below.
    auto self = weak_from_this().lock();
    auto t = currentTask();
    if (t && *t) (*t)();
    if (!repeats_) invalidate();
}

// ------------------------------------------------------------------- queues

void DispatchQueue::after(Duration delay, Task task) {
    // Zero and negative delays skip the scheduler and are queued before this returns.
    if (delay <= Duration::zero()) {
        async(std::move(task));
        return;
    }
    // Keeps a serial queue alive until the delay has passed, so the captured `this` stays valid;
    // null for the main and global queues.
    auto hold = weak_from_this().lock();
    TimerScheduler::instance().addWork(
        Clock::now() + delay, [this, hold = std::move(hold), task = std::move(task)]() mutable {
            async(std::move(task));
        });
}

DispatchQueue& DispatchQueue::main() {
    return theMainQueue();
}

DispatchQueue& DispatchQueue::global(Priority p) {
    // The order must match enum Priority, whose values serve as the index here and as the pool's
    // priority.
    static auto* queues = new std::array<GlobalQueue, 4>{
        GlobalQueue(0, "com.pemo.global.high"), GlobalQueue(1, "com.pemo.global.default"),
        GlobalQueue(2, "com.pemo.global.low"), GlobalQueue(3, "com.pemo.global.background")};
    return (*queues)[static_cast<size_t>(p)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity call can fail, and hardware_concurrency() may return 0 when it cannot tell,
    // hence the fallback and the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int globalTasksInProgress() {
    return pool().busy();
}

bool isMainThread() {
    return gMainThread.load() == std::this_thread::get_id();
}

void bindMainThread() {
    gMainThread = std::this_thread::get_id();
}

// Drains before it looks for a stop, so work queued at the start of a turn runs first; tasks
// queued during that drain may be left when the loop returns.
void runMainLoop() {
    auto& q = theMainQueue();
    for (;;) {
        q.drain();
        if (q.waitForWork(std::chrono::hours(1), true)) return;
    }
}

void stopMainLoop() {
    theMainQueue().requestStop();
}

void setMainLoopObserver(Task observer) {
    theMainQueue().setAfterWork(std::move(observer));
}

int drainMainQueue() {
    return theMainQueue().drain();
}

// A condition that already holds runs no work at all. The bound is checked between turns, so a
// long task can overrun it, and a bound of zero still gives one drain.
bool runMainLoopUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    auto start = std::chrono::steady_clock::now();
    auto& q = theMainQueue();
    for (;;) {
        if (pred()) return true;
        q.drain();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() - start >= bound) return false;
        // Also polls: the condition may turn on other threads without main-queue work.
        q.waitForWork(std::chrono::milliseconds(1), false);
    }
}

}  // namespace pf
