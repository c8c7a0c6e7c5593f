#pragma once
// Run loop and dispatch queues: the main queue bound to the thread that runs
// the main loop, global concurrent queues on a small pool, named serial
// queues, delayed work and timers on the program's clock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/clock.h"

namespace pf {

using Task = std::function<void()>;

// Queues made by serial() are owned by shared_ptr; pending delayed work and
// timers keep such a queue alive until they have run or are invalidated. The
// main and global queues live for the whole process.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
  public:
    virtual ~DispatchQueue() = default;
    virtual void async(Task task) = 0;
    // Runs task on the queue and waits for it (runs inline when already on
    // it, so the main thread never deadlocks on the main queue).
    virtual void sync(Task task) = 0;
    // Runs task on the queue once `delay` has passed on the program's clock.
    void after(Duration delay, Task task);
    virtual const std::string& label() const = 0;
    // True when the calling thread is currently running this queue's work.
    virtual bool isCurrent() const = 0;

    static DispatchQueue& main();
    enum class Priority { High, Default, Low, Background };
    static DispatchQueue& global(Priority p = Priority::Default);
    // A new serial queue: one task at a time, in the order they were queued.
    // When the last owner lets go, the work already queued still runs.
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);
};

inline DispatchQueue& mainQueue() {
    return DispatchQueue::main();
}
inline DispatchQueue& globalQueue() {
    return DispatchQueue::global();
}

bool isMainThread();

// Tasks queued on or running in the global queues.
int globalTasksInProgress();

// The cores the program may run on (its affinity, which a container or
// `taskset` narrows), not the machine's; at least 1.
int usableCores();

// The thread that calls this becomes the main thread (tests call it from the
// test main; the program from main()).
void bindMainThread();
// Runs the main loop until stopMainLoop(); returns then.
void runMainLoop();
void stopMainLoop();
// Runs `observer` on the main thread after each turn of the main loop that
// ran work (none: no observer). Only on the main thread.
void setMainLoopObserver(Task observer);
// Runs the main-queue work that is due now; returns how many tasks ran.
// Work queued by those tasks waits for the next call. Only on the main thread.
int drainMainQueue();
// Pumps the main queue until pred() holds or `bound` of real time passed;
// returns pred(). Only on the main thread.
bool runMainLoopUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds bound = std::chrono::seconds(10));

using OnceFlag = std::once_flag;
template <class F>
void once(OnceFlag& flag, F&& f) {
    std::call_once(flag, std::forward<F>(f));
}

// A one-shot or repeating timer whose work runs on a queue. A repeating timer
// fires at fixed steps from its start (start + n * interval), at least 1 ms
// apart. The scheduler holds the timer (and a serial target queue) until it
// is invalidated or, for a one-shot timer, has fired; invalidate() also drops
// the task, so a task may capture the timer's owner.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    static std::shared_ptr<Timer> schedule(Duration interval, bool repeats, DispatchQueue& queue,
                                           Task task);
    // After this returns the task is not started again (a run already under
    // way on another thread finishes).
    void invalidate();
    bool isValid() const { return valid_.load(); }
    // Fires now (on the calling thread) and, for a one-shot timer, invalidates it.
    void fire();
    Duration interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    // Makes a timer that is not scheduled yet; schedule() is the usual way.
    Timer(Duration interval, bool repeats, DispatchQueue& queue, Task task);

  private:
    friend class TimerScheduler;
    // Runs on the target queue when the scheduler fires.
    void runFromQueue();
    std::shared_ptr<Task> currentTask();

    Duration interval_;
    bool repeats_;
    DispatchQueue& queue_;
    // Keeps a shared_ptr-owned queue (a serial one) alive while the timer lives.
    std::shared_ptr<DispatchQueue> queueHold_;
    mutable std::mutex taskMu_;
    std::shared_ptr<Task> task_;
    std::atomic<bool> valid_{true};
};

}  // namespace pf
