#pragma once
// Whole seconds on the program's clock, for the connection layer's time-outs.
#include <chrono>
#include <cstdint>

#include "platform/foundation/clock.h"

namespace Vessiq {

inline int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(pf::Clock::now().time_since_epoch())
        .count();
}

// Nanoseconds on the program's clock, for waits finer than a second.
inline int64_t NowTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(pf::Clock::now().time_since_epoch())
        .count();
}

inline int64_t Ticks(pf::Duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

}  // namespace Vessiq
