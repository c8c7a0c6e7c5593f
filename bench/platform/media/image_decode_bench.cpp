// A picture a peer sends, decoded for its message's 360-pixel thumbnail:
// each hostile picture beside its baseline, an ordinary picture of the same
// size decoded the same way in the same run, and the honest extremes the
// bounds must let through. The label says what came out.
//   texts:       a 1600 x 1200 photo PNG carrying 300 compressed texts
//                (zTXt, 2.3 MB, 7.9 MB each expanded) / international
//                texts (iTXt) / the same PNG without them;
//   scans:       a 5600 x 5600 grey progressive JPEG of 100 scans in 66 KB /
//                a 5600 x 5600 photo JPEG, baseline; and a 2048 x 2048 one
//                of 60 scans, about the most work the budget lets through /
//                a 2048 x 2048 photo JPEG, baseline;
//   progressive: a 4000 x 3000 progressive photo JPEG with libjpeg's usual
//                ten scans / the same photo, baseline;
//   interlaced:  a 4000 x 3000 interlaced photo PNG / the same photo, not
//                interlaced.
// Then each honest picture (progressive photos of 12, 24 and 48 megapixels,
// 4:2:0 and 4:4:4, libjpeg's and a mozjpeg-like scan script; a 48-megapixel
// baseline photo; a flat 6000 x 4000 diagram, a 1080 x 24,000 screenshot
// and a 600-dpi A4 scan as PNGs) read as a thumbnail (360 pixels) and as the
// screen's picture (375 x 667), beside a plain read of the whole file by
// libjpeg-turbo or libpng: time, and in the counter peak_MiB the most the
// heap in use grew during one more read (sampled every millisecond). The 48-megapixel ones also as
// the preview zoomed to the most draws them (4729 x 3547): what one zoom decode holds at its peak.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/support/ratios.h"
#include "bench/support/resident.h"
#include "platform/media/image.h"
#include "tests/support/hostile_pictures.h"

