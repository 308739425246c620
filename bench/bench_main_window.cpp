// The main window's list: a full load of 5,000 records beside the floor of filling an item-widget list
// with as many bare rows, the same with the layout pass a shown list runs afterwards, the incremental
// insert of one capture at 100 and at 5,000 rows, and a search typed into a shown list of 50,000.

#include "manual_clock.h"
#include "platform/null/null_desktop.h"
#include "ui/main_window.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// A window over its own library of `records` records spread over 30 days, capture stopped.
struct Fixture {
    QTemporaryDir appdata;
    platform::NullDesktop desktop;
    ManualClock clock{QDateTime::fromString(QStringLiteral("2025-01-01T08:00:00"), Qt::ISODate)};
    std::unique_ptr<app::Application> app;
    std::unique_ptr<MainWindow> window;
    QListWidget bare;  // the floor's list

    explicit Fixture(int records) {
        qputenv("APPDATA", appdata.path().toUtf8());
        app::Application::Options options;
        options.desktop = &desktop;
        options.clock = &clock;
        options.start_capture = false;
        app = std::make_unique<app::Application>(options);
        window = std::make_unique<MainWindow>(*app);
        PromptStorage &store = window->storage();
        store.connection().exec("BEGIN");
        for (int i = 0; i < records; ++i) {
            clock.set(clock.time.addSecs(30 * 24 * 3600 / std::max(records, 1)));
            store.save_prompt(
                QStringLiteral("Prompt %1: explain the trade-offs of approach %2 in a few paragraphs, "
                               "with an example and a short summary at the end.")
                    .arg(i)
                    .arg(i % 17),
                QStringLiteral("Source%1").arg(i % 6), std::nullopt, {}, {}, true);
        }
        store.connection().exec("COMMIT");
        window->load_data();
    }
};

std::map<int, std::unique_ptr<Fixture>> &fixtures() {
    static std::map<int, std::unique_ptr<Fixture>> made;
    return made;
}

Fixture &fixture(int records) {
    if (fixtures().empty()) {
        // The windows go while the application still exists, not among the exit handlers after it.
        qAddPostRoutine([] { fixtures().clear(); });
    }
    auto &slot = fixtures()[records];
    if (!slot) {
        slot = std::make_unique<Fixture>(records);
    }
    return *slot;
}

// Processor time of this thread in milliseconds: other sessions on the machine do not count.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The floor: an item-widget list cleared and filled with `rows` bare rows, signals blocked and painting
// suspended: what the cheapest list of that many rows built row by row costs.
void fill_bare(QListWidget &list, int rows) {
    const bool blocked = list.blockSignals(true);
    list.setUpdatesEnabled(false);
    list.clear();
    for (int i = 0; i < rows; ++i) {
        list.addItem(new QListWidgetItem);
    }
    list.setUpdatesEnabled(true);
    list.blockSignals(blocked);
}

// A full load and the floor measured in the same run, alternately, each from its own steady state (a
// full load replaces a full load's rows, the floor replaces bare rows). Counters: the medians of both,
// their ratio, the library query alone and the list's share (full load less query), and fair = 1 when
// both made the same number of rows.
void BM_FullLoadVsFloor(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    PromptListView &view = *f.window->widgets().prompt_list;
    QListWidget &list = f.bare;
    f.window->load_data();
    const int rows = view.count();
    std::vector<double> full, floor, query;
    int floor_rows = 0;
    const auto timed = [](const std::function<void()> &work) {
        const double start = thread_cpu_ms();
        work();
        return thread_cpu_ms() - start;
    };
    for (auto _ : state) {
        f.window->load_data();
        full.push_back(timed([&] { f.window->load_data(); }));
        query.push_back(timed([&] { benchmark::DoNotOptimize(f.window->storage().search_prompts()); }));
        fill_bare(list, rows);
        floor.push_back(timed([&] { fill_bare(list, rows); }));
        floor_rows = list.count();
    }
    f.window->load_data();
    state.counters["full_ms"] = median(full);
    state.counters["floor_ms"] = median(floor);
    state.counters["ratio"] = median(full) / median(floor);
    state.counters["query_ms"] = median(query);
    state.counters["list_ratio"] = (median(full) - median(query)) / median(floor);
    state.counters["fair"] = floor_rows == rows && view.count() == rows ? 1 : 0;
}
BENCHMARK(BM_FullLoadVsFloor)->Arg(5000)->Iterations(20)->Unit(benchmark::kMillisecond);

