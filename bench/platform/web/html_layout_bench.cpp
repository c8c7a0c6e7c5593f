// A page read and laid out at a phone's width, as the web view does before
// it shows anything: ordinary pages, and pages whose nested tables would
// have litehtml lay their content out again for every level.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/web/html_document.h"
#include "tests/support/nested_pages.h"

namespace {

using pf::test::nestedTables;
using pf::test::repeat;

// A report as the stand-in's pages are: a heading, a table of a few rows,
// a list and some paragraphs.
std::string ordinaryPage() {
    std::string rows;
    for (int i = 0; i < 12; ++i)
        rows += "<tr><td>2024-" + std::to_string(i + 1) + "</td><td>128,400</td><td>犬</td></tr>";
    return "<html><head><style>td,th{border:1px solid #ccc;padding:4px}</style></head><body>"
           "<h2>营收</h2><table style=\"width:100%\"><tr><th>月份</th><th>营收</th><th>种类</th>"
           "</tr>" +
           rows + "</table><ul>" + repeat("<li>疫苗与驱虫提醒</li>", 10) + "</ul>" +
           repeat("<p>每三个月一次体内驱虫，外出多的狗狗每月一次体外驱虫。</p>", 30) +
           "</body></html>";
}

void layOut(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        pf::HTMLDocument doc(html, "http://127.0.0.1/");
        benchmark::DoNotOptimize(doc.layout(375));
    }
    state.counters["KB"] = static_cast<double>(html.size()) / 1024;
}

void BM_OrdinaryPage(benchmark::State& state) {
    layOut(state, ordinaryPage());
}
BENCHMARK(BM_OrdinaryPage)->Unit(benchmark::kMillisecond);

// Tables nested `range(0)` deep around `range(1)` paragraphs.
void BM_NestedTables(benchmark::State& state) {
    layOut(state, nestedTables(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
BENCHMARK(BM_NestedTables)
    ->Args({8, 3000})
    ->Args({20, 1})
    ->Args({40, 1})
    ->Args({80, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The fuzz target's timeout input: 767 tables opened one in the other.
void BM_TablesOpened767Deep(benchmark::State& state) {
    layOut(state, repeat("<table><tr><td>", 767));
}
BENCHMARK(BM_TablesOpened767Deep)->Unit(benchmark::kMillisecond)->Iterations(1);

// Lists opened 600 deep, each item a level further in.
void BM_ListsOpened600Deep(benchmark::State& state) {
    layOut(state, repeat("<ul><li>", 600));
}
BENCHMARK(BM_ListsOpened600Deep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
