// Windows for the end-to-end run under wine (scripts/wine-e2e.sh). Each closes itself after a minute.
//   password_window.exe                 a focused password edit: what is typed into it must never be stored
//   password_window.exe --login         a user name edit and a password edit in one window; it types a login
//                                       into them with SendInput at 10 ms a key, as a password manager does:
//                                       user name, Tab, password, Enter; then user name, a click into the
//                                       password edit, password, Enter
//   password_window.exe --german FILE   a plain edit with the German layout asked for; it types a sentence
//                                       with max@firma.de and 5 € (AltGr), writes the layout it got and the
//                                       edit's text (UTF-8) to FILE, then Enter
//   password_window.exe --plain         a focused plain edit that closes without asking anything
#include "platform/win/win32.h"
#include "win_test.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR CLOSE_TIMER = 1;
constexpr DWORD KEY_GAP_MS = 10;

LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

HWND make_frame(HINSTANCE instance, const wchar_t *title) {
    WNDCLASSW frame_class{};
    frame_class.lpfnWndProc = frame_proc;
    frame_class.hInstance = instance;
    frame_class.lpszClassName = L"QuillnestPasswordCheck";
    frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&frame_class);
    return CreateWindowExW(0, L"QuillnestPasswordCheck", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                           400, 160, nullptr, nullptr, instance, nullptr);
}

HWND make_edit(HWND frame, HINSTANCE instance, int y, DWORD style) {
    return CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | style, 10, y, 360, 26, frame,
                           nullptr, instance, nullptr);
}

// Runs the window's messages until it closes; Tab moves between the edits as in a dialog.
int run(HWND frame) {
    SetTimer(frame, CLOSE_TIMER, 60000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == frame && message.wParam == CLOSE_TIMER) {
            DestroyWindow(frame);
            continue;
        }
        if (IsDialogMessageW(frame, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// Handles messages for `ms` milliseconds, so the keys sent so far reach the edits.
void pump_for(DWORD ms) {
    const DWORD until = GetTickCount() + ms;
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
            if (root != nullptr && IsDialogMessageW(root, &message)) {
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(1);
    }
}

// One key as a password manager types it: down and up, then the next key 10 ms later.
void tap(WORD vk, bool shift = false) {
    if (shift) {
        wintest::send_key(VK_LSHIFT, true);
    }
    wintest::send_key(vk, true);
    wintest::send_key(vk, false);
    if (shift) {
        wintest::send_key(VK_LSHIFT, false);
    }
    pump_for(KEY_GAP_MS);
}

// Types ASCII text by key code on the US layout.
void type_ascii(const char *text) {
    for (const char *c = text; *c != '\0'; ++c) {
        const SHORT code = VkKeyScanW(static_cast<wchar_t>(*c));
        tap(static_cast<WORD>(code & 0xFF), (code & 0x100) != 0);
    }
}

void click_into(HWND edit) {
    RECT frame{};
    GetWindowRect(edit, &frame);
    SetCursorPos((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
    pump_for(KEY_GAP_MS);
}

// The passwords are plain words, which the secret guard lets through, and the title has no sign-in word
// in it: only the password test can keep them out of the library (with plain edits both logins are
// stored, user name and password run together).
int run_login(HINSTANCE instance) {
    HWND frame = make_frame(instance, L"Quillnest account form");
    HWND user = make_edit(frame, instance, 10, 0);
    HWND password = make_edit(frame, instance, 50, ES_PASSWORD);
    SetForegroundWindow(frame);
    SetFocus(user);
    pump_for(4000);  // the program notices the window in front
    // By Tab, as a password manager's auto-type sequence does.
    type_ascii("robert.smith.accounts@example-company.org");
    tap(VK_TAB);
    type_ascii("correct horse battery staple never stored");
    tap(VK_RETURN);
    pump_for(1500);
    // By a click into the password box.
    SetWindowTextW(user, L"");
    SetWindowTextW(password, L"");
    SetFocus(user);
    pump_for(300);
    type_ascii("alice.jones.billing@example-company.org");
    click_into(password);
    type_ascii("purple monkey dishwasher seven times over");
    tap(VK_RETURN);
    return run(frame);
}

std::string utf8(const std::wstring &text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                            nullptr, nullptr);
    }
    return out;
}

// AltGr as a German keyboard sends it: Left Ctrl (which Windows adds) with Right Alt (E0).
void altgr_tap(WORD vk) {
    wintest::send_key(VK_LCONTROL, true);
    wintest::send_key(VK_RMENU, true, true);
    wintest::send_key(vk, true);
    wintest::send_key(vk, false);
    wintest::send_key(VK_RMENU, false, true);
    wintest::send_key(VK_LCONTROL, false);
    pump_for(KEY_GAP_MS);
}

// Types `text` by key codes that name the same keys on the US and the German layout: letters (but y
// and z, which the two swap), digits, space and '.'; '@' and '€' as AltGr+Q and AltGr+E, as on a
// German keyboard.
void type_on_german_keys(const wchar_t *text) {
    for (const wchar_t *c = text; *c != L'\0'; ++c) {
        if (*c == L'@') {
            altgr_tap('Q');
        } else if (*c == L'\u20AC') {
            altgr_tap('E');
        } else if (*c == L' ') {
            tap(VK_SPACE);
        } else if (*c == L'.') {
            tap(VK_OEM_PERIOD);
        } else if (*c >= L'a' && *c <= L'z') {
            tap(static_cast<WORD>(*c - L'a' + L'A'));
        } else {
            tap(static_cast<WORD>(*c));
        }
    }
}

int run_german(HINSTANCE instance, const wchar_t *report) {
    HWND frame = make_frame(instance, L"Quillnest German layout check");
    HWND edit = make_edit(frame, instance, 10, 0);
    HKL layout = LoadKeyboardLayoutW(L"00000407", KLF_ACTIVATE | KLF_SETFORPROCESS);
    SetForegroundWindow(frame);
    SetFocus(edit);
    pump_for(4000);
    type_on_german_keys(L"mail max@firma.de the bill of 5 \u20AC at once");
    pump_for(300);
    wchar_t text[256] = {};
    GetWindowTextW(edit, text, 256);
    const auto active = reinterpret_cast<std::uintptr_t>(GetKeyboardLayout(0));
    if (FILE *out = _wfopen(report, L"wb")) {
        std::fprintf(out, "loaded %d active %04x\n%s\n", layout != nullptr ? 1 : 0,
                     static_cast<unsigned>(active & 0xFFFFU), utf8(text).c_str());
        std::fclose(out);
    }
    tap(VK_RETURN);
    return run(frame);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
    const std::wstring arguments = command_line != nullptr ? command_line : L"";
    const std::wstring german = L"--german ";
    if (arguments == L"--login") {
        return run_login(instance);
    }
    if (arguments.rfind(german, 0) == 0) {
        return run_german(instance, arguments.substr(german.size()).c_str());
    }
    const bool plain = arguments == L"--plain";
    HWND frame = make_frame(instance, plain ? L"Quillnest plain edit" : L"Quillnest masked edit");
    HWND edit = make_edit(frame, instance, 10, plain ? 0 : ES_PASSWORD);
    SetForegroundWindow(frame);
    SetFocus(edit);
    return run(frame);
}
