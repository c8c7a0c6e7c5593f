// How long a voice message takes to go to AMR and back, per second of speech.
#include <benchmark/benchmark.h>

#include <cmath>

#include "messaging/lib/content/qv_amr_data_converter.h"

namespace {

pf::Bytes speech(int seconds) {
    pf::Bytes pcm;
    for (int i = 0; i < seconds * 8000; ++i) {
        auto s = static_cast<int16_t>(7000 * std::sin(i * 0.3) + 2000 * std::sin(i * 0.05));
        pcm.push_back(static_cast<uint8_t>(s));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return pcm;
}

void BM_EncodeToAmr(benchmark::State& state) {
    pf::Bytes pcm = speech(static_cast<int>(state.range(0)));
    const auto& converter = QVAMRDataConverter::sharedAMRDataConverter();
    for (auto _ : state) benchmark::DoNotOptimize(converter.ecodeWAVEToAMR(pcm, 1, 16));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeToAmr)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_DecodeToWav(benchmark::State& state) {
    const auto& converter = QVAMRDataConverter::sharedAMRDataConverter();
    auto amr = converter.ecodeWAVEToAMR(speech(static_cast<int>(state.range(0))), 1, 16);
    for (auto _ : state) benchmark::DoNotOptimize(converter.dcodeAMRToWAVE(*amr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeToWav)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
