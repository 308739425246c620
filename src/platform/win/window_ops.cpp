#include "platform/win/window_ops.h"

#include "platform/win/win32.h"

namespace platform::win {

namespace {

HWND handle(std::uintptr_t window) {
    return reinterpret_cast<HWND>(window);
}

}  // namespace

std::optional<WindowRect> window_rect(std::uintptr_t window) {
    RECT rect{};
    if (window == 0 || GetWindowRect(handle(window), &rect) == 0) {
        return std::nullopt;
    }
    return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
}

bool is_minimized(std::uintptr_t window) {
    return window != 0 && IsIconic(handle(window)) != 0;
}

bool move_window(std::uintptr_t window, int x, int y) {
    return window != 0 &&
           SetWindowPos(handle(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW) != 0;
}

void show_and_raise(std::uintptr_t window) {
    if (window != 0) {
        ShowWindow(handle(window), SW_SHOW);
        SetForegroundWindow(handle(window));
    }
}

void restore_window(std::uintptr_t window) {
    if (window != 0) {
        ShowWindow(handle(window), SW_RESTORE);
    }
}

bool pull_on_screen(std::uintptr_t window) {
    const auto rect = window_rect(window);
    bool moved = false;
    if (rect &&
        (rect->left < 0 || rect->top < 0 || rect->left > OFF_SCREEN_LIMIT || rect->top > OFF_SCREEN_LIMIT)) {
        moved = move_window(window, ON_SCREEN_X, ON_SCREEN_Y);
    }
    show_and_raise(window);
    return moved;
}

bool minimized_off_screen(std::uintptr_t window) {
    if (!is_minimized(window)) {
        return false;
    }
    const auto rect = window_rect(window);
    return rect && (rect->left < -1000 || rect->top < -1000);
}

}  // namespace platform::win
