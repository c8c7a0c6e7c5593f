// Typing through the live screen's page, as far as the person sees it: keys
// pressed in Debian's chromium at an even rhythm, each timed by the page
// from its press to the first picture that shows it (posted, typed on the
// main loop, the change found, the picture drawn, encoded, fetched and
// shown). Figures: the median and 95th percentile at 10 keys a second, and
// the last key of a burst of 30 at 25 keys a second; then the same 10 keys
// a second in a chat that also holds a message of 20,000 characters, with
// the page's view tree open (a tree of some 60 KB) and folded: the slowest
// key is the figure there. Baseline, in the same run: drawing and encoding
// each screen's picture once, the least any key can take. Needs node, playwright-core
// (scripts/setup puts it under tests/app/pemo) and /usr/bin/chromium; skipped without them.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/platform/screen/shown_window.h"
#include "bench/support/ratios.h"
#include "platform/foundation/dispatch.h"
#include "platform/screen/screen_server.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

extern char** environ;

namespace {

// A chat as the doctor types in it: a bar, twelve messages and the input
// bar's text view with the focus, the keyboard up.
struct Screen : ShownWindow {
    Screen() {
        auto& view = this->view();
        view.setBackgroundColor(pf::Color::rgb255(235, 235, 240));
        auto bar = std::make_shared<pf::View>(pf::Rect(0, 0, 375, 64));
        bar->setBackgroundColor(pf::Color::rgb255(0, 180, 255));
        view.addSubview(bar);
        const char* said[] = {"小白今天吃饭了吗？", "吃了一点，精神还可以。", "明天上午来复查吧。",
                              "好的，九点可以吗？"};
        for (int i = 0; i < 12; ++i) {
            auto bubble =
                std::make_shared<pf::Label>(pf::Rect(i % 2 ? 120 : 15, 70 + 30.0 * i, 240, 26));
            bubble->setBackgroundColor(i % 2 ? pf::Color::rgb255(160, 230, 100)
                                             : pf::Color::white());
            bubble->setText(said[i % 4]);
            view.addSubview(bubble);
        }
        // The long message, its end in sight, over the short ones while shown.
        std::string text;
        for (int i = 0; text.size() < 20000 * 3; ++i) text += said[i % 4];
        longMessage = std::make_shared<pf::ScrollView>(pf::Rect(0, 64, 375, 667 - 64 - 216 - 44));
        longMessage->setBackgroundColor(pf::Color::rgb255(235, 235, 240));
        auto bubble = std::make_shared<pf::Label>(pf::Rect(15, 6, 300, 0));
        bubble->setBackgroundColor(pf::Color::white());
        bubble->setNumberOfLines(0);
        bubble->setText(text);
        pf::Size fits = bubble->sizeThatFits({300, 0});
        bubble->setFrame(pf::Rect(15, 6, 300, fits.height));
        longMessage->addSubview(bubble);
        longMessage->setContentSize({375, fits.height + 12});
        longMessage->setContentOffset({0, fits.height + 12 - longMessage->bounds().height()});
        longMessage->setHidden(true);
        view.addSubview(longMessage);
        input = std::make_shared<pf::TextView>(pf::Rect(10, 667 - 216 - 44, 355, 36));
        view.addSubview(input);
        input->becomeFirstResponder();
    }
    std::shared_ptr<pf::ScrollView> longMessage;
    std::shared_ptr<pf::TextView> input;
};

Screen& screen() {
    static Screen s;
    return s;
}

// Arg: 1 with the long message shown.
void BM_DrawAndEncode(benchmark::State& state) {
    screen().longMessage->setHidden(state.range(0) == 0);
    for (int i = 0; i < 5; ++i) pf::renderView(*screen().window, 2)->encodePNG(true);
    for (auto _ : state) {
        auto png = pf::renderView(*screen().window, 2)->encodePNG(/*fast=*/true);
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_DrawAndEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::filesystem::path kSource = PEMO_SOURCE_DIR;

// Runs the page's typing script against the served screen while this (main)
// thread runs the main loop; the script's JSON line, or empty.
std::string typeOnThePage(const std::string& address, int keys, int rate, bool treeOpen) {
    std::string node = "/usr/bin/node";
    std::string script = (kSource / "bench/platform/screen/typing_page.mjs").string();
    std::string modules = (kSource / "tests/app/pemo/node_modules").string();
    if (!std::filesystem::exists(node) || !std::filesystem::exists("/usr/bin/chromium") ||
        !std::filesystem::exists(modules + "/playwright-core"))
        return {};
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string keysArg = std::to_string(keys), rateArg = std::to_string(rate);
    std::string treeArg = treeOpen ? "open" : "folded";
    std::vector<char*> argv{node.data(),    script.data(),  const_cast<char*>(address.c_str()),
                            keysArg.data(), rateArg.data(), treeArg.data(),
                            nullptr};
    std::vector<std::string> env{"PEMO_NODE_MODULES=" + modules};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    std::string said;
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
        ended = true;
        pf::DispatchQueue::main().async([] {});
    });
    pf::runMainLoopUntil([&] { return ended.load(); }, std::chrono::minutes(5));
    reader.join();
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return said;
}

// The keys' times from the press to their picture, in the order pressed.
std::vector<double> keyTimes(benchmark::State& state, int keys, int rate, bool longMessage = false,
                             bool treeOpen = true) {
    screen().longMessage->setHidden(!longMessage);
    pf::ScreenServer server;
    if (!server.start(0)) {
        state.SkipWithError("cannot bind");
        return {};
    }
    server.checkForChange();
    std::string said = typeOnThePage(server.address(), keys, rate, treeOpen);
    server.stop();
    auto j = nlohmann::json::parse(said, nullptr, false);
    if (!j.is_object() || !j["keys"].is_array() || j["keys"].size() != size_t(keys)) {
        state.SkipWithError("no typing on the page (node, playwright-core or chromium missing?)");
        return {};
    }
    return j["keys"].get<std::vector<double>>();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

// 50 keys at 10 a second. The iteration's time is the whole run; the
// counters are the figures.
void BM_TypingAt10KeysASecond(benchmark::State& state) {
    std::vector<double> all;
    for (auto _ : state) {
        auto times = keyTimes(state, 50, 10);
        if (times.empty()) return;
        all.insert(all.end(), times.begin(), times.end());
    }
    state.counters["median_ms"] = percentile(all, 0.5);
    state.counters["p95_ms"] = percentile(all, 0.95);
    state.counters["max_ms"] = percentile(all, 1);
}
BENCHMARK(BM_TypingAt10KeysASecond)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// 30 keys at 25 a second: how long after its press the last one shows.
void BM_BurstOf30At25KeysASecond(benchmark::State& state) {
    std::vector<double> last, median;
    for (auto _ : state) {
        auto times = keyTimes(state, 30, 25);
        if (times.empty()) return;
        last.push_back(times.back());
        median.push_back(percentile(times, 0.5));
    }
    state.counters["last_key_ms"] = percentile(last, 0.5);
    state.counters["last_key_worst_ms"] = percentile(last, 1);
    state.counters["median_ms"] = percentile(median, 0.5);
}
BENCHMARK(BM_BurstOf30At25KeysASecond)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// 50 keys at 10 a second beside the long message; arg: 1 with the view
// tree open, 0 folded.
void BM_TypingBesideALongMessage(benchmark::State& state) {
    std::vector<double> all;
    for (auto _ : state) {
        auto times = keyTimes(state, 50, 10, true, state.range(0) == 1);
        if (times.empty()) return;
        all.insert(all.end(), times.begin(), times.end());
    }
    state.counters["median_ms"] = percentile(all, 0.5);
    state.counters["p95_ms"] = percentile(all, 0.95);
    state.counters["max_ms"] = percentile(all, 1);
}
BENCHMARK(BM_TypingBesideALongMessage)
    ->ArgName("tree_open")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
