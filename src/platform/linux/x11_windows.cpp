#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::x11 {

namespace {

Display *as_display(void *p) {
    return static_cast<Display *>(p);
}

// Errors about windows that vanished between two calls are expected; never let Xlib exit for them.
int ignore_errors(Display *, XErrorEvent *) {
    return 0;
}

// Reads a property of 32-bit items (windows, cardinals); empty when absent.
std::optional<unsigned long> first_item(Display *d, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) !=
            Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned long> out;
    if (actual == type && format == 32 && count >= 1) {
        out = reinterpret_cast<unsigned long *>(data)[0];
    }
    XFree(data);
    return out;
}

}  // namespace

Windows::Windows() {
    XInitThreads();
    Display *d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        return;
    }
    XSetErrorHandler(ignore_errors);
    display_ = d;
    atom_active_ = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    atom_check_ = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    atom_pid_ = XInternAtom(d, "_NET_WM_PID", False);
    atom_name_ = XInternAtom(d, "_NET_WM_NAME", False);
    atom_utf8_ = XInternAtom(d, "UTF8_STRING", False);
    atom_wm_state_ = XInternAtom(d, "WM_STATE", False);
    atom_wm_name_ = XInternAtom(d, "WM_NAME", False);
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
}

Windows::~Windows() {
    if (display_ != nullptr) {
        XCloseDisplay(as_display(display_));
    }
}

unsigned long Windows::active_from_wm() {
    Display *d = as_display(display_);
    const Window root = DefaultRootWindow(d);
    // A stale _NET_ACTIVE_WINDOW outlives its window manager: trust it only while the manager's
    // check window exists and points at itself.
    const auto check = first_item(d, root, atom_check_, XA_WINDOW);
    if (!check || *check == 0) {
        return 0;
    }
    const auto self = first_item(d, *check, atom_check_, XA_WINDOW);
    if (!self || *self != *check) {
        return 0;
    }
    return first_item(d, root, atom_active_, XA_WINDOW).value_or(0);
}

unsigned long Windows::toplevel_of(unsigned long window) {
    Display *d = as_display(display_);
    const Window root = DefaultRootWindow(d);
    Window w = window;
    // Walk up to the client window that carries WM_STATE, or the child of the root without one.
    while (w != 0 && w != root) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, w, atom_wm_state_, 0, 0, False, AnyPropertyType, &actual, &format, &count,
                               &after, &data) == Success) {
            if (data != nullptr) {
                XFree(data);
            }
            if (actual != None) {
                return w;
            }
        }
        Window root_ret = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root_ret, &parent, &children, &n)) {
            return w;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            return w;
        }
        w = parent;
    }
    return 0;
}

std::string Windows::title_of(unsigned long window) {
    Display *d = as_display(display_);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, window, atom_name_, 0, 4096, False, atom_utf8_, &actual, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        if (actual == atom_utf8_ && format == 8) {
            title.assign(reinterpret_cast<char *>(data), count);
        }
        XFree(data);
    }
    if (title.empty()) {
        XTextProperty prop{};
        if (XGetWMName(d, window, &prop) && prop.value != nullptr) {
            char **list = nullptr;
            int n = 0;
            if (Xutf8TextPropertyToTextList(d, &prop, &list, &n) >= Success && list != nullptr && n > 0) {
                title = list[0];
            }
            if (list != nullptr) {
                XFreeStringList(list);
            }
            XFree(prop.value);
        }
    }
    return title;
}

int Windows::pid_of(unsigned long window) {
    const auto pid = first_item(as_display(display_), window, atom_pid_, XA_CARDINAL);
    return pid && *pid <= static_cast<unsigned long>(INT_MAX) ? static_cast<int>(*pid) : 0;
}

namespace {

// The file name of the script an interpreter runs: the first argument after the interpreter that is
// not an option. Empty when there is none (an interactive interpreter, `-c` code).
std::string script_of(int pid) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
        if (first) {
            first = false;
            continue;
        }
        if (arg == "-c" || arg == "-m" || arg == "-e") {
            return {};
        }
        if (!arg.empty() && arg[0] != '-') {
            return std::filesystem::path(arg).filename().string();
        }
    }
    return {};
}

}  // namespace

std::string Windows::image_name_of(int pid) {
    if (pid <= 0) {
        return {};
    }
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) {
        return {};
    }
    std::string name = exe.filename().string();
    // A replaced executable reads as "name (deleted)".
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() &&
        name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
        name.resize(name.size() - deleted.size());
    }
    // A program written in a scripting language runs as its interpreter: it is named after its script
    // (Terminator, Guake and some password tools are Python programs).
    static const char *const INTERPRETERS[] = {"python", "perl", "ruby"};
    for (const char *interpreter : INTERPRETERS) {
        if (name.rfind(interpreter, 0) == 0) {
            const std::string script = script_of(pid);
            if (!script.empty()) {
                name = script;
            }
            break;
        }
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

unsigned long Windows::focus_window() {
    if (display_ == nullptr) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(as_display(display_), &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

std::optional<TopWindow> Windows::foreground() {
    if (display_ == nullptr) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Kept only while X tells us of its changes: a window the manager named, followed since.
    if (kept_answer_holds() && kept_ && followed_ != 0 && kept_->id == followed_ &&
        now - kept_at_ < std::chrono::milliseconds(MAX_KEEP_MS)) {
        return kept_;
    }
    kept_ = look_up();
    kept_at_ = now;
    return kept_;
}

bool Windows::kept_answer_holds() {
    Display *d = as_display(display_);
    // One round trip: every change the server made before this call is then in the queue.
    XSync(d, False);
    bool holds = true;
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == DestroyNotify) {
            holds = holds && event.xdestroywindow.window != followed_;
        } else if (event.type == PropertyNotify) {
            const Atom atom = event.xproperty.atom;
            if (event.xproperty.window == followed_) {
                holds = holds && atom != atom_name_ && atom != atom_wm_name_ && atom != atom_pid_;
            } else {
                holds = holds && atom != atom_active_ && atom != atom_check_;
            }
        }
    }
    return holds;
}

// Receives the name, pid and destruction of the window in front, and nothing of the one before.
void Windows::follow(unsigned long window) {
    if (window == followed_) {
        return;
    }
    Display *d = as_display(display_);
    if (followed_ != 0) {
        XSelectInput(d, followed_, NoEventMask);  // an error for a window already gone is ignored
    }
    followed_ = window;
    if (window != 0) {
        XSelectInput(d, window, PropertyChangeMask | StructureNotifyMask);
    }
}

std::optional<TopWindow> Windows::look_up() {
    Display *d = as_display(display_);
    unsigned long window = active_from_wm();
    if (window != 0) {
        follow(window);  // before reading, so no change after the reads goes unseen
    } else {
        follow(0);  // without a manager's answer nothing tells us when the focus moves: never kept
    }
    if (window == 0) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == None || focus == PointerRoot) {
            return std::nullopt;
        }
        window = toplevel_of(focus);
    }
    if (window == 0) {
        return std::nullopt;
    }
    TopWindow top;
    top.id = window;
    top.pid = pid_of(window);
    top.title = title_of(window);
    top.image_name = image_name_of(top.pid);
    return top;
}

}  // namespace platform::x11
