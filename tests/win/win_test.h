#pragma once

// A small harness for the Windows test programs that wine runs: checks that count and report, waiting
// with this thread's messages pumped, test windows, and Unix helpers (wine starts Unix programs such as
// xdotool directly). Each program prints one result line and exits non-zero when a check failed.
#include "platform/win/win32.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace wintest {

struct Tally {
    int checks = 0;
    int failed = 0;
};

inline Tally &tally() {
    static Tally t;
    return t;
}

inline std::string show(const std::string &s) {
    return "\"" + s + "\"";
}
inline std::string show(const char *s) {
    return show(std::string(s));
}
inline std::string show(bool b) {
    return b ? "true" : "false";
}
template <class T>
std::string show(const T &value) {
    return std::to_string(value);
}

inline bool check(bool ok, const char *what, const char *file, int line) {
    ++tally().checks;
    if (!ok) {
        ++tally().failed;
        std::printf("  FAILED %s:%d: %s\n", file, line, what);
        std::fflush(stdout);
    }
    return ok;
}

template <class A, class B>
bool check_eq(const A &a, const B &b, const char *ea, const char *eb, const char *file, int line) {
    ++tally().checks;
    if (!(a == b)) {
        ++tally().failed;
        std::printf("  FAILED %s:%d: %s == %s\n    got      %s\n    expected %s\n", file, line, ea, eb,
                    show(a).c_str(), show(b).c_str());
        std::fflush(stdout);
        return false;
    }
    return true;
}

inline void section(const char *name) {
    std::printf("-- %s\n", name);
    std::fflush(stdout);
}

inline int finish(const char *program) {
    const Tally &t = tally();
    std::printf("%s %s: %d checks, %d failed\n", t.failed == 0 && t.checks > 0 ? "PASS" : "FAIL", program,
                t.checks, t.failed);
    std::fflush(stdout);
    return t.failed == 0 && t.checks > 0 ? 0 : 1;
}

// Dispatches this thread's messages until `done` answers true or `timeout_ms` passes.
inline bool wait_until(const std::function<bool()> &done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline void pump_for(int ms) {
    wait_until([] { return false; }, ms);
}

// Runs a Windows program's command line quietly (its output goes nowhere) and waits for it, pumping
// messages meanwhile. Its exit code, or -1 when it could not start or did not end in time.
inline int run(const std::wstring &command_line, int timeout_ms = 20000) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    std::wstring line = command_line;
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(nul);
    if (started == 0) {
        return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    const bool ended =
        wait_until([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, timeout_ms);
    if (ended) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

// Starts a program without waiting; its process handle and id (close the handle when done).
inline PROCESS_INFORMATION start(const std::wstring &command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring line = command_line;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process) != 0) {
        CloseHandle(process.hThread);
        process.hThread = nullptr;
    }
    return process;
}

inline void end(PROCESS_INFORMATION &process) {
    if (process.hProcess != nullptr) {
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hProcess);
        process.hProcess = nullptr;
    }
}

// How a test waits while a Unix helper types: pumping this thread's messages (needed when the keys go to a
// window of this program), or asleep. Wine loses some low-level hook calls for keys typed into another
// process while a second thread of the hooking process retrieves messages, which Windows does not do,
// so typing into another program waits asleep.
enum class Waiting { pumping, asleep };

// Runs a Unix shell command (no double quotes in it) and waits for it; its exit status, or -1 when it
// could not start or did not end in time. Wine starts Unix programs but gives no handle to wait on, so
// the command reports its status through a file.
inline int run_unix(const std::wstring &script, Waiting waiting = Waiting::pumping, int timeout_ms = 20000) {
    using UnixName = char *(CDECL *)(LPCWSTR);
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) {
        return -1;  // not under wine
    }
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t marker[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"qnx", 0, marker);
    DeleteFileW(marker);
    char *unix_marker = unix_name(marker);
    if (unix_marker == nullptr) {
        return -1;
    }
    std::wstring marker_path;
    for (const char *c = unix_marker; *c != '\0'; ++c) {
        marker_path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    }
    HeapFree(GetProcessHeap(), 0, unix_marker);
    const std::wstring line = L"/bin/sh -c \"" + script + L"; echo $? > '" + marker_path + L".tmp'; mv '" +
                              marker_path + L".tmp' '" + marker_path + L"'\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring mutable_line = line;
    if (CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process) == 0) {
        return -1;
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    const auto ended = [&] { return GetFileAttributesW(marker) != INVALID_FILE_ATTRIBUTES; };
    bool done = false;
    if (waiting == Waiting::pumping) {
        done = wait_until(ended, timeout_ms);
    } else {
        for (int waited = 0; !(done = ended()) && waited < timeout_ms; waited += 20) {
            Sleep(20);
        }
    }
    if (!done) {
        return -1;
    }
    int status = -1;
    if (FILE *file = _wfopen(marker, L"r")) {
        if (std::fscanf(file, "%d", &status) != 1) {
            status = -1;
        }
        std::fclose(file);
    }
    DeleteFileW(marker);
    return status;
}

// Types text (no quotes in it) into the X window titled `title` as a user would: real X input through
// XTEST, by xdotool.
inline int xdotool_type(const std::wstring &title, const std::wstring &text,
                        Waiting waiting = Waiting::pumping) {
    return run_unix(L"xdotool search --sync --onlyvisible --name '" + title +
                        L"' windowfocus --sync type --delay 30 '" + text + L"'",
                    waiting);
}
inline int xdotool_key(const std::wstring &title, const std::wstring &keys,
                       Waiting waiting = Waiting::pumping) {
    return run_unix(
        L"xdotool search --sync --onlyvisible --name '" + title + L"' windowfocus --sync key " + keys,
        waiting);
}

// A plain top-level window of a class registered once per program.
inline HWND make_window(const wchar_t *title, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, int x = 100,
                        int y = 100, int width = 400, int height = 300) {
    static const wchar_t *CLASS = L"QuillnestTestWindow";
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = CLASS;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        RegisterClassW(&wc);
        registered = true;
    }
    HWND window = CreateWindowExW(0, CLASS, title, style, x, y, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    pump_for(50);
    return window;
}

// Brings a window of this process to the front and waits until the system agrees.
// One key event through SendInput, as a keyboard gives it (its scan code with the key code); `extended`:
// an E0 key, as the right Alt and Ctrl of a keyboard are.
inline void send_key(WORD vk, bool down, bool extended = false) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
    SendInput(1, &input, sizeof(INPUT));
}

inline bool bring_to_front(HWND window, int timeout_ms = 5000) {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return wait_until([&] { return GetForegroundWindow() == window; }, timeout_ms);
}

// A folder of its own under the system's temporary folder.
inline std::wstring temp_folder(const wchar_t *name) {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace wintest

#define CHECK(condition) ::wintest::check((condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected) \
    ::wintest::check_eq((actual), (expected), #actual, #expected, __FILE__, __LINE__)
