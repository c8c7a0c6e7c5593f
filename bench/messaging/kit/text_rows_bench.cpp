// A text row of the chat screen with texts of 1,000 to 1,000,000
// characters of four kinds (Chinese, words, one run without a break
// opportunity, lines of ten characters): its first layout (the row's size,
// the cell given the message, the first picture of the screen with the row
// on it, and for a long text, laid out on a worker meanwhile, the screen
// taking the whole text once it is ready), with the longest time the main
// thread was held in one go during it (main_held_ms: what an answer of the
// screen waits for at most; main_held_cpu_ms: the main thread's own
// processor time in that stretch, which load elsewhere does not stretch);
// the text's whole layout on one thread (what the
// worker spends); and a later screen update while the row is on screen
// (scrolled by a few points, drawn). Baselines measured in the same run:
// the first layout of one screen of ordinary Chinese in a label, and the
// update of a screen with a one-line row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "bench/support/ratios.h"
#include "messaging/kit/cells/qv_cell_metrics.h"
#include "messaging/kit/cells/qv_text_message_cell.h"
#include "messaging/kit/entry/qvim.h"
#include "messaging/lib/content/qv_chat_messages.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"

namespace {

constexpr double kWidth = 375, kHeight = 667, kScale = 2;

enum Kind { kChinese, kWords, kRun, kLines };
const char* const kKindNames[] = {"chinese", "words", "unbroken", "short_lines"};

// `n` characters of the kind; `seed` makes each text new to every cache.
std::string textOf(int kind, size_t n, uint64_t seed) {
    std::string piece;
    switch (kind) {
        case kChinese:
            piece = "今天狗狗吃得很好，谢谢医生。疫苗下周再打吗？";
            break;
        case kWords:
            piece = "deworming every three months keeps the puppy healthy ";
            break;
        case kRun:
            piece = "a";
            break;
        default:
            piece = "line 0001\n";
    }
    std::string seedText = std::to_string(seed) + " ";
    std::string out = seedText;
    size_t chars = seedText.size();
    size_t pieceChars = 0;
    for (size_t i = 0; i < piece.size(); ++i) pieceChars += (piece[i] & 0xC0) != 0x80;
    while (chars + pieceChars <= n) {
        out += piece;
        chars += pieceChars;
    }
    while (chars < n) {
        out += 'a';
        ++chars;
    }
    return out;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The calling thread's processor time, which other programs' load on the
// machine does not stretch.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The longest the main thread was held in one go: in real time and in its
// own processor time.
struct Held {
    double wall = 0, cpu = 0;
    template <class F>
    void time(F f) {
        auto t0 = Clock::now();
        double c0 = threadSeconds();
        f();
        wall = std::max(wall, secondsSince(t0));
        cpu = std::max(cpu, threadSeconds() - c0);
    }
};

// A screen holding one row, placed at `offset` points from the screen's top.
struct RowScreen {
    RowScreen() {
        pf::bindMainThread();
        root = std::make_shared<pf::View>(pf::Rect(0, 0, kWidth, kHeight));
        root->setBackgroundColor(pf::Color::rgb255(230, 230, 230));
        root->setClipsToBounds(true);
    }
    // As the chat screen sizes a text row: by its whole text, or by its
    // first lines while a long text is laid out elsewhere.
    double rowHeight(const std::string& text) {
        pf::Size P = QVIM::sharedQVIM().globalMessagePortraitSize();
        double width = kWidth - 2 * (P.width + 20) - 40;
        auto whole = QVMeasureWholeText(text, 16, width, [this] { waiting = false; });
        waiting = !whole;
        double h =
            whole ? whole->height : QVMeasureText(text, 16, {width, kQVFirstLinesHeight}).height;
        return std::max(QVCeil(h) + 15, 35.0) + 20;
    }
    void show(const std::string& text) {
        if (cell) cell->removeFromSuperview();
        auto message = std::make_shared<QVMessageModel>();
        message->messageId = 1;
        message->messageDirection = 2;
        message->senderUserId = "owner";
        message->content = QVTextMessage::messageWithContent(text);
        shown = text;
        height = rowHeight(text);
        cell = std::make_shared<QVTextMessageCell>(pf::Rect(0, 0, kWidth, height));
        cell->setDataModel(message);
        root->addSubview(cell);
        offset = 0;
    }
    // Pumps the main queue until the row holds the whole text, and sizes
    // it by that.
    void takeWholeText(Held& held) {
        while (waiting) {
            int ran = 0;
            held.time([&] { ran = pf::drainMainQueue(); });
            if (!ran) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        held.time([&] {
            double h = rowHeight(shown);
            if (h != height) {
                height = h;
                cell->setFrame(pf::Rect(0, offset, kWidth, height));
            }
        });
    }
    // The row moves by a few points, as a drag scrolls it, within its
    // height; then the screen is drawn.
    void update() {
        offset -= 7;
        if (offset < -(height - kHeight / 2)) offset = 0;
        cell->setFrame(pf::Rect(0, offset, kWidth, height));
        draw();
    }
    void draw() {
        auto img = pf::renderView(*root, kScale);
        benchmark::DoNotOptimize(img);
    }
    std::shared_ptr<pf::View> root;
    std::shared_ptr<QVTextMessageCell> cell;
    std::string shown;
    double height = 0, offset = 0;
    bool waiting = false;
};

RowScreen& screen() {
    static RowScreen s;
    return s;
}

uint64_t nextSeed() {
    static uint64_t seed = 0;
    return ++seed;
}

void BM_FirstLayout(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    size_t n = static_cast<size_t>(state.range(1));
    Held held;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = textOf(kind, n, nextSeed());
        state.ResumeTiming();
        held.time([&] {
            screen().show(text);
            screen().draw();
        });
        if (screen().waiting) {
            screen().takeWholeText(held);
            held.time([&] { screen().draw(); });
        }
    }
    state.counters["main_held_ms"] = held.wall * 1000;
    state.counters["main_held_cpu_ms"] = held.cpu * 1000;
    state.SetLabel(kKindNames[kind]);
}

// The whole text laid out on one thread, as the worker lays it out.
void BM_WholeLayout(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    size_t n = static_cast<size_t>(state.range(1));
    pf::Size P = QVIM::sharedQVIM().globalMessagePortraitSize();
    double width = kWidth - 2 * (P.width + 20) - 40;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = textOf(kind, n, nextSeed());
        state.ResumeTiming();
        benchmark::DoNotOptimize(QVMeasureText(text, 16, {width, kQVUnlimitedHeight}));
    }
    state.SetLabel(kKindNames[kind]);
}

void BM_Update(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    size_t n = static_cast<size_t>(state.range(1));
    screen().show(textOf(kind, n, nextSeed()));
    Held held;
    screen().takeWholeText(held);
    screen().draw();
    for (auto _ : state) screen().update();
    state.SetLabel(kKindNames[kind]);
}

// Baseline: one screen of ordinary Chinese laid out and drawn afresh in a
// label, as a screen that opens does.
void BM_BaselineScreenOfText(benchmark::State& state) {
    auto root = std::make_shared<pf::View>(pf::Rect(0, 0, kWidth, kHeight));
    root->setBackgroundColor(pf::Color::white());
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = textOf(kChinese, 700, nextSeed());
        state.ResumeTiming();
        auto label = std::make_shared<pf::Label>(pf::Rect(10, 10, kWidth - 20, kHeight - 20));
        label->setNumberOfLines(0);
        label->setLineBreakMode(pf::LineBreakMode::WordWrap);
        label->setFont(pf::Font::system(16));
        label->setText(text);
        root->addSubview(label);
        benchmark::DoNotOptimize(pf::renderView(*root, kScale));
        label->removeFromSuperview();
    }
}

