#include "platform/foundation/clock.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <set>

#include "platform/foundation/detail/clock_internal.h"

namespace pf {
namespace {

struct ClockState {
    std::mutex mu;
    // Also read without the lock: the real clock needs no more.
    std::atomic<bool> isVirtual{false};
    TimePoint virtualNow{};
    // Sum of every virtual advance of the installed clock, added to the wall clock.
    Duration wallShift{};
    // How far a removed virtual clock had run ahead of the real one: the real
    // clock goes on from there, so that time never runs back and a deadline
    // set under the virtual clock is not pushed that far into the future.
    std::atomic<Duration::rep> realShift{0};
};

TimePoint realNow(const ClockState& s) {
    return std::chrono::steady_clock::now() + Duration(s.realShift.load(std::memory_order_acquire));
}

ClockState& state() {
    static auto* s = new ClockState;  // never destroyed: threads may still ask at exit
    return *s;
}

// Every condition variable some thread is blocked on in Clock::waitUntil, so a
// virtual advance (or installing/removing the virtual clock) can wake it.
struct WaiterRegistry {
    std::mutex mu;
    std::multiset<std::condition_variable*> cvs;
};

WaiterRegistry& waiters() {
    static auto* r = new WaiterRegistry;
    return *r;
}

class WaiterGuard {
  public:
    explicit WaiterGuard(std::condition_variable& cv) : cv_(cv) {
        std::lock_guard g(waiters().mu);
        it_ = waiters().cvs.insert(&cv_);
    }
    ~WaiterGuard() {
        std::lock_guard g(waiters().mu);
        waiters().cvs.erase(it_);
    }
    WaiterGuard(const WaiterGuard&) = delete;
    WaiterGuard& operator=(const WaiterGuard&) = delete;

  private:
    std::condition_variable& cv_;
    std::multiset<std::condition_variable*>::iterator it_;
};

// A waiter may miss a wake-up that races with its entry into wait(); these
// slices bound how late it notices.
constexpr Duration kVirtualSlice = std::chrono::milliseconds(2);
constexpr Duration kRealSliceCap = std::chrono::milliseconds(250);

}  // namespace

TimePoint Clock::now() {
    auto& s = state();
    if (!s.isVirtual.load(std::memory_order_acquire)) return realNow(s);
    std::lock_guard g(s.mu);
    return s.isVirtual ? s.virtualNow : realNow(s);
}

int64_t Clock::nowMillisSince1970() {
    Duration shift;
    {
        auto& s = state();
        std::lock_guard g(s.mu);
        shift = s.isVirtual ? s.wallShift : Duration::zero();
    }
    auto wall = std::chrono::system_clock::now().time_since_epoch() +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(shift);
    return std::chrono::duration_cast<std::chrono::milliseconds>(wall).count();
}

bool Clock::isVirtual() {
    return state().isVirtual.load(std::memory_order_acquire);
}

Duration Clock::pollSlice(Duration remaining) {
    if (remaining < Duration::zero()) return Duration::zero();
    return isVirtual() ? std::min(remaining, kVirtualSlice) : remaining;
}

bool Clock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                      TimePoint deadline, const std::function<bool()>& pred) {
    WaiterGuard guard(cv);
    for (;;) {
        if (pred()) return true;
        TimePoint n = now();
        if (n >= deadline) return pred();
        Duration slice = std::min(pollSlice(deadline - n), kRealSliceCap);
        cv.wait_for(lk, slice);
    }
}

void Clock::sleepUntil(TimePoint deadline) {
    std::mutex mu;
    std::condition_variable cv;
    std::unique_lock lk(mu);
    waitUntil(cv, lk, deadline, [] { return false; });
}

namespace detail {

void setVirtualNow(TimePoint t) {
    auto& s = state();
    std::lock_guard g(s.mu);
    if (!s.isVirtual || t <= s.virtualNow) return;
    s.wallShift += t - s.virtualNow;
    s.virtualNow = t;
}

void wakeClockWaiters() {
    std::lock_guard g(waiters().mu);
    for (auto* cv : waiters().cvs) cv->notify_all();
}

}  // namespace detail

VirtualClock::VirtualClock() {
    {
        auto& s = state();
        std::lock_guard g(s.mu);
        assert(!s.isVirtual && "only one VirtualClock at a time");
        s.isVirtual = true;
        s.virtualNow = realNow(s);
        s.wallShift = Duration::zero();
    }
    detail::wakeClockWaiters();
}

VirtualClock::~VirtualClock() {
    {
        auto& s = state();
        std::lock_guard g(s.mu);
        Duration ahead = s.virtualNow - realNow(s);
        if (ahead > Duration::zero())
            s.realShift.fetch_add(ahead.count(), std::memory_order_acq_rel);
        s.isVirtual = false;
        s.wallShift = Duration::zero();
    }
    detail::wakeClockWaiters();
}

void VirtualClock::advance(Duration d) {
    if (d < Duration::zero()) d = Duration::zero();
    TimePoint target = Clock::now() + d;
    detail::advanceTimersTo(target);
    detail::setVirtualNow(target);
    detail::wakeClockWaiters();
}

}  // namespace pf
