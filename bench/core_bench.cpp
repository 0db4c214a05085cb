// What the shell does on every request: decode the start page, build an answer script, read a
// request, hand a command to a worker and back, and quote a path for the console.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "bridge/answer_script.h"
#include "bridge/json.h"
#include "bridge/reading.h"
#include "bridge/task_pool.h"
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
    const zelvarion::bridge::DocumentStamp to{"1b4e28ba-2fa1-41d2-883f-0016d3cca427",
                                              "0123456789abcdef0123456789abcdef"};
    for (auto _ : state)
        benchmark::DoNotOptimize(zelvarion::bridge::answer_script(to, 4242, value));
}
BENCHMARK(BM_AnswerScript)->Arg(1)->Arg(100)->Arg(10000);

void BM_ReadRequest(benchmark::State& state) {
    const std::string text =
        R"({"cmd":"kovra","__kovraModule":"App","message":{"cmd":"getAppVersion"},)"
        R"("callback":1234567890,"error":987654321,"__KOVRA_INVOKE_KEY__":")" +
        std::string(64, 'k') + "\"}";
    for (auto _ : state) benchmark::DoNotOptimize(zelvarion::bridge::parse_request(text));
}
BENCHMARK(BM_ReadRequest);

// An emitted 10 MB payload: checked as any posted text is, then kept as its text.
void BM_ReadLargeEmit(benchmark::State& state) {
    std::string rows = "[";
    for (int row = 0; rows.size() < 10'000'000; ++row) {
        if (row > 0) rows += ',';
        rows += R"({"start":)" + std::to_string(row) + R"(,"name":"Läuferin )" +
                std::to_string(row) + R"(","club":"Verein )" + std::to_string(row % 97) +
                R"(","times":[12.5,13.25,14.125]})";
    }
    rows += "]";
    const std::string text =
        R"({"cmd":"kovra","__kovraModule":"Event","message":{"cmd":"emit","event":"e","payload":{"rows":)" +
        rows + R"(}},"callback":1,"error":2})";
    for (auto _ : state) benchmark::DoNotOptimize(zelvarion::bridge::parse_request(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLargeEmit)->Unit(benchmark::kMillisecond);

// The hand-over a command costs beyond its own work: to a quick worker and back to a waiting
// thread, as a command goes to the pool and its answer back to the event loop.
void BM_QuickWorkerRoundTrip(benchmark::State& state) {
    zelvarion::bridge::TaskPool pool;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    for (auto _ : state) {
        done = false;
        (void)pool.submit_quick([&] {
            const std::lock_guard lock(mutex);
            done = true;
            answered.notify_one();
        });
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return done; });
    }
}
BENCHMARK(BM_QuickWorkerRoundTrip)->UseRealTime();

void BM_QuotedPath(benchmark::State& state) {
    const std::string path = "/home/zeitnahme/Läufe 2026/Zelvarion/server.js";
    for (auto _ : state) benchmark::DoNotOptimize(zelvarion::quoted_path(path));
}
BENCHMARK(BM_QuotedPath);

}  // namespace

BENCHMARK_MAIN();
