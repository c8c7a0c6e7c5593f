#pragma once
// Shared between clock.cpp and dispatch.cpp only: the timer scheduler steps
// virtual time itself while it fires due timers in order.
#include "platform/foundation/clock.h"

namespace pf::detail {

// Sets the virtual now (only while a VirtualClock is installed; never backwards).
void setVirtualNow(TimePoint t);
// Wakes every thread blocked in Clock::waitUntil / sleepUntil.
void wakeClockWaiters();
// Fires the timers due up to `target` one by one in deadline order, moving the
// virtual now to each deadline first. Implemented by the timer scheduler.
void advanceTimersTo(TimePoint target);

}  // namespace pf::detail
