// What the shell does on every request: decode the start page, build an answer script, and
// quote a path for the console.
#include <benchmark/benchmark.h>

#include "bridge/answer_script.h"
#include "bridge/json.h"
#include "config/embedded_pages.h"
#include "console/quoted_path.h"

namespace {

void BM_DecodeStartPage(benchmark::State& state) {
    const auto page = zelvarion::config::find_embedded_page("/index.html");
    for (auto _ : state) benchmark::DoNotOptimize(zelvarion::config::decode_page(*page));
}
BENCHMARK(BM_DecodeStartPage);

void BM_AnswerScript(benchmark::State& state) {
    zelvarion::bridge::Json value = zelvarion::bridge::Json::array();
    for (int i = 0; i < state.range(0); ++i) value.push_back({{"bib", i}, {"time", "00:42:17.3"}});
    for (auto _ : state) benchmark::DoNotOptimize(zelvarion::bridge::answer_script(4242, value));
}
BENCHMARK(BM_AnswerScript)->Arg(1)->Arg(100)->Arg(10000);

void BM_QuotedPath(benchmark::State& state) {
    const std::string path = "/home/zeitnahme/Läufe 2026/Zelvarion/server.js";
    for (auto _ : state) benchmark::DoNotOptimize(zelvarion::quoted_path(path));
}
BENCHMARK(BM_QuotedPath);

}  // namespace

BENCHMARK_MAIN();
