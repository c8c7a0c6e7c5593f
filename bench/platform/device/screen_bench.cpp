// A tap on the browser screen, as far as the program sees it: the input
// posted over loopback, the tap run on the main loop, the change found and
// the new picture drawn, encoded and fetched. Against the baseline of
// drawing and encoding the same picture alone, measured before and after it
// in the same process, so that neither side always meets the memory as the
// first to run left it.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <future>
#include <memory>
#include <string>

#include "bench/support/ratios.h"
#include "platform/device/screen_server.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace {

// A screen like the owners list: a bar with a button, twelve rows of a
// picture and a name. The button swaps the bar's colour, so every tap
// changes the picture.
struct Screen {
    Screen() {
        pf::bindMainThread();
        window = std::make_shared<pf::Window>(pf::Screen::bounds());
        root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto& view = *root->view();
        view.setBackgroundColor(pf::Color::white());
        bar = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 64));
        bar->setBackgroundColor(pf::Color::rgb255(0, 180, 255));
        view.addSubview(bar);
        auto button = std::make_shared<pf::Button>(pf::Rect(300, 20, 60, 44));
        button->setTitle("刷新");
        button->addTarget(pf::kTouchUpInside, [this](pf::Control&) {
            flip = !flip;
            bar->setBackgroundColor(flip ? pf::Color::rgb255(255, 120, 0)
                                         : pf::Color::rgb255(0, 180, 255));
        });
        view.addSubview(button);
        const char* names[] = {"张伟", "王芳", "刘洋", "陈静", "赵磊", "李娜"};
        for (int i = 0; i < 12; ++i) {
            auto dot = std::make_shared<pf::View>(pf::Rect(15, 69 + 48.0 * i, 40, 40));
            dot->setBackgroundColor(pf::Color::rgb255(230, 160, 90));
            dot->layer().cornerRadius = 20;
            view.addSubview(dot);
            auto name = std::make_shared<pf::Label>(pf::Rect(70, 74 + 48.0 * i, 280, 30));
            name->setText(names[i % 6]);
            view.addSubview(name);
        }
    }
    std::shared_ptr<pf::Window> window;
    pf::ViewControllerPtr root;
    std::shared_ptr<pf::View> bar;
    bool flip = false;
};

Screen& screen() {
    static Screen s;
    return s;
}

void RenderAndEncode(benchmark::State& state) {
    auto& s = screen();
    for (auto _ : state) {
        auto png = pf::renderView(*s.window, 2)->encodePNG(/*fast=*/true);
        benchmark::DoNotOptimize(png);
    }
}
void BM_RenderAndEncodeBefore(benchmark::State& state) {
    RenderAndEncode(state);
}
void BM_RenderAndEncodeAfter(benchmark::State& state) {
    RenderAndEncode(state);
}
BENCHMARK(BM_RenderAndEncodeBefore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TapToNewPicture(benchmark::State& state) {
    screen();
    pf::ScreenServer server;
    if (!server.start(0)) {
        state.SkipWithError("cannot bind");
        return;
    }
    server.checkForChange();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    httplib::Client client("127.0.0.1", server.port());
    client.set_tcp_nodelay(true);  // as a browser does
    httplib::Headers headers{{"Origin", origin}};
    for (auto _ : state) {
        uint64_t before = server.version();
        auto picture = std::async(std::launch::async, [&] {
            client.Post("/input?token=" + server.token(), headers,
                        R"({"type":"tap","x":330,"y":42})", "application/json");
            return client.Get("/frame.png?token=" + server.token(), headers);
        });
        pf::runMainLoopUntil(
            [&] { return picture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        auto reply = picture.get();
        if (!reply || reply->status != 200 || server.version() == before) {
            state.SkipWithError("the tap did not bring a new picture");
            break;
        }
    }
    server.stop();
}
BENCHMARK(BM_TapToNewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAndEncodeAfter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithRatios(
        argc, argv,
        {{"BM_TapToNewPicture/real_time", "BM_RenderAndEncodeBefore/real_time",
          "tap to picture / draw+encode run before it (goal <= 1.2)"},
         {"BM_TapToNewPicture/real_time", "BM_RenderAndEncodeAfter/real_time",
          "tap to picture / draw+encode run after it (goal <= 1.2)"}});
}
