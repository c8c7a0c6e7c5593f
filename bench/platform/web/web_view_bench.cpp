// A page of pictures from request to shown: the web view fetches the page
// and its twelve pictures over loopback, decodes them at the screen's size
// and lays the page out. Twelve one-bit PNGs of 7.8 KB that claim 8000 x
// 8000 pixels each, against the baseline of the same page with twelve
// pictures of the screen's own size (each decoded whole), in the same run;
// then pages of twelve pictures a peer or a page might send, each beside the
// same page of ordinary pictures of the same size: 1600 x 1200 photo PNGs
// carrying 300 compressed texts (zTXt, 2.3 MB, 7.9 MB each expanded) or 300
// international ones (iTXt) beside the same PNGs without them, 5600 x 5600
// progressive JPEGs of 100 scans in 66 KB and 2048 x 2048 ones of 60 scans
// (about the most work the budget lets through) beside the screenfuls, and
// 4000 x 3000 interlaced photo PNGs beside the same photos not interlaced.
// The web view is shown in the key window, which is laid out and drawn as
// the live screen draws it (two pixels a point) each time a picture has
// come. `peak_MiB` is the most the heap in use grew while the page loaded,
// `kept_MiB` what its pictures hold once shown (the page's pictures have a
// budget of 24 MiB; what decoding one holds beyond its pixels comes from
// the process's shared working budget), `answer_ms` the longest a task put
// on the main queue every 5 ms waited there while the page loaded (how long
// the screen would not answer, the machine's load included), `busy_ms` the
// most time the main thread spent running during one such wait (the work
// in the task's way; the rest of a wait is time the main thread did not
// run), `cpu_ms` the processor time of the whole process
// while the page loaded (the stand-in server's and this program's samplers'
// included).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "bench/platform/screen/shown_window.h"
#include "bench/support/ratios.h"
#include "bench/support/resident.h"
#include "platform/foundation/dispatch.h"
#include "platform/media/image.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/common/http_server.h"
#include "tests/support/hostile_pictures.h"

