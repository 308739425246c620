#pragma once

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

private:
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
};

}  // namespace platform::x11
