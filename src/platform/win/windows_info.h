#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win/win32.h"

// What the desktop says about its windows and processes: the window in front, who owns it, what it is
// called, and where the keyboard focus is. Every call answers a neutral value on failure.
namespace platform::win {

struct WindowIdentity {
    HWND window = nullptr;
    std::uint32_t pid = 0;     // 0 when it cannot be read
    std::string process_name;  // image file name in lower case; empty when unreadable
    std::string title;         // empty when none or unreadable
};

// The foreground window with its process and title; no value when there is no foreground window.
std::optional<WindowIdentity> foreground_identity();
// The same for any top-level window.
WindowIdentity identity_of(HWND window);

// The image file name of a process in lower case ("notepad.exe"); empty when it cannot be read.
std::string process_image_name(std::uint32_t pid);
// The full image path of a process; empty when it cannot be read.
std::wstring process_image_path(std::uint32_t pid);
// The image path of this process.
std::wstring own_image_path();

std::string window_title(HWND window);

// The window with the keyboard focus on the desktop: the focus window of the thread that owns the
// foreground window (GetFocus would only answer for the calling thread's own windows); null when there
// is no foreground window or its thread has no focus window.
HWND keyboard_focus_window();

// Whether the window carries the edit control's password style (ES_PASSWORD in GWL_STYLE).
bool has_password_style(HWND window);

}  // namespace platform::win
