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
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/ratios.h"
#include "platform/media/image.h"
#include "tests/support/hostile_pictures.h"

namespace {

constexpr pf::DecodeBound kThumbnail{360, 360, false, 360 * 360 * 4};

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

}  // namespace

int main(int argc, char** argv) {
    for (const Picture& p : pictures()) {
        benchmark::RegisterBenchmark(("BM_Thumbnail/" + std::string(p.name)).c_str(),
                                     [&p](benchmark::State& s) { decodeThumbnail(s, p); })
            ->Unit(benchmark::kMillisecond);
    }
    return bench_support::RunWithRatios(
        argc, argv,
        {{"BM_Thumbnail/png_300_ztxt", "BM_Thumbnail/png_plain_1600",
          "300 compressed texts / none"},
         {"BM_Thumbnail/png_300_itxt", "BM_Thumbnail/png_plain_1600",
          "300 international texts / none"},
         {"BM_Thumbnail/jpeg_100_scans_5600", "BM_Thumbnail/jpeg_baseline_5600",
          "100 empty scans / a baseline photo"},
         {"BM_Thumbnail/jpeg_60_scans_2048", "BM_Thumbnail/jpeg_baseline_2048",
          "60 empty scans / a baseline photo"},
         {"BM_Thumbnail/jpeg_progressive_4000", "BM_Thumbnail/jpeg_baseline_4000",
          "progressive photo / baseline"},
         {"BM_Thumbnail/png_interlaced_4000", "BM_Thumbnail/png_plain_4000",
          "interlaced photo / not interlaced"}});
}
