// The picture picker over a large photo library, opened and scrolled as a
// person does, the main loop run by hand: the time of each pass of the main
// loop (its queued work and the layout after it) is how long the screen was
// held. The benchmark's time is the longest pass of an iteration (manual
// time); each iteration opens the picker with nothing kept (memory and the
// cache folder emptied), scrolls ten screens down a pass each, and runs
// until every cell on screen shows its thumbnail.
//   libraries: 2,000 photos of 12 megapixels (4000 x 3000 photo JPEGs,
//              some 2 MB each, linked to a few files) / 20 photos of 48
//              megapixels (8000 x 6000);
//   Background: the photo library as the program has it (thumbnails made
//              on the global queues at the cell's size);
//   OnMainThread (the baseline): the same picker whose photos decode their
//              thumbnails on the main thread as each cell asks, at the
//              1,024-pixel bound, as the picker did before.
// Counters: open_ms (the pass that presents the picker), shown_ms (from the
// start until every cell on screen shows its thumbnail), passes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ratios.h"
#include "platform/device/photo_library.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/dump.h"
#include "platform/ui/image_view.h"
#include "platform/ui/widgets/image_picker_controller.h"
#include "platform/ui/window.h"
#include "tests/support/hostile_pictures.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Library {
    const char* name;
    int count, width, height;
};
const Library kLibraries[] = {{"2000x12MP", 2000, 4000, 3000}, {"20x48MP", 20, 8000, 6000}};

// The scratch home and the libraries, made once for the program.
const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pemo-picker-XXXXXX");
        std::filesystem::path made = mkdtemp(pattern.data());
        setenv("PEMO_HOME", (made / "home").c_str(), 1);
        pf::resetPaths();
        return made;
    }();
    return folder;
}

std::filesystem::path library(const Library& l) {
    auto root = scratch() / l.name;
    if (std::filesystem::exists(root)) return root;
    auto roll = root / "Camera Roll";
    std::filesystem::create_directories(roll);
    // A few different photos, each linked many times.
    const int distinct = std::min(l.count, 4);
    std::vector<std::filesystem::path> photos;
    for (int n = 0; n < distinct; ++n) {
        auto bytes = pf::test::rowsJpeg(
            l.width, l.height, 85, false, pf::test::JpegScript::Baseline, [&](int y, uint8_t* row) {
                pf::test::smoothPhotoRow(l.width, l.height, y, row);
                for (int x = 0; x < l.width; ++x)
                    row[x * 3] = static_cast<uint8_t>(row[x * 3] + 60 * n);
            });
        auto file = scratch() / (std::string(l.name) + "-" + std::to_string(n) + ".jpg");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        photos.push_back(file);
    }
    for (int n = 0; n < l.count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", n + 1);
        std::filesystem::create_hard_link(photos[static_cast<size_t>(n % distinct)], roll / name);
    }
    return root;
}

// A photo whose thumbnail is decoded on the main thread as the cell asks for
// it, at the bound the picker used before.
class DecodedOnAsking : public pf::LibraryPhoto {
  public:
    explicit DecodedOnAsking(std::string path) : path_(std::move(path)) {}
    std::string path() const override { return path_; }
    pf::ImagePtr thumbnailAtHand(int pixels) const override {
        auto image = pf::Image::fromFile(path_, {1024, 1024, false, 1024 * 1024 * 4});
        if (!image) return nullptr;
        double w = image->widthPixels(), h = image->heightPixels();
        double side = std::min(w, h);
        auto square = image->cropped({(w - side) / 2, (h - side) / 2, side, side});
        return square ? square->scaledToSize({double(pixels), double(pixels)}) : nullptr;
    }
    pf::PhotoRequest requestThumbnail(int, std::function<void(pf::ImagePtr)>) const override {
        return nullptr;
    }
    pf::PhotoRequest requestPicture(std::function<void(const pf::PictureIntake&)>) const override {
        return nullptr;
    }

  private:
    std::string path_;
};

struct Passes {
    double longest = 0, open = 0, shown = 0;
    int count = 0;
};

