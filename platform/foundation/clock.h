#pragma once
// One clock for every delay, timer and time-out of the program. Tests install
// a VirtualClock and advance it; real threads keep running, only time is
// virtual.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pf {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Clock {
  public:
    // Monotonic now: real, or virtual while a VirtualClock is installed.
    static TimePoint now();
    // Milliseconds since 1970 (wall clock, shifted by every virtual advance).
    static int64_t nowMillisSince1970();

    // Blocks until pred() holds (evaluated with lk held) or now() reaches
    // deadline. Wakes on cv notifications and on every virtual advance.
    // Returns pred().
    static bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                          TimePoint deadline, const std::function<bool()>& pred);
    static bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, Duration d,
                        const std::function<bool()>& pred) {
        return waitUntil(cv, lk, now() + d, pred);
    }
    static void sleepUntil(TimePoint deadline);
    static void sleepFor(Duration d) { sleepUntil(now() + d); }

    // Longest real wait a thread that polls (a select loop) should make before
    // looking at now() again: the whole remaining time on the real clock, a
    // few milliseconds while a virtual clock is installed.
    static Duration pollSlice(Duration remaining);

    static bool isVirtual();
};

// Installed for its lifetime (one at a time). Starts at the program's now;
// once removed, the real clock goes on from the time it reached.
class VirtualClock {
  public:
    VirtualClock();
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // Moves time forward in steps, one per due timer in deadline order, so
    // each timer fires at its own time (its work is queued on its target
    // queue) before later ones; wakes every sleeper and waiter.
    void advance(Duration d);
};

}  // namespace pf
