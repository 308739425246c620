// How long a key takes to reach notepad (SendInput until its edit control holds the character), without
// capture, with capture running at rest, and with capture running while every control read takes a second
// (a UI Automation read that waits out its timeout). Run under wine by scripts/wine-bench.sh; prints the
// median and the worst delay of each case and what capture adds to them.
#include "core/capture/keyboard_capture.h"
#include "platform/win/win_desktop.h"
#include "platform/win/windows_info.h"
#include "win_test.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The real desktop whose control reads take as long as a UI Automation read that times out.
class SlowReads final : public platform::WinDesktop {
public:
    std::string focused_text(std::size_t max_chars) override {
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

Figures with_capture(platform::Desktop &desktop, HWND edit, int count) {
    capture::CaptureRules rules;
    rules.should_capture = [](const std::string &process, const std::string &, bool, bool) {
        return capture::CaptureDecision{process == "notepad.exe", "Notepad"};
    };
    capture::KeyboardCapture capturer(desktop, rules, nullptr);
    capturer.start();
    wintest::wait_until([&] { return capturer.running(); }, 5000);
    const Figures result = figures(measure(edit, count));
    capturer.stop();
    return result;
}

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
    const int count = 200;
    measure(edit, 20);  // warm up
    const Figures bare = figures(measure(edit, count));
    platform::WinDesktop desktop;
    const Figures rest = with_capture(desktop, edit, count);
    SlowReads slow;
    const Figures busy = with_capture(slow, edit, count);
    std::printf("key to notepad, %d keys each (ms)    median   worst\n", count);
    std::printf("  without capture                      %6.2f  %6.2f\n", bare.median, bare.worst);
    std::printf("  capture at rest                      %6.2f  %6.2f\n", rest.median, rest.worst);
    std::printf("  capture, control reads of 1 s        %6.2f  %6.2f\n", busy.median, busy.worst);
    std::printf("added by capture at rest               %6.2f  %6.2f\n", rest.median - bare.median,
                rest.worst - bare.worst);
    std::printf("added by capture during slow reads     %6.2f  %6.2f\n", busy.median - bare.median,
                busy.worst - bare.worst);
    wintest::end(notepad);
    return 0;
}