// Every cell on screen shows a picture.
bool allShown(pf::View& window) {
    auto grids =
        pf::findViews(window, [](pf::View& v) { return dynamic_cast<pf::CollectionView*>(&v); });
    if (grids.size() != 1) return false;
    auto cells = static_cast<pf::CollectionView*>(grids[0])->visibleCells();
    if (cells.empty()) return false;
    for (const auto& cell : cells) {
        auto* image = dynamic_cast<pf::ImageView*>(cell->contentView().subviews().at(0).get());
        if (!image || !image->image()) return false;
    }
    return true;
}

Passes openAndScroll(pf::Window& window, pf::ViewController& root) {
    Passes p;
    const auto start = Clock::now();
    auto pass = [&](auto&& work) {
        auto t0 = Clock::now();
        work();
        pf::drainMainQueue();
        window.layoutIfNeeded();
        double ms = Ms(Clock::now() - t0).count();
        p.longest = std::max(p.longest, ms);
        ++p.count;
        return ms;
    };
    auto picker = std::make_shared<pf::ImagePickerController>();
    picker->setSourceType(pf::ImagePickerSourceType::SavedPhotosAlbum);
    p.open = pass([&] { root.presentViewController(picker, false); });
    // Idle passes wait for work as the main loop does, a frame at most.
    auto idle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    while (picker->isListingLibrary()) pass(idle);
    auto grids =
        pf::findViews(window, [](pf::View& v) { return dynamic_cast<pf::CollectionView*>(&v); });
    auto* grid = static_cast<pf::CollectionView*>(grids.at(0));
    for (int step = 1; step <= 10; ++step) {
        pass([&] {
            double y = std::min(grid->maximumContentOffset().y, step * grid->bounds().height());
            grid->setContentOffset({0, y});
        });
    }
    while (!allShown(window)) pass(idle);
    p.shown = Ms(Clock::now() - start).count();
    pass([&] { picker->dismissViewController(false); });
    return p;
}

void run(benchmark::State& state, bool onMainThread) {
    const Library& l = kLibraries[state.range(0)];
    auto root = library(l);
    pf::bindMainThread();
    pf::PhotoLibrary::setRootFolder(root);
    if (onMainThread) {
        pf::ImagePickerController::setLibrarySource([] {
            std::vector<pf::LibraryPhotoPtr> out;
            for (const auto& asset : pf::PhotoLibrary::allPhotos())
                out.push_back(std::make_shared<DecodedOnAsking>(asset->path()));
            return out;
        });
    }
    auto window = std::make_shared<pf::Window>(pf::Screen::bounds());
    auto controller = std::make_shared<pf::ViewController>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    std::vector<double> opens, shown;
    int passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pf::PhotoLibrary::forgetPicturesInMemory();
        std::filesystem::remove_all(pf::cachesDirectory() / "PhotoThumbnails");
        state.ResumeTiming();
        Passes p = openAndScroll(*window, *controller);
        state.SetIterationTime(p.longest / 1e3);
        opens.push_back(p.open);
        shown.push_back(p.shown);
        passes = p.count;
        // Work still under way ends before the next iteration.
        while (pf::globalTasksInProgress() > 0 || pf::drainMainQueue() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["open_ms"] = bench_support::Median(opens);
    state.counters["shown_ms"] = bench_support::Median(shown);
    state.counters["passes"] = passes;
    state.SetLabel(l.name);
    window.reset();
}

void BM_PickerLongestPassBackground(benchmark::State& state) {
    run(state, false);
}
void BM_PickerLongestPassOnMainThread(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_PickerLongestPassBackground)
    ->DenseRange(0, 1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Registered last: it leaves the picker's source of photos replaced.
BENCHMARK(BM_PickerLongestPassOnMainThread)
    ->DenseRange(0, 1)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithRatios(
        argc, argv,
        {{"BM_PickerLongestPassBackground/0/iterations:3/manual_time",
          "BM_PickerLongestPassOnMainThread/0/iterations:2/manual_time",
          "longest hold of the main thread, 2,000 photos of 12 MP (goal: under 100 ms)"},
         {"BM_PickerLongestPassBackground/1/iterations:3/manual_time",
          "BM_PickerLongestPassOnMainThread/1/iterations:2/manual_time",
          "longest hold of the main thread, 20 photos of 48 MP (goal: under 100 ms)"}});
}
