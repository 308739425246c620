#include "platform/instance.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <vector>

namespace platform {

namespace {

constexpr int WAIT_FOR_MAP_STEPS = 40;
constexpr useconds_t WAIT_STEP_US = 50'000;

struct Candidate {
    Window window;
    bool visible;
    bool named;  // title mentions the program
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Other processes running the same executable as this one.
std::set<int> sibling_pids() {
    std::set<int> pids;
    const int self = static_cast<int>(::getpid());
    const std::string image = x11::Windows::image_name_of(self);
    if (image.empty()) {
        return pids;
    }
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const int pid = std::stoi(name);
        if (pid != self && x11::Windows::image_name_of(pid) == image) {
            pids.insert(pid);
        }
    }
    return pids;
}

int ignore_errors(Display *, XErrorEvent *) {
    return 0;
}

// Toolkits keep a never-mapped "client leader" window with the program's title and process id; it is
// its own leader. Bringing it forth would show an empty frame or nothing at all.
bool is_client_leader(Display *d, Window w, Atom leader_atom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    bool self = false;
    if (XGetWindowProperty(d, w, leader_atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        self = format == 32 && count == 1 && reinterpret_cast<unsigned long *>(data)[0] == w;
        XFree(data);
    }
    return self;
}

bool is_viewable(Display *d, Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
}

}  // namespace

bool activate_existing_window() {
    const std::set<int> pids = sibling_pids();
    if (pids.empty()) {
        return false;
    }
    Display *d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        return false;
    }
    XSetErrorHandler(ignore_errors);  // windows may vanish while we look at them
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const Atom name_atom = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    const Atom leader = XInternAtom(d, "WM_CLIENT_LEADER", False);

    std::vector<Candidate> found;
    Window root_ret = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int n = 0;
    const Window root = DefaultRootWindow(d);
    if (XQueryTree(d, root, &root_ret, &parent, &children, &n) && children != nullptr) {
        for (unsigned int i = 0; i < n; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char *data = nullptr;
            int pid = 0;
            if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr) {
                if (format == 32 && count == 1) {
                    pid = static_cast<int>(reinterpret_cast<unsigned long *>(data)[0]);
                }
                XFree(data);
            }
            if (pids.count(pid) == 0) {
                continue;
            }
            std::string title;
            data = nullptr;
            if (XGetWindowProperty(d, children[i], name_atom, 0, 1024, False, utf8, &type, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr) {
                title.assign(reinterpret_cast<char *>(data), count);
                XFree(data);
            }
            if (title.empty() || is_client_leader(d, children[i], leader)) {
                continue;
            }
            const bool visible = is_viewable(d, children[i]);
            const bool named = title.find("笔巢") != std::string::npos ||
                               lower(title).find("quillnest") != std::string::npos;
            found.push_back({children[i], visible, named});
        }
        XFree(children);
    }
    // Visible before hidden; within each, windows that name the program first, otherwise in stacking order.
    std::stable_sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.visible != b.visible) {
            return a.visible;
        }
        return a.named && !b.named;
    });
    bool ok = false;
    if (!found.empty()) {
        const Window w = found.front().window;
        // A window closed to the tray or minimised is shown again by its own program once the wake
        // request reaches it; wait a little for that, so the program's idea of its window stays true.
        for (int i = 0; i < WAIT_FOR_MAP_STEPS && !found.front().visible && !is_viewable(d, w); ++i) {
            ::usleep(WAIT_STEP_US);
        }
        XMapRaised(d, w);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = active;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // from a pager-like source: honoured without focus-stealing checks
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        ok = true;
    }
    XCloseDisplay(d);
    return ok;
}

}  // namespace platform