// Baseline: an update of the screen with a one-line row on it.
void BM_BaselineUpdateOneLine(benchmark::State& state) {
    screen().show("今天狗狗吃得很好");
    screen().draw();
    for (auto _ : state) screen().draw();
}

void kinds(benchmark::internal::Benchmark* b) {
    for (int kind : {kChinese, kWords, kRun, kLines}) {
        for (int64_t n : {1'000, 10'000, 100'000, 1'000'000}) b->Args({kind, n});
    }
}

BENCHMARK(BM_BaselineScreenOfText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineUpdateOneLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstLayout)
    ->Apply(kinds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_WholeLayout)
    ->Apply(kinds)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_Update)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<bench_support::Comparison> comparisons;
    for (int kind = 0; kind < 4; ++kind) {
        for (int64_t n : {1'000, 10'000, 100'000, 1'000'000}) {
            std::string args = std::to_string(kind) + "/" + std::to_string(n);
            comparisons.push_back({"BM_FirstLayout/" + args + "/iterations:2/real_time",
                                   "BM_BaselineScreenOfText/real_time",
                                   "first layout / one screen of text laid out"});
            comparisons.push_back({"BM_WholeLayout/" + args + "/iterations:2/real_time",
                                   "BM_BaselineScreenOfText/real_time",
                                   "whole layout / one screen of text laid out"});
            comparisons.push_back({"BM_Update/" + args + "/real_time",
                                   "BM_BaselineUpdateOneLine/real_time",
                                   "update / update with a one-line row"});
        }
    }
    bench_support::RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
