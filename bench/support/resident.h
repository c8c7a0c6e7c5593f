#pragma once
// Resident memory of this process and its heap in use, for benchmarks that
// show what work holds.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>

namespace bench_support {

inline double ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Bytes the heap holds in use, from the heap itself and mapped on their own.
inline size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The most the heap in use grew above where it stood at the start, sampled
// every millisecond on a thread of its own until stopped: what the work
// meanwhile held at its peak, freed or not since.
class PeakHeapGrowth {
  public:
    PeakHeapGrowth()
        : start_(HeapInUse()), sampler_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), HeapInUse());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    double stopMiB() {
        stop_ = true;
        sampler_.join();
        peak_ = std::max(peak_.load(), HeapInUse());
        return peak_ > start_ ? static_cast<double>(peak_ - start_) / (1 << 20) : 0.0;
    }

  private:
    size_t start_;
    std::atomic<size_t> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

}  // namespace bench_support
