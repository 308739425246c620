// How long a key takes to reach notepad (SendInput until its edit control holds the character), without
// capture, with capture running at rest, and with capture running while every control read takes a second
// (a UI Automation read that waits out its timeout). Run under wine (docs/windows.md); prints the
// median and the worst delay of each case and what capture adds to them.
#include "core/capture/keyboard_capture.h"
#include "platform/win/win_desktop.h"
#include "platform/win/windows_info.h"
#include "win_test.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The real desktop whose control reads take as long as a UI Automation read that times out.
class SlowReads final : public platform::WinDesktop {
public:
    platform::FocusedText focused_text(std::size_t max_chars) override {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return platform::WinDesktop::focused_text(max_chars);
    }
};

double now_ms() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LRESULT length_of(HWND edit) {
    return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
}

// The delay of each of `count` keys, 60 ms apart.
std::vector<double> measure(HWND edit, int count) {
    std::vector<double> delays;
    for (int i = 0; i < count; ++i) {
        const LRESULT before = length_of(edit);
        INPUT inputs[2] = {};
        for (INPUT &input : inputs) {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = 'A';
            input.ki.wScan = static_cast<WORD>(MapVirtualKeyW('A', MAPVK_VK_TO_VSC));
        }
        inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
        const double start = now_ms();
        SendInput(2, inputs, sizeof(INPUT));
        while (length_of(edit) == before && now_ms() - start < 5000) {
            Sleep(0);
        }
        delays.push_back(now_ms() - start);
        Sleep(60);
        if (length_of(edit) > 2000) {
            SetWindowTextW(edit, L"");
        }
    }
    return delays;
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figures(std::vector<double> delays) {
    std::sort(delays.begin(), delays.end());
    return {delays[delays.size() / 2], delays.back()};
}

LRESULT CALLBACK pass_on(int code, WPARAM wparam, LPARAM lparam) {
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A low-level keyboard hook that does nothing but pass each key on, on a thread of its own that only
// waits for messages: what any program with such a hook costs a key (under wine, the server's round
// trip to the hook thread), the floor under what capture adds.
std::vector<double> with_bare_hook(HWND edit, int count) {
    std::atomic<DWORD> thread_id{0};
    std::thread hook_thread([&] {
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, pass_on, GetModuleHandleW(nullptr), 0);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before it is named
        thread_id = GetCurrentThreadId();
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
        if (hook != nullptr) {
            UnhookWindowsHookEx(hook);
        }
    });
    wintest::wait_until([&] { return thread_id.load() != 0; }, 5000);
    std::vector<double> delays = measure(edit, count);
    PostThreadMessageW(thread_id.load(), WM_QUIT, 0, 0);
    hook_thread.join();
    return delays;
}

std::vector<double> with_capture(platform::Desktop &desktop, HWND edit, int count, bool capture_notepad) {
    capture::CaptureRules rules;
    rules.should_capture = [capture_notepad](const std::string &process, const std::string &, bool, bool) {
        return capture::CaptureDecision{capture_notepad && process == "notepad.exe", "Notepad"};
    };
    capture::KeyboardCapture capturer(desktop, rules, nullptr);
    capturer.start();
    wintest::wait_until([&] { return capturer.running(); }, 5000);
    std::vector<double> delays = measure(edit, count);
    capturer.stop();
    return delays;
}

struct Case {
    const char *name;
    std::function<std::vector<double>(HWND, int)> run;
    std::vector<double> delays;
};

}  // namespace

int main() {
    PROCESS_INFORMATION notepad = wintest::start(L"notepad.exe");
    std::optional<platform::win::WindowIdentity> front;
    if (!wintest::wait_until(
            [&] {
                front = platform::win::foreground_identity();
                return front && front->process_name == "notepad.exe";
            },
            30000)) {
        std::printf("notepad did not come to the front\n");
        return 1;
    }
    HWND edit = FindWindowExW(front->window, nullptr, L"Edit", nullptr);
    wintest::pump_for(500);
    measure(edit, 20);  // warm up
    platform::WinDesktop desktop;
    SlowReads slow;
    std::vector<Case> cases = {
        {"without capture", [](HWND e, int n) { return measure(e, n); }, {}},
        {"a hook that only passes keys on", [](HWND e, int n) { return with_bare_hook(e, n); }, {}},
        {"capture at rest", [&](HWND e, int n) { return with_capture(desktop, e, n, true); }, {}},
        {"capture on, notepad not a source",
         [&](HWND e, int n) { return with_capture(desktop, e, n, false); },
         {}},
        {"capture, control reads of 1 s", [&](HWND e, int n) { return with_capture(slow, e, n, true); }, {}},
    };
    // Rounds of 50 keys per case, the cases taking turns, so that a machine whose speed drifts during
    // the run weighs on every case alike.
    const int rounds = 4;
    const int per_round = 50;
    for (int round = 0; round < rounds; ++round) {
        for (Case &c : cases) {
            const std::vector<double> delays = c.run(edit, per_round);
            c.delays.insert(c.delays.end(), delays.begin(), delays.end());
        }
    }
    std::printf("key to notepad, %d keys each (ms)          median   worst\n", rounds * per_round);
    std::vector<Figures> results;
    for (const Case &c : cases) {
        results.push_back(figures(c.delays));
        std::printf("  %-36s  %6.2f  %6.2f\n", c.name, results.back().median, results.back().worst);
    }
    const auto added = [&](const char *what, std::size_t with, std::size_t without) {
        std::printf("%-38s  %6.2f  %6.2f\n", what, results[with].median - results[without].median,
                    results[with].worst - results[without].worst);
    };
    added("added by a bare hook (wine's own path)", 1, 0);
    added("added by capture at rest", 2, 0);
    added("  of which beyond a bare hook", 2, 1);
    added("added by capture during slow reads", 4, 0);
    wintest::end(notepad);
    return 0;
}
