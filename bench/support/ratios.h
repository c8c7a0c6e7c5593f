#pragma once
// Prints, after the usual table, each figure beside the baselines and floors
// measured in the same run: the time per item of each, and the figure's
// ratio to it. A figure or baseline that did not run (filtered out, skipped)
// is left out.
#include <benchmark/benchmark.h>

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
            // time, which other programs' load on the machine disturbs less).
            const bool wall = run.benchmark_name().find("/real_time") != std::string::npos;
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
inline int RunWithRatios(int argc, char** argv, std::vector<Comparison> comparisons) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
