// Kept apart from utils.cpp so that only users of the time helpers pull in
// the platform clock.
#include <cstdio>
#include <ctime>
#include <random>

#include "messaging/core/base/utils.h"
#include "platform/foundation/clock.h"

void SleepMillis(int64_t milliseconds) {
    if (milliseconds > 0) pf::Clock::sleepFor(std::chrono::milliseconds(milliseconds));
}

int64_t NowMillis() {
    return pf::Clock::nowMillisSince1970();
}

std::string MediaFileName(int mediaType) {
    time_t seconds = static_cast<time_t>(NowMillis() / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    // Other clients name their uploads in the same second too, and the
    // object store keeps one object per name: a few hundred random values
    // would let one user's upload take another's place (and a sender's
    // cached copy stand in for a different picture it receives).
    static thread_local std::mt19937_64 random = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64{seed};
    }();
    char name[128];
    snprintf(name, sizeof name, "%s__QV-%04d-%02d-%02d_%llu_%ld", ContentTypeName(mediaType),
             local.tm_year, local.tm_mon, local.tm_mday, static_cast<unsigned long long>(random()),
             static_cast<long>(seconds));
    return name;
}
