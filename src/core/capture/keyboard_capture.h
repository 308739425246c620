#pragma once

#include "core/common/capture_limits.h"
#include "platform/desktop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The capturer: rebuilds what the user types into a captured application from key-downs, the input
// method's committed text and the focused control's text, decides when one input is finished and
// hands it over through `on_capture`. Plain C++ (standard library only): everything it consults is
// injected, so tests drive it with synthetic keys, idle passes and a stepped clock, and the Windows
// build can run it under its real keyboard hook without Qt.
namespace capture {

struct CaptureDecision {
    bool capture = false;
    std::string source_name;  // empty when not captured
    // A web browser: a password field on a page may be invisible to us, so text rebuilt from keys alone
    // is held to stricter rules there.
    bool browser = false;
};

// What the capturer consults besides the desktop. Each may be left empty for its default.
struct CaptureRules {
    // Whether typing into (process name, window title) is captured, and under which source name.
    // Default: nothing is captured.
    std::function<CaptureDecision(const std::string &process, const std::string &title, bool capture_all,
                                  bool include_excluded)>
        should_capture;
    // Whether a finished text holds a credential or the like. Default: nothing is sensitive.
    std::function<bool(const std::string &text)> is_sensitive;
    // The setting that blocks sensitive texts, asked afresh at every flush. Default: on.
    std::function<bool()> block_sensitive;
    // Monotonic time in seconds. Default: the steady clock.
    std::function<double()> clock;
    // The process whose windows are never a source: this program (the capture facade hands in its id).
    // 0: none.
    std::uint32_t own_pid = 0;
};

using CaptureCallback = std::function<void(const std::string &text, const std::string &source_name)>;

class KeyboardCapture final : private platform::KeySink {
public:
    // The bounds, under the names the capture code uses (core/common/capture_limits.h holds them).
    static constexpr int DEFAULT_MIN_CHARS = capture_limits::MIN_CHARS;
    static constexpr double DEFAULT_IDLE_TIMEOUT = capture_limits::IDLE_TIMEOUT;
    static constexpr std::size_t FOCUS_TEXT_LIMIT = capture_limits::FOCUS_TEXT_LIMIT;
    static constexpr double APP_CHECK_INTERVAL = capture_limits::APP_CHECK_INTERVAL;
    static constexpr double READ_AFTER_KEY_INTERVAL = capture_limits::READ_AFTER_KEY_INTERVAL;
    static constexpr double READ_INTERVAL = capture_limits::READ_INTERVAL;
    static constexpr double IDLE_CHECK_INTERVAL = capture_limits::IDLE_CHECK_INTERVAL;
    static constexpr double IME_POLL_INTERVAL = capture_limits::IME_POLL_INTERVAL;
    static inline const std::string UNKNOWN_PROCESS = "unknown";

    // The desktop must outlive the capturer; `on_capture` runs on whichever thread flushes.
    KeyboardCapture(platform::Desktop &desktop, CaptureRules rules, CaptureCallback on_capture,
                    int min_chars = DEFAULT_MIN_CHARS, double idle_timeout = DEFAULT_IDLE_TIMEOUT);
    // Ends the capture thread (waiting for it) without a flush.
    ~KeyboardCapture();

    KeyboardCapture(const KeyboardCapture &) = delete;
    KeyboardCapture &operator=(const KeyboardCapture &) = delete;

    // Starts the capture thread of the desktop's key source; nothing when it runs already or when the
    // desktop has no key source.
    void start();
    // Stops the capture thread (waiting up to `wait`), then flushes the input in progress.
    void stop(std::chrono::milliseconds wait = platform::KeySource::STOP_WAIT);
    bool running() const;

    // include_excluded: no value keeps the current one.
    void set_capture_all(bool flag, std::optional<bool> include_excluded = std::nullopt);
    bool capture_all() const { return capture_all_.load(); }
    bool include_excluded() const { return include_excluded_.load(); }

    int min_chars() const { return min_chars_; }
    double idle_timeout() const { return idle_timeout_; }

    // Settles the current input at once; never throws.
    void flush_now();
    // The current text, untrimmed: the control text when one was read, else the keystroke buffer.
    std::string current_buffer() const;
    // Whether the application in front was captured at the last application check.
    bool is_active() const { return active_.load(); }

