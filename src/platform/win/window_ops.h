#pragma once

#include <cstdint>
#include <optional>

// Native window calls for a window the program shows: where it is, whether it is minimised, moving it
// back on screen and bringing it forward. Handles are HWND values carried as integers (a Qt window's
// winId()).
namespace platform::win {

struct WindowRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};

std::optional<WindowRect> window_rect(std::uintptr_t window);
bool is_minimized(std::uintptr_t window);

// SetWindowPos to (x, y), size and z-order kept, shown (SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW).
bool move_window(std::uintptr_t window, int x, int y);
// ShowWindow with SW_SHOW, then SetForegroundWindow.
void show_and_raise(std::uintptr_t window);
// ShowWindow with SW_RESTORE.
void restore_window(std::uintptr_t window);

// Off screen as the tray logic sees it: a frame edge left of or above 0, or beyond 4000.
inline constexpr int OFF_SCREEN_LIMIT = 4000;
inline constexpr int ON_SCREEN_X = 120;
inline constexpr int ON_SCREEN_Y = 90;

// The native half of showing the window from the tray: a window whose frame starts off screen moves to
// (120, 90); then it is shown and brought forward. True when it was moved.
bool pull_on_screen(std::uintptr_t window);

// Whether Windows left the window minimised off screen (iconic, with a left or top edge below -1000,
// as at (-32000, -32000)).
bool minimized_off_screen(std::uintptr_t window);

}  // namespace platform::win
