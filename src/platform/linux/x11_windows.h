#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace platform::x11 {

struct TopWindow {
    unsigned long id = 0;
    int pid = 0;             // 0 when the window does not say
    std::string image_name;  // lower-case file name of the process's executable; empty when unknown
    std::string title;       // UTF-8
};

// The windows of the X session: which top-level window is in front and whose it is. Safe to call from
// any thread (one connection, guarded).
//
// The capture asks for the window in front at every key. When a window manager publishes the active
// window, the answer is kept until X says it may have changed (the root's active window or manager
// check, the window's name or pid, its destruction) or MAX_KEEP_MS passed; asking again then costs one
// round trip instead of six and a /proc read.
class Windows {
public:
    Windows();
    ~Windows();
    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    bool available() const { return display_ != nullptr; }

    // The active top-level window: _NET_ACTIVE_WINDOW when a live window manager publishes it, else
    // the input focus walked up to its top-level client.
    std::optional<TopWindow> foreground();
    // The window that has the keyboard focus (may be a child), 0 when none.
    unsigned long focus_window();

    // Image name (lower case, file name only) of a process: /proc/<pid>/exe.
    static std::string image_name_of(int pid);

    static constexpr int MAX_KEEP_MS = 1000;

private:
    std::optional<TopWindow> look_up();
    // Reads what X sent since the last call; false when the kept answer may no longer hold.
    bool kept_answer_holds();
    void follow(unsigned long window);

    unsigned long active_from_wm();
    unsigned long toplevel_of(unsigned long window);
    std::string title_of(unsigned long window);
    int pid_of(unsigned long window);

    std::mutex mutex_;
    void *display_ = nullptr;
    unsigned long atom_active_ = 0;
    unsigned long atom_check_ = 0;
    unsigned long atom_pid_ = 0;
    unsigned long atom_name_ = 0;
    unsigned long atom_utf8_ = 0;
    unsigned long atom_wm_state_ = 0;
    unsigned long atom_wm_name_ = 0;
    std::optional<TopWindow> kept_;
    unsigned long followed_ = 0;  // the window whose property changes we receive
    std::chrono::steady_clock::time_point kept_at_;
};

}  // namespace platform::x11
