#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QApplication;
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
    // The orderly shutdown, whatever ends the program (runs once): the instance lock and wake channel
    // let go, capture stopped with the input in progress saved, the library closed.
    virtual void shut_down() = 0;
    // Saves the input in progress now, capture going on (the session is about to end, or may not).
    virtual void save_input_in_progress() = 0;
    // A request from the wake channel: "quit" ends the program as the tray's exit does; anything else
    // shows the window.
    virtual void take_wake_request(const QByteArray &request) = 0;
};

using WindowFactory = std::function<std::unique_ptr<StartupWindow>()>;

namespace startup {

// The start sequence: single-instance test, failure handler, Qt application, wake test, the window,
// the wake channel, the off-screen checks and the event loop. Returns the process's exit code.
int run(int argc, char *argv[], const WindowFactory &make_window);

// Every way the program can end runs the window's orderly shutdown: the tray's exit (which runs it
// itself), a quit request on the wake channel (the same), the session's end (Qt asks for the data to be
// saved, then quits: on Windows WM_QUERYENDSESSION and WM_ENDSESSION) and a termination signal (logout
// or shutdown on Linux).
void follow_the_way_out(QApplication &app, StartupWindow *window);

// Tells the user that the library at `path` cannot be opened (`error` says why) and offers to open the
// folder that holds it; the file itself is not touched. True when the user asked for the folder.
bool report_unavailable_library(const QString &path, const QString &error);

}  // namespace startup
