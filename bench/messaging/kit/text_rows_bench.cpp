// A text row of the chat screen with texts of 1,000 to 1,000,000
// characters of four kinds (Chinese, words, one run without a break
// opportunity, lines of ten characters): its first layout (the row's size,
// the cell given the message, the first picture of the screen with the row
// on it) and a later screen update while the row is on screen (scrolled by
// a few points, drawn). Baselines measured in the same run: the first layout
// of one screen of ordinary Chinese in a label, and the update of a screen
// with a one-line row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

// A screen holding one row, placed at `offset` points from the screen's top.
struct RowScreen {
    RowScreen() {
        pf::bindMainThread();
        root = std::make_shared<pf::View>(pf::Rect(0, 0, kWidth, kHeight));
        root->setBackgroundColor(pf::Color::rgb255(230, 230, 230));
        root->setClipsToBounds(true);
    }
    double rowHeight(const std::string& text) {
        // As the chat screen sizes a text row.
        pf::Size P = QVIM::sharedQVIM().globalMessagePortraitSize();
        double width = kWidth - 2 * (P.width + 20) - 40;
        double h = QVMeasureText(text, 16, {width, kQVUnlimitedHeight}).height;
        return std::max(QVCeil(h) + 15, 35.0) + 20;
    }
    void show(const std::string& text) {
        if (cell) cell->removeFromSuperview();
        auto message = std::make_shared<QVMessageModel>();
        message->messageId = 1;
        message->messageDirection = 2;
        message->senderUserId = "owner";
        message->content = QVTextMessage::messageWithContent(text);
        height = rowHeight(text);
        cell = std::make_shared<QVTextMessageCell>(pf::Rect(0, 0, kWidth, height));
        cell->setDataModel(message);
        root->addSubview(cell);
        offset = 0;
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
    double height = 0, offset = 0;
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
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = textOf(kind, n, nextSeed());
        state.ResumeTiming();
        screen().show(text);
        screen().draw();
    }
    state.SetLabel(kKindNames[kind]);
}

void BM_Update(benchmark::State& state) {
    int kind = static_cast<int>(state.range(0));
    size_t n = static_cast<size_t>(state.range(1));
    screen().show(textOf(kind, n, nextSeed()));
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
            comparisons.push_back({"BM_Update/" + args + "/real_time",
                                   "BM_BaselineUpdateOneLine/real_time",
                                   "update / update with a one-line row"});
        }
    }
    bench_support::RatioReporter reporter(std::move(comparisons));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