namespace {

class Finished : public pf::WebViewDelegate {
  public:
    void webViewDidFinishLoad(pf::WebView&) override { done = true; }
    void webViewDidFailLoad(pf::WebView&, int) override { done = failed = true; }
    bool done = false, failed = false;
};

std::string fileBytes(const char* path) {
    std::ifstream in(std::string(PEMO_BENCH_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PicturePages {
  public:
    PicturePages() {
        pf::bindMainThread();
        pf::Screen::setBounds({0, 0, 375, 667});
        serve("claims", fileBytes("tests/platform/media/fuzz/image/seed_png_one_bit_8000"));
        auto screenful =
            pf::Image::filled({375, 667}, pf::Color::rgb255(237, 86, 129))->encodePNG();
        serve("screenful", std::string(screenful->begin(), screenful->end()));
        using namespace pf::test;
        auto photo = photoPng(1600, 1200, false);
        auto texts = withChunks(
            photo, chunkAfterHeader(pictureSeed(PEMO_BENCH_SOURCE_DIR, "seed_png_ztxt")), 300);
        serve("texts", std::string(texts.begin(), texts.end()));
        auto international = withChunks(
            photo, chunkAfterHeader(pictureSeed(PEMO_BENCH_SOURCE_DIR, "seed_png_itxt")), 300);
        serve("itexts", std::string(international.begin(), international.end()));
        serve("photos", std::string(photo.begin(), photo.end()));
        serve("scans",
              fileBytes("tests/platform/media/fuzz/image/seed_jpeg_progressive_100_scans"));
        serve("budget",
              fileBytes("tests/platform/media/fuzz/image/seed_jpeg_progressive_60_scans"));
        auto interlaced = photoPng(4000, 3000, true), plain = photoPng(4000, 3000, false);
        serve("interlaced", std::string(interlaced.begin(), interlaced.end()));
        serve("plain", std::string(plain.begin(), plain.end()));
        started = http_.start();
    }
    std::string url(const std::string& kind) const {
        return http_.baseUrl() + "/" + kind + ".html";
    }
    bool started = false;

  private:
    void serve(const std::string& kind, std::string picture) {
        std::string html = "<html><body><h2>" + kind + "</h2>";
        for (int i = 0; i < 12; ++i)
            html += "<img src=\"/" + kind + "/" + std::to_string(i) + ".png\">";
        html += "</body></html>";
        auto& s = http_.server();
        s.Get("/" + kind + ".html", [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html");
        });
        s.Get("/" + kind + R"(/\d+\.png)",
              [picture](const httplib::Request&, httplib::Response& res) {
                  res.set_content(picture, "image/png");
              });
    }
    sandbox::HttpServer http_;
};

PicturePages& pages() {
    static PicturePages p;
    return p;
}

int64_t cpuMicros(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// Puts a task on the main queue every 5 ms from a thread of its own (made
// on the main thread) and keeps the longest any waited before it ran, and
// the most time the main thread ran during one such wait.
class MainQueueAnswers {
  public:
    MainQueueAnswers() {
        pthread_getcpuclockid(pthread_self(), &mainClock_);
        ticker_ = std::thread([this] {
            while (!stop_) {
                auto posted = std::chrono::steady_clock::now();
                const int64_t ran = cpuMicros(mainClock_);
                pf::DispatchQueue::main().async([this, posted, ran] {
                    auto waited = std::chrono::steady_clock::now() - posted;
                    longest_ = std::max<int64_t>(
                        longest_,
                        std::chrono::duration_cast<std::chrono::microseconds>(waited).count());
                    busiest_ = std::max<int64_t>(busiest_, cpuMicros(mainClock_) - ran);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // The longest wait and the most the main thread ran in one, in ms.
    std::pair<double, double> stopMs() {
        stop_ = true;
        ticker_.join();
        pf::drainMainQueue();
        return {static_cast<double>(longest_.load()) / 1000.0,
                static_cast<double>(busiest_.load()) / 1000.0};
    }

  private:
    clockid_t mainClock_{};
    std::atomic<int64_t> longest_{0};
    std::atomic<int64_t> busiest_{0};
    std::atomic<bool> stop_{false};
    std::thread ticker_;
};

void showPage(benchmark::State& state, const std::string& kind) {
    if (!pages().started) {
        state.SkipWithError("could not serve the pages");
        return;
    }
    double peak = 0, answer = 0, busy = 0, cpu = 0;
    size_t shown = 0, kept = 0;
    for (auto _ : state) {
        ShownWindow window;
        auto web = std::make_shared<pf::WebView>(pf::Rect(0, 0, 375, 667));
        window.view().addSubview(web);
        auto finished = std::make_shared<Finished>();
        web->setDelegate(finished);
        // Drawn again whenever a picture has come, as the screen draws a change.
        size_t drawnWith = 0;
        pf::setMainLoopObserver([&] {
            if (web->pagePictures().size() == drawnWith) return;
            drawnWith = web->pagePictures().size();
            benchmark::DoNotOptimize(pf::renderView(*window.window, 2));
        });
        const int64_t cpuBefore = cpuMicros(CLOCK_PROCESS_CPUTIME_ID);
        bench_support::PeakHeapGrowth growth;
        MainQueueAnswers answers;
        web->loadRequest(pages().url(kind));
        const bool loaded =
            pf::runMainLoopUntil([&] { return finished->done; }, std::chrono::seconds(30));
        const double grew = growth.stopMiB();
        const auto [waited, ran] = answers.stopMs();
        pf::setMainLoopObserver(nullptr);
        if (!loaded || finished->failed) {
            state.SkipWithError("the page was not shown");
            return;
        }
        cpu = std::max(
            cpu, static_cast<double>(cpuMicros(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / 1000.0);
        peak = std::max(peak, grew);
        answer = std::max(answer, waited);
        busy = std::max(busy, ran);
        shown = 0;
        kept = 0;
        for (const auto& [url, image] : web->pagePictures()) {
            shown += image ? 1 : 0;
            kept += image ? image->pixels().size() * 4 : 0;
        }
    }
    state.counters["peak_MiB"] = peak;
    state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["answer_ms"] = answer;
    state.counters["busy_ms"] = busy;
    state.counters["cpu_ms"] = cpu;
}

// Each page of twelve pictures, by name and by the kind the server makes.
const struct {
    const char* name;
    const char* kind;
} kPages[] = {
    {"BM_PageOfTwelvePicturesClaiming8000Square", "claims"},
    {"BM_PageOfTwelveScreenfulPictures", "screenful"},
    {"BM_PageOfTwelvePhotosCarrying300CompressedTexts", "texts"},
    {"BM_PageOfTwelvePhotosCarrying300InternationalTexts", "itexts"},
    {"BM_PageOfTwelvePhotos1600", "photos"},
    {"BM_PageOfTwelveProgressiveJpegsOf100Scans", "scans"},
    {"BM_PageOfTwelveProgressiveJpegsOf60Scans", "budget"},
    {"BM_PageOfTwelveInterlacedPhotos4000", "interlaced"},
    {"BM_PageOfTwelvePhotos4000", "plain"},
};

}  // namespace

int main(int argc, char** argv) {
    for (const auto& page : kPages) {
        benchmark::RegisterBenchmark(page.name, showPage, std::string(page.kind))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return bench_support::RunWithRatios(
        argc, argv,
        {{"BM_PageOfTwelvePicturesClaiming8000Square/real_time",
          "BM_PageOfTwelveScreenfulPictures/real_time",
          "twelve 8000-pixel claims / twelve screenfuls"},
         {"BM_PageOfTwelvePhotosCarrying300CompressedTexts/real_time",
          "BM_PageOfTwelvePhotos1600/real_time", "photos with 300 texts / without"},
         {"BM_PageOfTwelvePhotosCarrying300InternationalTexts/real_time",
          "BM_PageOfTwelvePhotos1600/real_time", "photos with 300 international texts / without"},
         {"BM_PageOfTwelveProgressiveJpegsOf100Scans/real_time",
          "BM_PageOfTwelveScreenfulPictures/real_time", "100-scan JPEGs / twelve screenfuls"},
         {"BM_PageOfTwelveProgressiveJpegsOf60Scans/real_time",
          "BM_PageOfTwelveScreenfulPictures/real_time", "60-scan JPEGs / twelve screenfuls"},
         {"BM_PageOfTwelveInterlacedPhotos4000/real_time", "BM_PageOfTwelvePhotos4000/real_time",
          "interlaced photos / not interlaced"}});
}
