// A tap on the browser screen, as far as the program sees it: the input
// posted over loopback, the tap run on the main loop, the change found and
// the new picture drawn, encoded and fetched. Against the baseline of
// drawing and encoding the same picture alone: run before and after it in
// the same process, so that neither side always meets the memory as the
// first to run left it, and in turn with it in each iteration of one run,
// so that both meet the same load of the machine.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/platform/screen/shown_window.h"
#include "bench/support/ratios.h"
#include "platform/foundation/dispatch.h"
#include "platform/screen/screen_server.h"
#include "platform/ui/control.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace {

// A screen like the owners list: a bar with a button, twelve rows of a
// picture and a name. The button swaps the bar's colour, so every tap
// changes the picture.
struct Screen : ShownWindow {
    Screen() {
        auto& view = this->view();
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
    std::shared_ptr<pf::View> bar;
    bool flip = false;
};

Screen& screen() {
    static Screen s;
    return s;
}

void DrawAndEncode() {
    auto png = pf::renderView(*screen().window, 2)->encodePNG(/*fast=*/true);
    benchmark::DoNotOptimize(png);
}

void RenderAndEncode(benchmark::State& state) {
    screen();
    // The process's first frames load fonts and fault in the kept buffers;
    // whichever benchmark runs first would pay for that alone.
    for (int i = 0; i < 5; ++i) DrawAndEncode();
    for (auto _ : state) DrawAndEncode();
}
void BM_RenderAndEncodeBefore(benchmark::State& state) {
    RenderAndEncode(state);
}
void BM_RenderAndEncodeAfter(benchmark::State& state) {
    RenderAndEncode(state);
}
BENCHMARK(BM_RenderAndEncodeBefore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page's side: one thread that stays, as a browser's does, posts the tap
// and fetches the picture when asked, and wakes the main loop when the
// picture has come (a loop left to find out by itself would poll).
class Page {
  public:
    explicit Page(const pf::ScreenServer& server)
        : token_(server.token()),
          headers_{{"Origin", "http://127.0.0.1:" + std::to_string(server.port())}},
          client_("127.0.0.1", server.port()),
          thread_([this] { run(); }) {
        client_.set_tcp_nodelay(true);  // as a browser does
    }
    ~Page() {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void tapAndFetch() {
        {
            std::lock_guard lock(mu_);
            asked_ = true;
            done_ = false;
        }
        cv_.notify_all();
    }
    bool done() {
        std::lock_guard lock(mu_);
        return done_;
    }
    bool gotPicture() {
        std::lock_guard lock(mu_);
        return picture_;
    }

  private:
    void run() {
        for (;;) {
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return asked_ || quit_; });
                if (quit_) return;
                asked_ = false;
            }
            client_.Post("/input?token=" + token_, headers_, R"({"type":"tap","x":330,"y":42})",
                         "application/json");
            auto reply = client_.Get("/frame.png?token=" + token_, headers_);
            {
                std::lock_guard lock(mu_);
                picture_ = reply && reply->status == 200 && !reply->body.empty();
                done_ = true;
            }
            pf::DispatchQueue::main().async([] {});
        }
    }

    const std::string token_;
    const httplib::Headers headers_;
    httplib::Client client_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool asked_ = false;
    bool done_ = true;  // nothing asked yet
    bool picture_ = false;
    bool quit_ = false;
    std::thread thread_;  // last: starts once the rest is there
};

// The screen served and a page that taps it.
class Served {
  public:
    Served() {
        screen();
        if (!server_.start(0)) return;
        server_.checkForChange();
        page_ = std::make_unique<Page>(server_);
    }
    ~Served() {
        if (page_) {
            // The page's last fetch needs the main loop to be drawn before it can end.
            pf::runMainLoopUntil([&] { return page_->done(); }, std::chrono::minutes(1));
            page_.reset();
        }
        server_.stop();
    }
    bool serving() const { return page_ != nullptr; }

    // One tap on the page until its new picture has come; false when none
    // came, or when it took more than one drawing.
    bool tap() {
        uint64_t before = server_.version();
        uint64_t drawn = server_.renderCount();
        page_->tapAndFetch();
        bool came = pf::runMainLoopUntil([&] { return page_->done(); });
        return came && page_->gotPicture() && server_.version() != before &&
               server_.renderCount() == drawn + 1;
    }

  private:
    pf::ScreenServer server_;
    std::unique_ptr<Page> page_;
};

void BM_TapToNewPicture(benchmark::State& state) {
    Served served;
    if (!served.serving()) {
        state.SkipWithError("cannot bind");
        return;
    }
    for (auto _ : state) {
        if (!served.tap()) {
            state.SkipWithError("the tap did not bring one new picture");
            break;
        }
    }
}
BENCHMARK(BM_TapToNewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderAndEncodeAfter)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tap and draw+encode in turn in each iteration, where the machine's drift
// between separate benchmarks cannot come between them.
void BM_TapBesideDrawAndEncode(benchmark::State& state) {
    Served served;
    if (!served.serving()) {
        state.SkipWithError("cannot bind");
        return;
    }
    auto m = bench_support::TimeInTurn(
        state, [&] { return served.tap(); },
        [] {
            DrawAndEncode();
            return true;
        },
        "the tap did not bring one new picture");
    state.counters["tap_ms"] = m.a;
    state.counters["draw_encode_ms"] = m.b;
    state.counters["tap/draw_encode"] = m.ratio;
}
BENCHMARK(BM_TapBesideDrawAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithRatios(
        argc, argv,
        {{"BM_TapToNewPicture/real_time", "BM_RenderAndEncodeBefore/real_time",
          "tap to picture / draw+encode run before it (goal <= 1.2)"},
         {"BM_TapToNewPicture/real_time", "BM_RenderAndEncodeAfter/real_time",
          "tap to picture / draw+encode run after it (goal <= 1.2)"}});
}
