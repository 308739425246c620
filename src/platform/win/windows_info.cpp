#include "platform/win/windows_info.h"

#include "platform/win/wide.h"

#include <vector>

namespace platform::win {

std::wstring process_image_path(std::uint32_t pid) {
    if (pid == 0) {
        return {};
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    std::vector<wchar_t> buffer(1024);
    std::wstring path;
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size) != 0) {
            path.assign(buffer.data(), size);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            break;
        }
        buffer.resize(buffer.size() * 4);
    }
    CloseHandle(process);
    return path;
}

std::string process_image_name(std::uint32_t pid) {
    const std::wstring path = process_image_path(pid);
    return path.empty() ? std::string() : narrow(lower(file_name_of(path)));
}

std::wstring own_image_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string window_title(HWND window) {
    if (window == nullptr) {
        return {};
    }
    // The caption as the system keeps it. GetWindowText would send WM_GETTEXT to a window of this process
    // that another thread owns, and from the hook thread that wait can block every keystroke of the
    // desktop (or deadlock with a thread that waits for the hook).
    std::vector<wchar_t> buffer(512);
    for (;;) {
        const int n = InternalGetWindowText(window, buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size() - 1 || buffer.size() >= 32768) {
            return narrow(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 4);
    }
}

WindowIdentity identity_of(HWND window) {
    WindowIdentity identity;
    identity.window = window;
    if (window == nullptr) {
        return identity;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    identity.pid = pid;
    identity.process_name = process_image_name(pid);
    identity.title = window_title(window);
    return identity;
}

std::optional<WindowIdentity> foreground_identity() {
    HWND window = GetForegroundWindow();
    if (window == nullptr) {
        return std::nullopt;
    }
    return identity_of(window);
}

HWND keyboard_focus_window() {
    HWND front = GetForegroundWindow();
    if (front == nullptr) {
        return nullptr;
    }
    const DWORD thread = GetWindowThreadProcessId(front, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (thread == 0 || GetGUIThreadInfo(thread, &info) == 0) {
        return nullptr;
    }
    return info.hwndFocus;
}

bool has_password_style(HWND window) {
    if (window == nullptr) {
        return false;
    }
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    return style != 0 && (style & ES_PASSWORD) != 0;
}

}  // namespace platform::win