namespace {

constexpr pf::DecodeBound kThumbnail{360, 360, false, 360 * 360 * 4};
constexpr pf::DecodeBound kScreen{375, 667, true, 375 * 667 * 4};
// The preview zoomed to the most on a 375-point screen: 64 MiB of pixels.
constexpr pf::DecodeBound kZoom{4729, 3547, true, size_t{64} << 20};

struct Picture {
    const char* name;
    std::vector<uint8_t> bytes;
};

const std::vector<Picture>& pictures() {
    static const std::vector<Picture> all = [] {
        using namespace pf::test;
        const char* root = PEMO_BENCH_SOURCE_DIR;
        auto photo = photoPng(1600, 1200, false);
        auto ztxt = chunkAfterHeader(pictureSeed(root, "seed_png_ztxt"));
        auto itxt = chunkAfterHeader(pictureSeed(root, "seed_png_itxt"));
        std::vector<Picture> p;
        p.push_back({"png_300_ztxt", withChunks(photo, ztxt, 300)});
        p.push_back({"png_300_itxt", withChunks(photo, itxt, 300)});
        p.push_back({"png_plain_1600", photo});
        p.push_back({"jpeg_100_scans_5600", pictureSeed(root, "seed_jpeg_progressive_100_scans")});
        p.push_back({"jpeg_baseline_5600", photoJpeg(5600, 5600, false)});
        p.push_back({"jpeg_60_scans_2048", pictureSeed(root, "seed_jpeg_progressive_60_scans")});
        p.push_back({"jpeg_baseline_2048", photoJpeg(2048, 2048, false)});
        p.push_back({"jpeg_progressive_4000", photoJpeg(4000, 3000, true)});
        p.push_back({"jpeg_baseline_4000", photoJpeg(4000, 3000, false)});
        p.push_back({"png_interlaced_4000", photoPng(4000, 3000, true)});
        p.push_back({"png_plain_4000", photoPng(4000, 3000, false)});
        return p;
    }();
    return all;
}

void decodeThumbnail(benchmark::State& state, const Picture& picture) {
    pf::ImagePtr image;
    for (auto _ : state) {
        image = pf::Image::decode(picture.bytes, kThumbnail);
        benchmark::DoNotOptimize(image);
    }
    state.SetLabel(image ? std::to_string(image->widthPixels()) + " x " +
                               std::to_string(image->heightPixels()) + " of " +
                               std::to_string(picture.bytes.size() / 1024) + " KB"
                         : "refused, " + std::to_string(picture.bytes.size() / 1024) + " KB");
}

// The honest pictures, each made when first read.
const std::vector<uint8_t>& honestBytes(const pf::test::HonestPicture& picture) {
    static std::map<std::string, std::vector<uint8_t>> made;
    auto it = made.find(picture.name);
    if (it == made.end()) it = made.emplace(picture.name, picture.make()).first;
    return it->second;
}

// The whole picture as a plain program reads it: libjpeg-turbo or libpng,
// every pixel, no bound.
size_t plainRead(const std::vector<uint8_t>& bytes) {
    return pf::test::referenceRead(bytes, 1).rgb.size();
}

// Runs `read` once more for the most the heap held meanwhile.
template <typename Read>
void countPeak(benchmark::State& state, Read read) {
    bench_support::PeakHeapGrowth growth;
    read();
    state.counters["peak_MiB"] = growth.stopMiB();
}

void decodeHonest(benchmark::State& state, const pf::test::HonestPicture& picture,
                  const pf::DecodeBound& bound) {
    const auto& bytes = honestBytes(picture);
    pf::ImagePtr image;
    for (auto _ : state) {
        image = pf::Image::decode(bytes, bound);
        benchmark::DoNotOptimize(image);
    }
    image.reset();
    countPeak(state, [&] { image = pf::Image::decode(bytes, bound); });
    state.SetLabel(image ? std::to_string(image->widthPixels()) + " x " +
                               std::to_string(image->heightPixels()) + " of " +
                               std::to_string(bytes.size() / 1024) + " KB"
                         : "REFUSED");
}

void plainHonest(benchmark::State& state, const pf::test::HonestPicture& picture) {
    const auto& bytes = honestBytes(picture);
    size_t got = 0;
    for (auto _ : state) {
        got = plainRead(bytes);
        benchmark::DoNotOptimize(got);
    }
    countPeak(state, [&] { got = plainRead(bytes); });
    state.SetLabel(std::to_string(picture.width) + " x " + std::to_string(picture.height));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Picture& p : pictures()) {
        benchmark::RegisterBenchmark(("BM_Thumbnail/" + std::string(p.name)).c_str(),
                                     [&p](benchmark::State& s) { decodeThumbnail(s, p); })
            ->Unit(benchmark::kMillisecond);
    }
    std::vector<bench_support::Comparison> honest;
    for (const auto& p : pf::test::honestPictures()) {
        const std::string name = p.name;
        benchmark::RegisterBenchmark(("BM_HonestThumbnail/" + name).c_str(),
                                     [&p](benchmark::State& s) { decodeHonest(s, p, kThumbnail); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_HonestScreen/" + name).c_str(),
                                     [&p](benchmark::State& s) { decodeHonest(s, p, kScreen); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_PlainWhole/" + name).c_str(),
                                     [&p](benchmark::State& s) { plainHonest(s, p); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        if (p.width * p.height >= 40'000'000) {
            benchmark::RegisterBenchmark(("BM_HonestZoom/" + name).c_str(),
                                         [&p](benchmark::State& s) { decodeHonest(s, p, kZoom); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
        honest.push_back({"BM_HonestThumbnail/" + name + "/iterations:3",
                          "BM_PlainWhole/" + name + "/iterations:3",
                          "thumbnail / plain whole read"});
        honest.push_back({"BM_HonestScreen/" + name + "/iterations:3",
                          "BM_PlainWhole/" + name + "/iterations:3", "screen / plain whole read"});
    }
    std::vector<bench_support::Comparison> all = {
        {"BM_Thumbnail/png_300_ztxt", "BM_Thumbnail/png_plain_1600", "300 compressed texts / none"},
        {"BM_Thumbnail/png_300_itxt", "BM_Thumbnail/png_plain_1600",
         "300 international texts / none"},
        {"BM_Thumbnail/jpeg_100_scans_5600", "BM_Thumbnail/jpeg_baseline_5600",
         "100 empty scans / a baseline photo"},
        {"BM_Thumbnail/jpeg_60_scans_2048", "BM_Thumbnail/jpeg_baseline_2048",
         "60 empty scans / a baseline photo"},
        {"BM_Thumbnail/jpeg_progressive_4000", "BM_Thumbnail/jpeg_baseline_4000",
         "progressive photo / baseline"},
        {"BM_Thumbnail/png_interlaced_4000", "BM_Thumbnail/png_plain_4000",
         "interlaced photo / not interlaced"}};
    all.insert(all.end(), honest.begin(), honest.end());
    return bench_support::RunWithRatios(argc, argv, all);
}
