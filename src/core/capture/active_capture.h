#pragma once

#include "core/capture/keyboard_capture.h"
#include "core/capture/source_manager.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {
class Desktop;
}

// A finished input waiting for the polling thread: trimmed, at least 30 characters, and its source name.
struct PendingCapture {
    QString text;
    QString source_name;
    bool operator==(const PendingCapture &) const = default;
};

// The capture facade: owns the capturer, queues every finished input for the polling thread and
// tracks the application in front. It never touches the clipboard.
class ActiveCapture {
public:
    static constexpr double IDLE_TIMEOUT = capture_limits::IDLE_TIMEOUT;
    static constexpr int MIN_CHARS = capture_limits::MIN_CHARS;

    // What the capturer consults besides the desktop and the sources; each may be left empty.
    struct Options {
        std::function<double()> clock;          // default: the steady clock
        std::function<bool()> block_sensitive;  // default: always on (the program hands in the setting)
        std::function<bool(const std::string &)> is_sensitive;  // default: the sensitive rules
    };

    // sources: shared with the main window and the dialogs; none makes an own one with the default file.
    explicit ActiveCapture(platform::Desktop &desktop, SourceManager *sources = nullptr,
                           Options options = {});
    ~ActiveCapture();

    ActiveCapture(const ActiveCapture &) = delete;
    ActiveCapture &operator=(const ActiveCapture &) = delete;

    void start_keyboard_capture();
    void stop_keyboard_capture();

    void set_capture_all(bool flag, std::optional<bool> include_excluded = std::nullopt);

    // The foreground check the polling thread runs every cycle: a new process in front settles the
    // input of the previous one (a switch made with the mouse sends no key). Never throws.
    void capture_current_input();
    // Removes and gives the oldest pending capture.
    std::optional<PendingCapture> pending_save();
    // (process name, source name) of the application in front as the last check left it; the source
    // name is empty when it is not captured.
    std::pair<QString, QString> current_window_info() const;
    // The capturer's current text, for the live line.
    QString live_buffer() const;

    SourceManager &source_manager() { return *sources_; }
    capture::KeyboardCapture &keyboard() { return *keyboard_; }

    // The capturer's `on_capture`: appends to the queue. Any thread.
    void enqueue(const std::string &text, const std::string &source_name);

private:
    platform::Desktop &desktop_;
    std::unique_ptr<SourceManager> own_sources_;
    SourceManager *sources_;

    mutable std::mutex lock_;  // the queue and the current names; never held while calling the capturer
    std::deque<PendingCapture> pending_saves_;
    QString current_process_name_;
    QString current_source_name_;
    std::uint32_t last_foreground_pid_ = 0;  // polling thread only

    // Declared last: its thread and final flush end before the queue goes away.
    std::unique_ptr<capture::KeyboardCapture> keyboard_;
};
