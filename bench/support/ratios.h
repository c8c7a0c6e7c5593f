#pragma once
// Prints, after the usual table, each figure beside the baselines and floors
// measured in the same run: the time per item of each, and the figure's
// ratio to it. A figure or baseline that did not run (filtered out, skipped)
// is left out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

struct Comparison {
    std::string figure;    // full run name, e.g. "BM_X/100/real_time"
    std::string baseline;  // the same work done plainly, or a floor
    std::string meaning;   // what the ratio says, printed beside it
    // The baseline's time per item counts this many times (an estimate made
    // of several baseline operations per item).
    double baselineTimes = 1;
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Comparison> comparisons)
        : comparisons_(std::move(comparisons)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // Per item where items are counted (batches differ in size),
            // else per iteration; in seconds of the time the benchmark
            // measures (wall time where it says so, else its thread's CPU
            // time, which other programs' load on the machine disturbs less;
            // a time the benchmark measures itself is taken as it gives it).
            const bool wall = run.benchmark_name().find("/real_time") != std::string::npos ||
                              run.benchmark_name().find("/manual_time") != std::string::npos;
            double perItem = (wall ? run.real_accumulated_time : run.cpu_accumulated_time) /
                             static_cast<double>(run.iterations);
            auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0) {
                perItem = 1.0 / items->second.value;
            }
            seconds_[run.benchmark_name()] = perItem;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const Comparison& c : comparisons_) {
            auto figure = seconds_.find(c.figure);
            auto found = seconds_.find(c.baseline);
            if (figure == seconds_.end() || found == seconds_.end()) continue;
            const double beside = found->second * c.baselineTimes;
            if (!header) {
                std::printf("\n%-44s %-44s %12s %12s %7s\n", "figure", "beside", "figure/item",
                            "beside/item", "ratio");
                header = true;
            }
            std::string name = c.baseline;
            if (c.baselineTimes != 1) name += " x" + std::to_string(c.baselineTimes).substr(0, 4);
            std::printf("%-44s %-44s %12s %12s %7.2f  %s\n", c.figure.c_str(), name.c_str(),
                        Format(figure->second).c_str(), Format(beside).c_str(),
                        figure->second / beside, c.meaning.c_str());
        }
        std::fflush(stdout);
    }

  private:
    static std::string Format(double seconds) {
        char text[32];
        if (seconds >= 1e-3) {
            std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
        } else if (seconds >= 1e-6) {
            std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
        } else {
            std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
        }
        return text;
    }

    std::vector<Comparison> comparisons_;
    std::map<std::string, double> seconds_;
};

// Runs the registered benchmarks with the comparisons printed at the end.
// The median of a benchmark's own per-iteration figures (0 when none).
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Runs `a` and `b` in each iteration, in turn first, each timed on its own,
// so that both meet the same load of the machine and leave each other the
// memory alike; the medians of the pairs hold where the machine's speed
// drifts between runs. Each returns false on failure, which ends the run with
// `failure` as its error. Times in milliseconds.
struct InTurn {
    double a = 0, b = 0, ratio = 0;  // medians; ratio of a to b
};
template <class A, class B>
InTurn TimeInTurn(benchmark::State& state, A&& a, B&& b, const char* failure) {
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::duration<double, std::milli>;
    std::vector<double> as, bs, ratios;
    bool aFirst = true;
    for (auto _ : state) {
        Ms aTime{0}, bTime{0};
        bool ok = true;
        for (int turn = 0; turn < 2; ++turn) {
            auto t0 = Clock::now();
            if ((turn == 0) == aFirst) {
                ok = a() && ok;
                aTime = Clock::now() - t0;
            } else {
                ok = b() && ok;
                bTime = Clock::now() - t0;
            }
        }
        aFirst = !aFirst;
        if (!ok) {
            state.SkipWithError(failure);
            break;
        }
        as.push_back(aTime.count());
        bs.push_back(bTime.count());
        if (bTime.count() > 0) ratios.push_back(aTime.count() / bTime.count());
    }
    return {Median(as), Median(bs), Median(ratios)};
}

inline int RunWithRatios(int argc, char** argv, std::vector<Comparison> comparisons) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
