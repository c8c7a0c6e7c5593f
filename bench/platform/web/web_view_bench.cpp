// A page of pictures from request to shown: the web view fetches the page
// and its twelve pictures over loopback, decodes them at the screen's size
// and lays the page out. Twelve one-bit PNGs of 7.8 KB that claim 8000 x
// 8000 pixels each, against the baseline of the same page with twelve
// pictures of the screen's own size (each decoded whole), in the same run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/support/ratios.h"
#include "platform/foundation/dispatch.h"
#include "platform/media/image.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "sandbox/common/http_server.h"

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

void showPage(benchmark::State& state, const std::string& kind) {
    if (!pages().started) {
        state.SkipWithError("could not serve the pages");
        return;
    }
    for (auto _ : state) {
        auto web = std::make_shared<pf::WebView>(pf::Rect(0, 0, 375, 667));
        auto finished = std::make_shared<Finished>();
        web->setDelegate(finished);
        web->loadRequest(pages().url(kind));
        if (!pf::runMainLoopUntil([&] { return finished->done; }, std::chrono::seconds(30)) ||
            finished->failed) {
            state.SkipWithError("the page was not shown");
            return;
        }
    }
}

void BM_PageOfTwelvePicturesClaiming8000Square(benchmark::State& state) {
    showPage(state, "claims");
}
BENCHMARK(BM_PageOfTwelvePicturesClaiming8000Square)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageOfTwelveScreenfulPictures(benchmark::State& state) {
    showPage(state, "screenful");
}
BENCHMARK(BM_PageOfTwelveScreenfulPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithRatios(argc, argv,
                                        {{"BM_PageOfTwelvePicturesClaiming8000Square/real_time",
                                          "BM_PageOfTwelveScreenfulPictures/real_time",
                                          "twelve 8000-pixel claims / twelve screenfuls"}});
}
