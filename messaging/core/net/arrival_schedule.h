#pragma once
// When the bytes handed to a socket reach the far end, at the latest, on a
// link that carries them one after another at the slowest honest rate.
// What the first hop acknowledged is not what the peer has: a buffering hop
// (the split-connection proxies of mobile and satellite networks) takes a
// quarter of a megabyte at once and passes it on at the link's pace, so an
// answer may come that long after the last byte left.
#include <algorithm>
#include <cstdint>
#include <deque>

namespace Vessiq {

class ArrivalSchedule {
  public:
    explicit ArrivalSchedule(int64_t bytesPerSecond = 2048) { SetRate(bytesPerSecond); }

    void SetRate(int64_t bytesPerSecond) {
        ticksPerByte_ = 1e9 / static_cast<double>(std::max<int64_t>(bytesPerSecond, 1));
    }

    // `count` more bytes handed to the socket at `at` (nanoseconds on the
    // program's clock): they leave behind those still on their way.
    void Handed(uint64_t count, int64_t at) {
        if (count == 0) return;
        const bool behind = !segments_.empty() && lastArrival_ >= at;
        lastArrival_ = std::max(lastArrival_, at) + Span(count);
        handed_ += count;
        if (behind) {
            // The link was still busy: one run, which arrives at an even pace.
            segments_.back() = {handed_, lastArrival_};
            return;
        }
        // A run after a pause. Too many of them (a peer that takes nothing
        // while pings go on) are joined, which only ever gives more time.
        if (segments_.size() == kMaxSegments) segments_.pop_front();
        segments_.push_back({handed_, lastArrival_});
    }

    // When the first `taken` bytes handed have all arrived at the latest;
    // 0 when none was handed. Earlier bytes are forgotten, so `taken` never
    // goes back.
    int64_t ArrivalOf(uint64_t taken) {
        taken = std::min(taken, handed_);
        while (!segments_.empty() && segments_.front().end <= taken) {
            arrived_ = std::max(arrived_, segments_.front().arrival);
            segments_.pop_front();
        }
        if (!segments_.empty() && taken > 0) {
            const Segment& run = segments_.front();
            arrived_ = std::max(arrived_, run.arrival - Span(run.end - taken));
        }
        return arrived_;
    }

    uint64_t handed() const { return handed_; }

  private:
    static constexpr size_t kMaxSegments = 64;
    struct Segment {
        uint64_t end;     // bytes handed up to the end of the run
        int64_t arrival;  // when its last byte arrives
    };
    int64_t Span(uint64_t bytes) const {
        // Far inside the clock's range whatever the count.
        return static_cast<int64_t>(std::min(static_cast<double>(bytes) * ticksPerByte_, 1e17));
    }

    double ticksPerByte_ = 0;
    std::deque<Segment> segments_;
    uint64_t handed_ = 0;
    int64_t lastArrival_ = 0;
    int64_t arrived_ = 0;
};

}  // namespace Vessiq
