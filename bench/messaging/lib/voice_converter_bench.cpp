// How long a voice message takes to go to AMR and back, per second of speech,
// against the bare opencore codec run over the same frames.
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <array>
#include <cmath>

#include "messaging/lib/content/qv_amr_data_converter.h"

namespace {

// Times synthetic speech through the converter, and through the bare codec as a baseline, in both
// directions. The items counted are seconds of speech, so the reported items per second say how
// many times faster than real time each path runs. The decoding benchmarks encode their input
// before the timed loop, so only decoding is measured.
constexpr int kSamplesPerFrame = 160;

// Two summed sines as 16-bit mono at 8000 samples a second, low byte first: one second gives
// 16,000 bytes. The sum stays within 9000 either way, so it fits int16_t.
pf::Bytes speech(int seconds) {
    pf::Bytes pcm;
    for (int i = 0; i < seconds * 8000; ++i) {
        auto s = static_cast<int16_t>(7000 * std::sin(i * 0.3) + 2000 * std::sin(i * 0.05));
        pcm.push_back(static_cast<uint8_t>(s));
        // Going through uint16_t makes the shift work on the plain bit pattern: -2 is 0xFFFE,
        // stored as FE then FF.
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

// Baseline: the encoder alone over the same samples, frame by frame.
void BM_BareAmrEncode(benchmark::State& state) {
    pf::Bytes pcm = speech(static_cast<int>(state.range(0)));
    // Whole frames only: one second is 16,000 / 320 = 50 frames, and a remainder would be dropped.
    const size_t frames = pcm.size() / (2 * kSamplesPerFrame);
    std::array<unsigned char, 64> frame{};
    for (auto _ : state) {
        // A new encoder each round, since the codec carries state from frame to frame; its setup
        // and release are therefore timed too.
        void* encoder = Encoder_Interface_init(0);
        for (size_t f = 0; f < frames; ++f) {
            const auto* samples =
                reinterpret_cast<const short*>(pcm.data() + f * 2 * kSamplesPerFrame);
            benchmark::DoNotOptimize(
                Encoder_Interface_Encode(encoder, MR122, samples, frame.data(), 0));
        }
        Encoder_Interface_exit(encoder);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareAmrEncode)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_DecodeToWav(benchmark::State& state) {
    const auto& converter = QVAMRDataConverter::sharedAMRDataConverter();
    auto amr = converter.ecodeWAVEToAMR(speech(static_cast<int>(state.range(0))), 1, 16);
    for (auto _ : state) benchmark::DoNotOptimize(converter.dcodeAMRToWAVE(*amr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeToWav)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

// Baseline: the decoder alone over the same frames (MR122: 32 bytes each).
void BM_BareAmrDecode(benchmark::State& state) {
    const auto& converter = QVAMRDataConverter::sharedAMRDataConverter();
    auto amr = converter.ecodeWAVEToAMR(speech(static_cast<int>(state.range(0))), 1, 16);
    // Frames start after the six-byte "#!AMR\n" header, at offsets 6, 38, 70 and so on.
    constexpr size_t kMagic = 6, kFrame = 32;
    std::array<short, kSamplesPerFrame> pcm{};
    for (auto _ : state) {
        void* decoder = Decoder_Interface_init();
        // The bound keeps the decoder from reading a frame cut short at the end.
        for (size_t at = kMagic; at + kFrame <= amr->size(); at += kFrame) {
            Decoder_Interface_Decode(decoder, amr->data() + at, pcm.data(), 0);
            benchmark::DoNotOptimize(pcm.data());
        }
        Decoder_Interface_exit(decoder);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareAmrDecode)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