    // Whether typing into `window` is captured, and under which name. The one place that keeps this
    // program's own windows out, whatever the rules say, and windows whose process cannot be told (a
    // text typed there could not be tied to one application). The name falls back to the process name.
    CaptureDecision decide(const platform::ForegroundWindow &window) const;

    // ---- the state machine, driven by the capture thread (and directly by tests) ----
    // One key-down: virtual-key code and scan code. Never throws.
    void feed_key(std::uint32_t vk_code, std::uint32_t scan_code);
    // A mouse button went down. Never throws.
    void feed_pointer_down();
    // One idle pass. Never throws.
    void idle_pass();
    // Starts the pass timers afresh, as a new capture thread does.
    void reset_pass_timers();
    // Seconds until the next idle pass has work to do (an application check, a control read, an input-
    // method poll while composing, the idle check); 0 when one is due now.
    double seconds_to_next_pass() const;

    // The steps, exposed for tests.
    bool refresh_active_app();
    bool password_field_active();
    void poll_ime();
    void refresh_uia_text();
    void check_idle();
    void flush();
    void discard_password_input();

    // The two texts behind `current_buffer`, for tests and diagnostics.
    std::string keystroke_buffer() const;
    std::string control_text() const;

    // Whether a text is made only of the characters password fields show in place of the real ones.
    static bool is_mask_only(const std::u32string &text);
    // Whether a window title reads like a login or password page.
    static bool looks_like_login_title(const std::string &title);

private:
    void on_capture_thread_start() override;
    void on_key_down(std::uint32_t vk_code, std::uint32_t scan_code) override;
    void on_pointer_down() override;
    void on_idle() override;
    std::chrono::milliseconds idle_delay() override;

    double now() const;
    bool handle_key(std::uint32_t vk_code, std::uint32_t scan_code);
    std::u32string current_text_locked() const;
    void note_control_read_locked(const std::string &text);
    void clear_texts_locked();
    bool own_texts_locked();
    void leave_unread_field_locked();
    bool key_only_text_is_safe(const std::u32string &text) const;

    platform::Desktop &desktop_;
    CaptureRules rules_;
    CaptureCallback on_capture_;
    const int min_chars_;
    const double idle_timeout_;

    std::atomic<bool> capture_all_{false};
    std::atomic<bool> include_excluded_{false};
    std::atomic<bool> active_{false};
    std::atomic<bool> need_refresh_{false};
    std::atomic<double> uia_last_read_{0.0};

    // Guards the texts, the last input time, the source names and the input-method state.
    mutable std::mutex lock_;
    std::u32string buffer_;
    std::string uia_text_;
    double last_input_time_ = 0.0;
    std::string source_name_;
    // The process of the captured window in front at the last application check; 0 when none.
    std::uint32_t front_pid_ = 0;
    // Whose the texts are: the process and source name of the window they were typed or read in, fixed
    // when the first of them arrived. A flush hands them over under this name, whatever is in front.
    std::uint32_t text_pid_ = 0;
    std::string text_source_;
    std::string prev_ime_comp_;
    // Keys typed since the control's text last showed them. The application sees a key as soon as we
    // do, so a box that is closed or emptied by Enter before the next read still lacks them.
    std::u32string unread_keys_;
    bool unread_keys_exact_ = true;  // false once a Backspace went past them
    // The application in front is a browser, and its title reads like a login page.
    bool browser_ = false;
    bool login_title_ = false;
    // In a browser: the field keys go into is not known to be a non-password field. Set when the browser
    // comes in front or its title changes (a page may have loaded with any field focused) and when a Tab or a
    // click may have moved the focus while no field could be read; cleared by a read that shows a
    // non-password field's text. Text from keys alone is never kept while it is set.
    bool field_unconfirmed_ = false;
    platform::WindowHandle front_window_ = 0;
    std::string front_title_;

    // Capture thread only: the pass timers.
    std::optional<double> last_app_check_;
    double last_idle_check_ = 0.0;

    // Declared last: the capture thread ends before anything it touches goes away.
    std::unique_ptr<platform::KeySource> key_source_;
};

}  // namespace capture
