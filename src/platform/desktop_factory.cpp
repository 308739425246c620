#include "platform/desktop.h"
#include "platform/null/null_desktop.h"
#if defined(_WIN32)
#include "platform/win/win_desktop.h"
#elif defined(QUILLNEST_PLATFORM_LINUX)
#include "platform/linux/linux_desktop.h"
#endif

#include <cstdlib>

namespace platform {

std::unique_ptr<Desktop> make_desktop() {
#if defined(_WIN32)
    return std::make_unique<WinDesktop>();
#elif defined(QUILLNEST_PLATFORM_LINUX)
    return std::make_unique<LinuxDesktop>();
#else
    return std::make_unique<NullDesktop>();
#endif
}

const char *executable_suffix() {
#if defined(_WIN32)
    return ".exe";
#else
    return "";
#endif
}

bool has_graphical_session(const char **why) {
#if defined(_WIN32)
    (void)why;
    return true;
#else
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) {
        return true;
    }
    if (why != nullptr) {
        *why =
            "Quillnest is a desktop program and needs a graphical session: no DISPLAY or "
            "WAYLAND_DISPLAY is set. Start it from your desktop, or under a virtual display "
            "(for example: xvfb-run ./build/release/src/quillnest).";
    }
    return false;
#endif
}

void prepare_process() {
#if !defined(_WIN32)
    ::setenv("QT_NO_GLIB", "1", 1);
#endif
}

bool process_prepared() {
#if defined(_WIN32)
    return true;
#else
    // Qt uses its GLib dispatcher unless this variable is set to anything at all.
    const char *value = std::getenv("QT_NO_GLIB");
    return value != nullptr && *value != '\0';
#endif
}

}  // namespace platform
