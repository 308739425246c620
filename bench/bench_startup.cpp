// Start-up to a shown window: from the start of MainWindow's construction until the window is exposed
// and its list has been painted once (and, beside it, until the list is complete), with a library of 50,000
// records beside an empty library. Each library is built once, in one transaction, in its own temporary
// APPDATA.

#include "bench_prompts.h"
#include "platform/null/null_desktop.h"
#include "ui/main_window.h"
#include "ui/prompt_list_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

// An APPDATA whose default library holds `records` records.
struct Library {
    QTemporaryDir appdata;

    explicit Library(int records) {
        qputenv("APPDATA", appdata.path().toUtf8());
        QDir().mkpath(appdata.filePath(QStringLiteral("Quillnest/data")));
        PromptStorage store(appdata.filePath(QStringLiteral("Quillnest/data/prompts.db")));
        std::mt19937 rng(5);
        bench_prompts::fill(store, records, 10, rng);
    }
};

Library &library(int records) {
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto &slot = libraries[records];
    if (!slot) {
        slot = std::make_unique<Library>(records);
    }
    return *slot;
}

double process_cpu_ms() {
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Sees the list's viewport being painted, and notes the processor time once that first paint has
// been handled (a queued call, posted before any the window posts from the same paint).
class PaintSpy : public QObject {
public:
    bool painted = false;
    bool done = false;
    double done_cpu_ms = 0;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, this, [this] {
                done_cpu_ms = process_cpu_ms();
                done = true;
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// Builds the window as start-up does (the day picker is installed afterwards, as the program's shell
// does), shows it and runs the event loop until the window is exposed and the list painted, then
// until the list is complete (a large library shows its newest screenful first).
struct Started {
    std::unique_ptr<app::Application> app;
    std::unique_ptr<MainWindow> window;
    double painted_cpu_ms = 0;   // process processor time when the first paint was done
    double complete_cpu_ms = 0;  // ... when the list, the source filter and the status were complete
    MainWindow *operator->() const { return window.get(); }
    void reset() {
        window.reset();
        app.reset();
    }
};

Started start_once(platform::NullDesktop &desktop) {
    app::Application::Options options;
    options.desktop = &desktop;
    options.start_capture = false;  // no polling thread: its stop would only add its wait to the figure
    Started shown;
    shown.app = std::make_unique<app::Application>(options);
    shown.window = std::make_unique<MainWindow>(*shown.app);
    MainWindow &window = *shown.window;
    window.set_date_picker([](QWidget *, const I18n &, const QMap<QString, qint64> &, const QString &) {
        return std::optional<QString>();
    });
    PaintSpy spy;
    window.widgets().prompt_list->viewport()->installEventFilter(&spy);
    window.show();
    while (!spy.done || !window.windowHandle() || !window.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    window.widgets().prompt_list->viewport()->removeEventFilter(&spy);
    shown.painted_cpu_ms = spy.done_cpu_ms;
    while (window.showing_first_screen()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    shown.complete_cpu_ms = std::max(process_cpu_ms(), spy.done_cpu_ms);
    return shown;
}

void BM_StartToShown(benchmark::State &state) {
    Library &lib = library(static_cast<int>(state.range(0)));
    qputenv("APPDATA", lib.appdata.path().toUtf8());
    platform::NullDesktop desktop;
    start_once(desktop);  // warm-up: fonts, style and the file's pages, as a second start finds them
    double cpu_ms = 0;
    int rows = 0;
    for (auto _ : state) {
        const std::clock_t cpu_start = std::clock();
        const auto start = std::chrono::steady_clock::now();
        auto window = start_once(desktop);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        cpu_ms += double(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC;
        rows = window->widgets().prompt_list->count();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_StartToShown)->Arg(0)->Arg(50000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Start-up with 50,000 records beside the empty start, alternately in the same run, in processor time.
// `ratio` = median large / median empty, to the first paint; `complete_ratio` the same until the list,
// the source filter and the status line are complete. Beside them a library of 100 records, which
// paints as many rows at the first paint as the large one: `ratio_vs_small` = large / small to the first
// paint is what the library's size itself costs.
void BM_StartLargeVsEmpty(benchmark::State &state) {
    Library &empty = library(0);
    Library &large = library(50000);
    Library &small = library(100);
    platform::NullDesktop desktop;
    std::vector<double> painted[3], complete[3];
    const auto start = [&](Library &lib, int k) {
        qputenv("APPDATA", lib.appdata.path().toUtf8());
        const double cpu_start = process_cpu_ms();
        auto window = start_once(desktop);
        painted[k].push_back(window.painted_cpu_ms - cpu_start);
        complete[k].push_back(window.complete_cpu_ms - cpu_start);
        window.reset();
    };
    start(empty, 0);
    start(large, 1);
    start(small, 2);
    for (auto &v : painted) {
        v.clear();
    }
    for (auto &v : complete) {
        v.clear();
    }
    for (auto _ : state) {
        start(empty, 0);
        start(large, 1);
        start(small, 2);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["empty_ms"] = median(painted[0]);
    state.counters["large_ms"] = median(painted[1]);
    state.counters["ratio"] = median(painted[1]) / median(painted[0]);
    state.counters["empty_complete_ms"] = median(complete[0]);
    state.counters["large_complete_ms"] = median(complete[1]);
    state.counters["complete_ratio"] = median(complete[1]) / median(complete[0]);
    state.counters["small_ms"] = median(painted[2]);
    state.counters["ratio_vs_small"] = median(painted[1]) / median(painted[2]);
}
BENCHMARK(BM_StartLargeVsEmpty)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
