#include "core/capture/active_capture.h"
#include "core/capture/keyboard_capture.h"
#include "core/capture/source_manager.h"
#include "core/common/sensitive.h"
#include "fake_desktop.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <thread>

namespace vk = platform::vk;

namespace {

// The sources on a file of their own: a benchmark never touches the user's settings.
struct Sources {
    QTemporaryDir dir;
    SourceManager manager{dir.filePath(QStringLiteral("source_settings.json")),
                          dir.filePath(QStringLiteral("no.json"))};
};

capture::CaptureRules plain_rules(double *clock) {
    capture::CaptureRules rules;
    rules.should_capture = [](const std::string &, const std::string &, bool, bool) {
        return capture::CaptureDecision{true, "Cursor"};
    };
    rules.clock = [clock] { return *clock; };
    return rules;
}

void quiet_cursor(fake::FakeDesktop &desktop) {
    desktop.set_recording(false);
    desktop.set_foreground("cursor.exe", "main.cpp - project - Cursor", 10);
    desktop.set_focus_window(10);
}

// Types letters for as long as the benchmark runs, an Escape now and then so the input stays short.
void type_letters(benchmark::State &state, capture::KeyboardCapture &cap, double &t) {
    std::uint32_t n = 0;
    for (auto _ : state) {
        cap.feed_key(vk::PACKET, 'a' + n % 26);
        if (++n % 4096 == 0) {
            cap.feed_key(vk::ESCAPE, 0);
        }
        t += 0.0001;
    }
}

// One key-down through the whole key path with the real capture decision: application check,
// cached password test, input-method read, modifier and layout queries, translation, append.
void BM_KeyEvent(benchmark::State &state) {
    Sources sources;
    fake::FakeDesktop desktop;
    quiet_cursor(desktop);
    double t = 1000.0;
    ActiveCapture::Options options;
    options.clock = [&t] { return t; };
    ActiveCapture active(desktop, &sources.manager, options);
    type_letters(state, active.keyboard(), t);
}
BENCHMARK(BM_KeyEvent);

// The same with a decision that answers at once: the engine's own share.
void BM_KeyEventEngineOnly(benchmark::State &state) {
    fake::FakeDesktop desktop;
    quiet_cursor(desktop);
    double t = 1000.0;
    capture::KeyboardCapture cap(desktop, plain_rules(&t), nullptr);
    type_letters(state, cap, t);
}
BENCHMARK(BM_KeyEventEngineOnly);

// One idle pass 50 ms after the previous one, a captured application in front holding a 400-character
// control text: application checks, input-method polls, control reads and idle checks in their rhythm.
void BM_IdlePass(benchmark::State &state) {
    Sources sources;
    fake::FakeDesktop desktop;
    quiet_cursor(desktop);
    desktop.set_focused_text(std::string(400, 'x'));
    double t = 1000.0;
    ActiveCapture::Options options;
    options.clock = [&t] { return t; };
    ActiveCapture active(desktop, &sources.manager, options);
    capture::KeyboardCapture &cap = active.keyboard();
    for (auto _ : state) {
        t += 0.05;
        cap.idle_pass();
    }
}
BENCHMARK(BM_IdlePass);

void BM_ShouldCapture(benchmark::State &state) {
    Sources sources;
    const QString process = QStringLiteral("chrome.exe");
    const QString title = QStringLiteral("Weather in Berlin - Google Chrome");
    for (auto _ : state) {
        benchmark::DoNotOptimize(sources.manager.should_capture(process, title, true, false));
    }
}
BENCHMARK(BM_ShouldCapture);

// The sensitive test of one finished 2000-character text that matches no rule (the worst case).
void BM_IsSensitive2000(benchmark::State &state) {
    QString text;
    while (text.size() < 2000) {
        text += QStringLiteral("Please review the migration plan and list risks; ");
    }
    text.truncate(2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sensitive::is_sensitive(text));
    }
}
BENCHMARK(BM_IsSensitive2000);

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto sec = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

// The capture thread with nothing typed, for two seconds: its share of one core, in percent.
void BM_IdleCaptureThreadCpu(benchmark::State &state) {
    Sources sources;
    fake::FakeDesktop desktop;
    quiet_cursor(desktop);
    desktop.set_focused_text("a prompt being written");
    ActiveCapture active(desktop, &sources.manager);
    for (auto _ : state) {
        const double before = cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        active.start_keyboard_capture();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        active.stop_keyboard_capture();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["cpu_percent"] = 100.0 * (cpu_seconds() - before) / wall;
        state.counters["idle_passes"] = desktop.idle_passes();
    }
}
BENCHMARK(BM_IdleCaptureThreadCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
