// What the Linux capture paths cost per event, on a real X session with an accessibility bus. Runs
// inside tests/e2e/run_in_session.sh (scripts/bench.sh starts it so):
//   - the accessibility path: a focus event and a text change as the focus tracker handles them, each
//     reading the control's text through the Text interface of an entry in another process (a GTK
//     entry of zenity and the line edit of tests/e2e/qt_entry_window), at two text lengths;
//   - the record path: key-downs sent through XTEST, from the RECORD reply through translation to the
//     capturer's key handling with the Linux desktop (window in front, password check), and the
//     capturer's share alone.
// The accessibility benchmarks use libatspi on this thread; the record benchmarks start the Linux
// desktop, whose tracker then owns libatspi, so they are registered (and run) last.
#include "core/capture/active_capture.h"
#include "core/capture/source_manager.h"
#include "platform/desktop.h"
#include "platform/linux/atspi_focus.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/x11_key_source.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// After every Qt header: Xlib defines macros (None, Bool, Status, KeyPress) that Qt's names collide with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <atspi/atspi.h>

extern char **environ;

namespace {

using platform::atspi::FocusTracker;

// ---- programs started for the accessibility path -------------------------------------------------

// A process of ours, stopped by its id when the benchmark program ends.
struct Child {
    pid_t pid = 0;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

pid_t spawn(const std::vector<std::string> &args, const std::map<std::string, std::string> &env_over) {
    std::vector<std::string> env_strings;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (env_over.count(entry.substr(0, entry.find('='))) == 0) {
            env_strings.push_back(entry);
        }
    }
    for (const auto &[name, value] : env_over) {
        env_strings.push_back(name + "=" + value);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

bool is_entry(AtspiAccessible *accessible) {
    const AtspiRole role = atspi_accessible_get_role(accessible, nullptr);
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT;
}

// The first entry under `node` (a search done once, before timing starts). A new reference or null.
AtspiAccessible *find_entry(AtspiAccessible *node, int depth) {
    if (is_entry(node)) {
        return static_cast<AtspiAccessible *>(g_object_ref(node));
    }
    if (depth == 0) {
        return nullptr;
    }
    const gint n = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < n; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (child == nullptr) {
            continue;
        }
        AtspiAccessible *found = find_entry(child, depth - 1);
        g_object_unref(child);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// The entry of the application with this process id, once it shows on the bus (up to 15 s).
AtspiAccessible *wait_for_entry(pid_t pid) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        AtspiAccessible *desktop = atspi_get_desktop(0);
        const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
        AtspiAccessible *found = nullptr;
        for (gint i = 0; i < apps && found == nullptr; ++i) {
            AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app == nullptr) {
                continue;
            }
            if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
                found = find_entry(app, 12);
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        if (found != nullptr) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Words to the given length in characters.
std::string text_of(std::size_t chars) {
    static const std::string words = "Explain how a hash map resolves collisions, with a short example. ";
    std::string out;
    while (out.size() < chars) {
        out += words;
    }
    out.resize(chars);
    return out;
}

enum class Toolkit { Gtk = 0, Qt = 1 };

// An application showing an entry that holds `chars` characters; one per toolkit and length, kept
// running for the whole program.
AtspiAccessible *entry_of(Toolkit toolkit, std::size_t chars, std::string *why) {
    static std::map<std::pair<int, std::size_t>, std::pair<std::unique_ptr<Child>, AtspiAccessible *>> apps;
    static const bool bus = [] {
        const bool enabled = platform::atspi::enable_accessibility_bus();
        return enabled && atspi_init() <= 1;
    }();
    if (!bus) {
        *why = "no accessibility bus (run inside tests/e2e/run_in_session.sh)";
        return nullptr;
    }
    const auto key = std::make_pair(static_cast<int>(toolkit), chars);
    const auto it = apps.find(key);
    if (it != apps.end()) {
        return it->second.second;
    }
    const std::string text = text_of(chars);
    auto child = std::make_unique<Child>();
    if (toolkit == Toolkit::Gtk) {
        child->pid = spawn({"zenity", "--entry", "--title=Bench GTK", "--entry-text=" + text}, {});
    } else {
        child->pid = spawn({QUILLNEST_QT_ENTRY_WINDOW, "Bench Qt", "--text=" + text},
                           {{"QT_QPA_PLATFORM", "xcb"}, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    }
    AtspiAccessible *entry = child->pid > 0 ? wait_for_entry(child->pid) : nullptr;
    if (entry == nullptr) {
        *why = "the application's entry did not appear on the accessibility bus";
        return nullptr;
    }
    apps[key] = {std::move(child), entry};
    return entry;
}

void toolkit_args(benchmark::internal::Benchmark *b) {
    b->ArgNames({"qt", "chars"});
    for (const int qt : {0, 1}) {
        for (const int chars : {100, 8000}) {
            b->Args({qt, chars});
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

// A focus event as the tracker handles it: role, states, process id and the whole text.
void BM_AtspiFocusEvent(benchmark::State &state) {
    std::string why;
    AtspiAccessible *entry =
        entry_of(static_cast<Toolkit>(state.range(0)), static_cast<std::size_t>(state.range(1)), &why);
    if (entry == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    FocusTracker tracker;  // never started: this thread plays the tracker's own
    for (auto _ : state) {
        tracker.on_focus(entry);
    }
    if (tracker.focused().text.size() != static_cast<std::size_t>(state.range(1))) {
        state.SkipWithError("the text read back is not the entry's text");
    }
}
BENCHMARK(BM_AtspiFocusEvent)->Apply(toolkit_args);

// A text change of the focused control: the Text interface read (character count, then the text).
void BM_AtspiTextChanged(benchmark::State &state) {
    std::string why;
    AtspiAccessible *entry =
        entry_of(static_cast<Toolkit>(state.range(0)), static_cast<std::size_t>(state.range(1)), &why);
    if (entry == nullptr) {
        state.SkipWithError(why.c_str());
        return;
    }
    FocusTracker tracker;
    tracker.on_focus(entry);
    const std::string none;
    for (auto _ : state) {
        tracker.on_text_changed(entry, none);
    }
    if (tracker.take_text().size() != static_cast<std::size_t>(state.range(1))) {
        state.SkipWithError("the text read back is not the entry's text");
    }
}
BENCHMARK(BM_AtspiTextChanged)->Apply(toolkit_args);

// ---- the record path ---------------------------------------------------------------------------

// The Linux desktop with the key text of a record pump this thread drives (the desktop's own key
// source would run the pump on a capture thread of its own).
class RecordDesktop final : public platform::Desktop {
public:
    std::shared_ptr<platform::x11::TypedKeys> typed = std::make_shared<platform::x11::TypedKeys>();

    const char *name() const override { return "linux"; }
    std::optional<platform::ForegroundWindow> foreground_window() override {
        return desktop_.foreground_window();
    }
    platform::WindowHandle focus_window() override { return desktop_.focus_window(); }
    bool focus_is_password() override { return desktop_.focus_is_password(); }
    platform::FocusedText focused_text(std::size_t max_chars) override {
        return desktop_.focused_text(max_chars);
    }
    platform::ImeStrings ime_strings() override { return desktop_.ime_strings(); }
    bool ctrl_or_alt_held() override { return typed->ctrl_or_alt.load(); }
    bool letters_belong_to_ime() override { return desktop_.letters_belong_to_ime(); }
    std::string translate_key(std::uint32_t, std::uint32_t scan_code) override {
        return typed->text_for(scan_code);
    }
    std::unique_ptr<platform::KeySource> make_key_source() override { return nullptr; }
    platform::InstalledAppScan installed_apps() override { return {}; }

private:
    platform::LinuxDesktop desktop_;
};

// A top-level window of this process that holds the keyboard focus, so the capturer sees this program
// in front (a captured source) and the keys sent go nowhere else.
struct OwnWindow {
    Display *display = XOpenDisplay(nullptr);
    Window window = 0;

    OwnWindow() {
        if (display == nullptr) {
            return;
        }
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 240, 80, 0, 0, 0);
        const long pid = static_cast<long>(getpid());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(&pid), 1);
        XStoreName(display, window, "Linux capture bench");
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XEvent event;
        do {
            XWindowEvent(display, window, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~OwnWindow() {
        if (display != nullptr) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
};

// The capturer, deciding with the real sources: this program is a custom source.
struct Capturer {
    QTemporaryDir dir;
    SourceManager sources{dir.filePath(QStringLiteral("source_settings.json")),
                          dir.filePath(QStringLiteral("no.json"))};
    RecordDesktop desktop;
    std::unique_ptr<ActiveCapture> active;

    Capturer() {
        sources.add_custom_source(QStringLiteral("bench_linux_capture"), QStringLiteral("Bench"));
        ActiveCapture::Options options;
        options.block_sensitive = [] { return true; };
        active = std::make_unique<ActiveCapture>(desktop, &sources, options);
    }
};

// Hands each key-down to the capturer, or only counts it when there is none.
class CountingSink final : public platform::KeySink {
public:
    explicit CountingSink(capture::KeyboardCapture *capture) : capture_(capture) {}
    void on_capture_thread_start() override {}
    void on_key_down(std::uint32_t vk_code, std::uint32_t scan_code) override {
        if (capture_ != nullptr) {
            capture_->feed_key(vk_code, scan_code);
        }
        ++keys;
    }
    void on_idle() override {}
    long keys = 0;

private:
    capture::KeyboardCapture *capture_;
};

constexpr int BATCH = 32;  // key-downs per iteration: 31 letters, then Escape empties the capturer

// Key-downs typed through XTEST, recorded and translated, then (capturer:1) handled by the capturer,
// all on this thread. CPU time is this thread's; waiting for the X server is outside the timing.
void BM_RecordKeyEvent(benchmark::State &state) {
    const bool with_capturer = state.range(0) != 0;
    OwnWindow own;
    if (own.display == nullptr) {
        state.SkipWithError("no X display (run inside tests/e2e/run_in_session.sh)");
        return;
    }
    Capturer capturer;
    CountingSink sink(with_capturer ? &capturer.active->keyboard() : nullptr);
    platform::x11::RecordKeyPump pump(capturer.desktop.typed);
    Display *sender = XOpenDisplay(nullptr);
    if (!pump.open() || sender == nullptr) {
        state.SkipWithError("the RECORD extension is not available");
        return;
    }
    std::vector<KeyCode> keys;
    for (int i = 0; i < BATCH - 1; ++i) {
        keys.push_back(XKeysymToKeycode(sender, static_cast<KeySym>(XK_a + i % 26)));
    }
    keys.push_back(XKeysymToKeycode(sender, XK_Escape));
    const auto send_batch = [&] {
        for (const KeyCode code : keys) {
            XTestFakeKeyEvent(sender, code, True, 0);
            XTestFakeKeyEvent(sender, code, False, 0);
        }
        XSync(sender, False);
    };
    const auto drain = [&](long target, bool timed) {
        while (sink.keys < target) {
            if (!pump.pump(sink)) {
                if (timed) {
                    state.PauseTiming();
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (timed) {
                    state.ResumeTiming();
                }
            }
        }
    };
    send_batch();  // the first batch settles the capturer's application check
    drain(BATCH, false);
    bool captured = false;
    for (auto _ : state) {
        state.PauseTiming();
        send_batch();
        const long target = sink.keys + BATCH;
        state.ResumeTiming();
        drain(target, true);
        captured = captured || capturer.active->keyboard().is_active();
    }
    XCloseDisplay(sender);
    if (with_capturer && !captured) {
        state.SkipWithError("this program was not the captured application in front");
    }
    state.counters["key_downs"] = BATCH;
    state.counters["cpu_per_key"] = benchmark::Counter(
        BATCH, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordKeyEvent)->ArgName("capturer")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The application check the capturer makes on every key: the window in front, its process and title.
void BM_ForegroundWindow(benchmark::State &state) {
    OwnWindow own;
    if (own.display == nullptr) {
        state.SkipWithError("no X display (run inside tests/e2e/run_in_session.sh)");
        return;
    }
    platform::LinuxDesktop desktop;
    std::optional<platform::ForegroundWindow> window;
    for (auto _ : state) {
        window = desktop.foreground_window();
        benchmark::DoNotOptimize(window);
    }
    if (!window || window->pid != static_cast<std::uint32_t>(getpid())) {
        state.SkipWithError("this program's window was not in front");
    }
}
BENCHMARK(BM_ForegroundWindow)->Unit(benchmark::kMicrosecond);

// The capturer's share alone: one key-down handled with the Linux desktop (window in front through X,
// password state, translation), without the record connection.
void BM_CapturerKeyOnLinuxDesktop(benchmark::State &state) {
    OwnWindow own;
    if (own.display == nullptr) {
        state.SkipWithError("no X display (run inside tests/e2e/run_in_session.sh)");
        return;
    }
    Capturer capturer;
    capture::KeyboardCapture &keyboard = capturer.active->keyboard();
    capturer.desktop.typed->set(1, "a");
    std::uint32_t n = 0;
    for (auto _ : state) {
        keyboard.feed_key(platform::x11::RecordKeyPump::OTHER_KEY, 1);
        if (++n % 4096 == 0) {
            keyboard.feed_key(platform::vk::ESCAPE, 0);
        }
    }
    if (!keyboard.is_active()) {
        state.SkipWithError("this program was not the captured application in front");
    }
}
BENCHMARK(BM_CapturerKeyOnLinuxDesktop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    platform::prepare_process();  // as the program does: the focus thread needs GLib's default context
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
