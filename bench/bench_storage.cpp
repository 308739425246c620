// Library benchmarks: saving into a large library, tidying one source, and a full-page search.
// Run: build the bench preset and start build/bench/bench/bench_storage (see docs/library.md).

#include "bench_prompts.h"
#include "core/common/text_utils.h"
#include "core/library/database.h"
#include "core/library/dedupe.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>

namespace {

using bench_prompts::fill;
using bench_prompts::make_prompt;
using bench_prompts::SOURCES;

dedupe::DedupeRules default_rules() {
    dedupe::DedupeRules r;
    r.exact = true;
    r.containment = true;
    r.absorb = true;
    return r;
}

using bench_prompts::big_library;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One save with de-duplication against the 500 newest records of its source, in a library of 50,000.
// durable: SQLite's default flushing to disk at every commit; otherwise only the work in this process.
void save_into_large_library(benchmark::State &state, bool durable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prompts.db"));
    QFile::copy(big_library().path, path);
    PromptStorage store(path);
    store.set_dedupe_rules(default_rules(), QStringLiteral("bench0000001"));
    if (!durable) {
        store.connection().exec("PRAGMA synchronous = OFF");
    }
    std::mt19937 rng(11);
    std::vector<double> ms;
    std::vector<double> cpu_ms;  // processor time: what the save costs when the machine is busy elsewhere
    for (auto _ : state) {
        const QString prompt = make_prompt(rng, 30, 600);
        const QString source = QString::fromUtf8(SOURCES[rng() % 10]);
        const std::clock_t cpu_start = std::clock();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.save_prompt(prompt, source));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        cpu_ms.push_back(double(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC);
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000.0);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["cpu_median_ms"] = percentile(cpu_ms, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpu_ms, 0.99);
}
BENCHMARK_CAPTURE(save_into_large_library, durable, true)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_into_large_library, in_process, false)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);

// Tidying 4,000 records of one source, with and without the 30-minute window.
void tidy_one_source(benchmark::State &state) {
    QTemporaryDir dir;
    const QString master = dir.filePath(QStringLiteral("master.db"));
    {
        PromptStorage store(master);
        std::mt19937 rng(3);
        fill(store, 4000, 1, rng, 7);
    }
    const std::optional<double> window =
        state.range(0) ? std::optional<double>(double(state.range(0))) : std::nullopt;
    int merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("run.db"));
        QFile::remove(path);
        QFile::copy(master, path);
        auto store = std::make_unique<PromptStorage>(path);
        state.ResumeTiming();
        merged = store->dedupe_existing(false, 4000, window).merged;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["merged"] = merged;
}
BENCHMARK(tidy_one_source)->Arg(0)->Arg(30)->Iterations(3)->Unit(benchmark::kMillisecond);

// The list's full refresh: the newest 5,000 live records of a 50,000-record library.
void search_5000(benchmark::State &state) {
    PromptStorage store(big_library().path);
    size_t rows = 0;
    for (auto _ : state) {
        rows = store.search_prompts().size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(search_5000)->Unit(benchmark::kMillisecond);

// A keyword search over the whole library (no index can serve a substring match).
void search_keyword(benchmark::State &state) {
    PromptStorage store(big_library().path);
    size_t rows = 0;
    for (auto _ : state) {
        rows = store.search_prompts(QStringLiteral("docker")).size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(search_keyword)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