// What a filter change costs in a shown window: the full load and the layout pass that lays out
// every row (heights measured for the first screens, estimated below them).
void BM_FullLoadShown(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    PromptListView &list = *f.window->widgets().prompt_list;
    f.window->show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        f.window->load_data();
        list.doItemsLayout();
    }
    f.window->hide();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FullLoadShown)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_FullLoad(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.window->load_data();
    }
    state.counters["rows"] = f.window->widgets().prompt_list->count();
}
BENCHMARK(BM_FullLoad)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The library query alone, the part of a full load that is not the list's.
void BM_QueryOnly(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.window->storage().search_prompts());
    }
}
BENCHMARK(BM_QueryOnly)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The rows of a full load without the query: grouping 5,000 records into the model's rows (the
// records copied in, as the load moves them).
void BM_FillOnly(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    PromptListModel &rows = f.window->widgets().prompt_list->rows();
    const auto records = f.window->storage().search_prompts();
    for (auto _ : state) {
        rows.reset(records);
    }
    f.window->load_data();
}
BENCHMARK(BM_FillOnly)->Arg(5000)->Unit(benchmark::kMillisecond);

// The floor: an item-widget list filled with as many bare rows as a full load makes.
void BM_BareItems(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    f.window->load_data();
    const int rows = f.window->widgets().prompt_list->count();
    for (auto _ : state) {
        fill_bare(f.bare, rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_BareItems)->Arg(5000)->Unit(benchmark::kMillisecond);

// One capture shown without a reload: read back, filter check, row and header update.
void BM_CaptureIncremental(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    PromptStorage &store = f.window->storage();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 id =
            store.save_prompt(QStringLiteral("A new capture number %1 that is long enough to keep.").arg(++n),
                              QStringLiteral("Source0"), std::nullopt, {}, {}, true);
        state.ResumeTiming();
        f.window->capture_incremental(id);
    }
    state.counters["rows"] = f.window->widgets().prompt_list->count();
    f.window->load_data();
}
BENCHMARK(BM_CaptureIncremental)->Arg(100)->Arg(5000)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A search typed character by character into the search box of a shown window over 50,000 records:
// the processor time of the GUI thread from the key to the list laid out again, per character
// (median). `ratio` = a keystroke / the full load without a search in the same run; `rows` = what the
// last one shows; `query_ms` = the library's search for the same texts alone (median), so the list's
// share is keystroke_ms less query_ms.
void BM_SearchKeystroke(benchmark::State &state) {
    Fixture &f = fixture(static_cast<int>(state.range(0)));
    PromptListView &list = *f.window->widgets().prompt_list;
    QLineEdit &search = *f.window->widgets().search_input;
    f.window->show();
    QCoreApplication::processEvents();
    const QString typed = QStringLiteral("approach 13 in");
    std::vector<double> keys, plain, query, narrowing;
    for (auto _ : state) {
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            // The rows shown before this key were every match of the shorter text: the window may
            // narrow them in memory.
            const bool all_shown = list.rows().records().size() < std::size_t(PromptStorage::DEFAULT_LIMIT);
            const double start = thread_cpu_ms();
            search.setText(typed.left(n));
            list.doItemsLayout();
            keys.push_back(thread_cpu_ms() - start);
            if (n > 1 && all_shown) {
                narrowing.push_back(keys.back());
            }
            const double query_start = thread_cpu_ms();
            benchmark::DoNotOptimize(f.window->storage().search_prompts(typed.left(n).trimmed()));
            query.push_back(thread_cpu_ms() - query_start);
        }
        search.clear();
        const double start = thread_cpu_ms();
        f.window->load_data();
        list.doItemsLayout();
        plain.push_back(thread_cpu_ms() - start);
    }
    search.setText(typed);
    state.counters["rows"] = list.count();
    search.clear();
    state.counters["keystroke_ms"] = median(keys);
    state.counters["worst_ms"] = *std::max_element(keys.begin(), keys.end());
    state.counters["query_ms"] = median(query);
    // Keys typed while every match of the text before them was shown, and their median.
    state.counters["narrowing_keys"] = double(narrowing.size()) / double(state.iterations());
    state.counters["narrowing_ms"] = narrowing.empty() ? 0.0 : median(narrowing);
    state.counters["ratio"] = median(keys) / median(plain);
    f.window->hide();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SearchKeystroke)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
