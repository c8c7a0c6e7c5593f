// Typing into the chat's input box while it holds a long text: a key typed
// at the end of the text and one typed in its middle (the box scrolled to
// the caret), each timed from the key to the drawn screen; and the paste of
// the whole text into the empty box, to its drawn screen. Texts: 1,000,
// 10,000 and 40,000 characters of [a-z0-9] without a break, 5,000 short
// lines, 20,000 Chinese characters. Baseline, in the same run: drawing the
// same screen once, no key typed.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratios.h"
#include "messaging/kit/input/qv_chat_session_input_bar_control.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

namespace {

constexpr double kWidth = 375, kHeight = 667, kScale = 2;

enum Kind { kUnbroken1k, kUnbroken10k, kUnbroken40k, kShortLines, kChinese };
const char* const kKindNames[] = {"unbroken_1k", "unbroken_10k", "unbroken_40k", "short_lines_5000",
                                  "chinese_20k"};

std::string textOf(int kind) {
    std::mt19937 r(static_cast<uint32_t>(kind) + 1);
    const char* chars = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    auto unbroken = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) s += chars[r() % 36];
    };
    switch (kind) {
        case kUnbroken1k:
            unbroken(1'000);
            break;
        case kUnbroken10k:
            unbroken(10'000);
            break;
        case kUnbroken40k:
            unbroken(40'000);
            break;
        case kShortLines:
            for (int i = 0; i < 5'000; ++i) s += "line " + std::to_string(i) + "\n";
            break;
        default: {
            const char* piece = "今天狗狗吃得很好谢谢医生疫苗下周再打吗好的";  // 20 characters
            for (int i = 0; i < 1'000; ++i) s += piece;
        }
    }
    return s;
}

// A chat screen's bottom as the doctor types: the input bar above the
// keyboard, its text view with the focus.
struct Screen {
    Screen() {
        pf::bindMainThread();
        window = std::make_shared<pf::Window>(pf::Rect(0, 0, kWidth, kHeight));
        window->setBackgroundColor(pf::Color::rgb255(235, 235, 240));
        window->makeKeyAndVisible();
        bar = std::make_shared<QVChatSessionInputBarControl>(
            pf::Rect(0, kHeight - pf::Keyboard::kHeight - 50, kWidth, 50), window, 0, 0);
        window->addSubview(bar);
        text().becomeFirstResponder();
    }
    pf::TextView& text() { return *bar->inputTextView(); }
    void fill(int kind) {
        if (kind == filled) return;
        clear();
        text().insertText(textOf(kind));
        pf::finishAnimations();
        filled = kind;
    }
    void clear() {
        text().setText("");
        filled = -1;
    }
    void draw() {
        auto img = pf::renderView(*window, kScale);
        benchmark::DoNotOptimize(img);
    }
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<QVChatSessionInputBarControl> bar;
    int filled = -1;
};

Screen& screen() {
    // Never destroyed: a focused text view that went at the program's exit
    // would post the keyboard's going to a notification centre gone before.
    static Screen* s = new Screen;
    return *s;
}

// Keys at the caret, at the text's end or in its middle (the box scrolled
// to it, as the person put it there), each followed by the drawn screen. The
// keys alternate between a letter and the delete key, so that the text stays
// as long.
void typeAt(benchmark::State& state, bool middle) {
    Screen& s = screen();
    s.fill(static_cast<int>(state.range(0)));
    const std::string& t = s.text().text();
    size_t at = middle ? t.size() / 2 : t.size();
    while (at > 0 && at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
    s.text().setSelectedRange({at, 0});
    s.text().scrollRectToVisible(s.text().caretRect(), false);
    s.draw();
    bool letter = true;
    for (auto _ : state) {
        if (letter)
            s.text().insertText("k");
        else
            s.text().deleteBackward();
        letter = !letter;
        pf::drainMainQueue();
        s.draw();
    }
    if (!letter) s.text().deleteBackward();
    state.SetLabel(kKindNames[state.range(0)]);
}

void BM_KeyAtTheEnd(benchmark::State& state) {
    typeAt(state, false);
}

void BM_KeyInTheMiddle(benchmark::State& state) {
    typeAt(state, true);
}

// The whole text pasted into the empty box, to the drawn screen.
void BM_Paste(benchmark::State& state) {
    Screen& s = screen();
    const std::string text = textOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        s.clear();
        s.draw();
        state.ResumeTiming();
        s.text().insertText(text);
        pf::drainMainQueue();
        s.draw();
    }
    s.clear();
    state.SetLabel(kKindNames[state.range(0)]);
}

// Baseline: the same screen drawn, no key.
void BM_DrawOnly(benchmark::State& state) {
    Screen& s = screen();
    s.fill(static_cast<int>(state.range(0)));
    s.draw();
    for (auto _ : state) s.draw();
    state.SetLabel(kKindNames[state.range(0)]);
}

void kinds(benchmark::internal::Benchmark* b) {
    for (int kind = kUnbroken1k; kind <= kChinese; ++kind) b->Arg(kind);
}

BENCHMARK(BM_DrawOnly)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyAtTheEnd)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KeyInTheMiddle)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paste)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<bench_support::Comparison> comparisons;
    for (int kind = kUnbroken1k; kind <= kChinese; ++kind) {
        std::string arg = std::to_string(kind);
        std::string draw = "BM_DrawOnly/" + arg + "/real_time";
        comparisons.push_back({"BM_KeyAtTheEnd/" + arg + "/real_time", draw,
                               "key at the end and drawn / screen drawn"});
        comparisons.push_back({"BM_KeyInTheMiddle/" + arg + "/real_time", draw,
                               "key in the middle and drawn / screen drawn"});
        comparisons.push_back({"BM_Paste/" + arg + "/iterations:3/real_time", draw,
                               "paste and drawn / screen drawn"});
    }
    bench_support::RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
