#pragma once

#include "core/common/capture_limits.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <optional>

class ActiveCapture;

// The polling thread: every half second it runs the foreground check of the capture facade, takes at
// most one pending capture, applies the configured length bounds and the repeat suppression, and emits
// what passes. Connect its signals with queued connections (the default across threads) so that the
// receivers run on the GUI thread.
class CaptureWorker : public QThread {
    Q_OBJECT
public:
    static constexpr int DEFAULT_MIN_CHARS = capture_limits::MIN_CHARS;
    static constexpr int DEFAULT_MAX_CHARS = capture_limits::WORKER_MAX_CHARS;
    static constexpr int POLL_INTERVAL_MS = capture_limits::POLL_INTERVAL_MS;
    static constexpr int STOP_WAIT_MS = capture_limits::STOP_WAIT_MS;

    explicit CaptureWorker(ActiveCapture *capture, int min_chars = DEFAULT_MIN_CHARS,
                           int max_chars = DEFAULT_MAX_CHARS, QObject *parent = nullptr,
                           int poll_interval_ms = POLL_INTERVAL_MS);
    ~CaptureWorker() override;

    // Written by the GUI thread when the settings change; read by the polling thread.
    void set_min_chars(int value) { min_chars_.store(value); }
    void set_max_chars(int value) { max_chars_.store(value); }
    int min_chars() const { return min_chars_.load(); }
    int max_chars() const { return max_chars_.load(); }

    // Ends the loop and waits up to three seconds for the thread; never throws.
    void stop();
    bool is_running() const { return is_running_.load(); }

    // One polling cycle without the sleep. The thread runs these; tests call it directly.
    void poll_once();
    // Hands every pending capture over at once, on the calling thread (the way out: the session ends,
    // the program quits). Safe while the thread still runs.
    void drain();

Q_SIGNALS:
    void captured(const QString &text, const QString &source_name);
    void capture_failed(const QString &text);

protected:
    void run() override;

private:
    ActiveCapture *capture_;
    std::atomic<int> min_chars_;
    std::atomic<int> max_chars_;
    std::atomic<bool> is_running_{true};
    const int poll_interval_ms_;
    // Takes the oldest pending capture and emits it when it passes; false when none was pending.
    bool deliver_one();

    QMutex deliver_mutex_;              // one hand-over at a time, from the thread or from drain()
    std::optional<QString> last_text_;  // under deliver_mutex_
    QMutex sleep_mutex_;
    QWaitCondition wake_;
};
