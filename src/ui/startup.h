#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

// What start-up needs of the program's main window, whichever class it is.
class StartupWindow {
public:
    virtual ~StartupWindow() = default;
    virtual QWidget *widget() = 0;
    // Shows, restores, raises and focuses the window, pulling it back on screen.
    virtual void show_from_tray() = 0;
    // Recovers a window that the system left minimised far off screen.
    virtual void ensure_visible_if_offscreen() = 0;
    // A tray balloon with the texts of two translation keys (information icon); failures are ignored.
    virtual void show_tray_message(const char *title_key, const char *text_key, int ms) = 0;
};

using WindowFactory = std::function<std::unique_ptr<StartupWindow>()>;

namespace startup {

// The start sequence: single-instance test, failure handler, Qt application, wake test, the window,
// the wake channel, the off-screen checks and the event loop. Returns the process's exit code.
int run(int argc, char *argv[], const WindowFactory &make_window);

}  // namespace startup
