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

class DispatchQueue {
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
    static std::shared_ptr<DispatchQueue> serial(const std::string& label);
};

inline DispatchQueue& mainQueue() { return DispatchQueue::main(); }
inline DispatchQueue& globalQueue() { return DispatchQueue::global(); }

bool isMainThread();

// The thread that calls this becomes the main thread (tests call it from the
// test main; the program from main()).
void bindMainThread();
// Runs the main loop until stopMainLoop(); returns then.
void runMainLoop();
void stopMainLoop();
// Runs the main-queue work that is due now; returns how many tasks ran.
// Only on the main thread.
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

// A one-shot or repeating timer whose work runs on a queue.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> schedule(Duration interval, bool repeats, DispatchQueue& queue,
                                           Task task);
    void invalidate();
    bool isValid() const { return valid_.load(); }
    // Fires now (on the calling thread) and, for a one-shot timer, invalidates it.
    void fire();

    Timer(Duration interval, bool repeats, DispatchQueue& queue, Task task);

private:
    friend class TimerScheduler;
    Duration interval_;
    bool repeats_;
    DispatchQueue& queue_;
    Task task_;
    std::atomic<bool> valid_{true};
};

}  // namespace pf
