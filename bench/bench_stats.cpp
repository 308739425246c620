// The statistics view at 50,000 prompts: each figure's aggregate, all of them together, and the whole
// view (the figures read and every chart painted once). Targets: each figure at most 20 ms, the view
// ready in at most 100 ms. Medians are reported as median_ms.

#include "bench_prompts.h"
#include "core/library/database.h"
#include "core/library/library_stats.h"
#include "core/settings/i18n.h"
#include "ui/stats_view.h"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

namespace {

using bench_prompts::big_library;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void timed(benchmark::State &state, const std::function<void()> &run) {
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        ms.push_back(took.count());
    }
    state.counters["median_ms"] = median(ms);
}

using library_stats::Filters;
using library_stats::LibraryStats;

void figure(benchmark::State &state, int which) {
    PromptStorage store(big_library().path);
    LibraryStats stats(store.connection());
    const Filters all;
    timed(state, [&] {
        switch (which) {
            case 0:
                benchmark::DoNotOptimize(stats.per_day(all));
                break;
            case 1:
                benchmark::DoNotOptimize(stats.per_source(all));
                break;
            case 2:
                benchmark::DoNotOptimize(stats.week_hours(all));
                break;
            case 3:
                benchmark::DoNotOptimize(stats.lengths(all));
                break;
            default:
                benchmark::DoNotOptimize(stats.habits(all));
                break;
        }
    });
}
BENCHMARK_CAPTURE(figure, calendar, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(figure, sources, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(figure, week_hours, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(figure, lengths, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(figure, habits, 4)->Unit(benchmark::kMillisecond);

// Every figure, as the view and `quillnest-cli stats` read them; with one source the index narrows.
void all_figures(benchmark::State &state) {
    PromptStorage store(big_library().path);
    LibraryStats stats(store.connection());
    Filters filters;
    if (state.range(0) != 0) {
        filters.source = QString::fromUtf8(bench_prompts::SOURCES[0]);
    }
    timed(state, [&] { benchmark::DoNotOptimize(stats.all(filters)); });
}
BENCHMARK(all_figures)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The view ready: the figures read and every chart painted into an image of the window's size.
void whole_view(benchmark::State &state) {
    PromptStorage store(big_library().path);
    I18n i18n(QStringLiteral("en"));
    StatsView view(i18n, store);
    view.resize(1180, 860);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    timed(state, [&] {
        view.show_figures({}, QDate(2026, 12, 31));
        view.render(&image);
    });
}
BENCHMARK(whole_view)->Unit(benchmark::kMillisecond);

}  // namespace
