// Finding links and phone numbers in a text of 8 KB, 64 KB and 1 MB: an
// ordinary chat text with links and numbers in it, and texts made to cost a
// detector that reads again from every place a match may start ("a.a.a…",
// "1.1.1…", dots only, "http://" repeated, "a.a.…" ending in closing
// brackets, digits between single spaces). Baseline measured in the same
// run: one plain pass over the same bytes that asks of each whether an
// address may hold it. Times per byte; the ratio says how many such passes
// the detector costs, which stays the same from 8 KB to 1 MB when its cost
// grows with the length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/ratios.h"
#include "messaging/kit/cells/qv_data_detector.h"

namespace {

enum Kind { kHonest, kLettersAndDots, kDigitsAndDots, kDots, kSchemes, kBrackets, kDigitSpaces };
const char* const kKindNames[] = {"honest",      "a.a.a",   "1.1.1",       "dots",
                                  "http_repeat", "a.a.)))", "1_1_1_spaces"};
constexpr int kKinds = 7;
const int64_t kSizes[] = {8 << 10, 64 << 10, 1 << 20};

std::string repeatedTo(const std::string& piece, size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    out.resize(bytes);
    return out;
}

std::string textOf(int kind, size_t bytes) {
    switch (kind) {
        case kHonest:
            return repeatedTo(
                "医生您好，狗狗今天吃得很好。病历见 https://vet.pemo.cn/records/42?pet=rex 或 "
                "www.pemo.cn，有事打 13812345678 或 0571-88886666。Thanks, see you at "
                "pemo.com/help tomorrow! ",
                bytes);
        case kLettersAndDots:
            return repeatedTo("a.", bytes);
        case kDigitsAndDots:
            return repeatedTo("1.", bytes);
        case kDots:
            return std::string(bytes, '.');
        case kSchemes:
            return repeatedTo("http://", bytes);
        case kBrackets:
            return repeatedTo("a.", bytes / 2) + std::string(bytes - bytes / 2, ')');
        default:
            return repeatedTo("1 ", bytes);
    }
}

void BM_Detect(benchmark::State& state) {
    const std::string text = textOf(static_cast<int>(state.range(0)), state.range(1));
    auto detector = QVDataDetector::dataDetectorWithTypes(kQVTextCheckingTypesDefault);
    size_t found = 0;
    for (auto _ : state) {
        auto matches = detector->matchesInString(text);
        found = matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}

// The baseline: each byte asked once whether an address may hold it.
void BM_PlainPass(benchmark::State& state) {
    const std::string text = textOf(static_cast<int>(state.range(0)), state.range(1));
    std::array<bool, 256> addressByte{};
    for (int c = 0; c < 256; ++c) {
        addressByte[c] =
            c < 0x80 && (std::isalnum(c) || (c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c)));
    }
    for (auto _ : state) {
        size_t count = 0;
        for (unsigned char c : text) count += addressByte[c];
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}

void kindsAndSizes(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int64_t size : kSizes) b->Args({kind, size});
    }
}

BENCHMARK(BM_Detect)->Apply(kindsAndSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPass)->Apply(kindsAndSizes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<bench_support::Comparison> comparisons;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int64_t size : kSizes) {
            std::string args = "/" + std::to_string(kind) + "/" + std::to_string(size);
            comparisons.push_back({"BM_Detect" + args, "BM_PlainPass" + args,
                                   std::string(kKindNames[kind]) + ": passes of the bytes"});
        }
    }
    return bench_support::RunWithRatios(argc, argv, std::move(comparisons));
}
