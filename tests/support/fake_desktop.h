#pragma once

#include "platform/desktop.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A scripted desktop for tests: every answer is what the test set last, every call is recorded by
// name, and its key source plays back queued key events on a real capture thread. Thread-safe.
//
// Key translation: `vk::PACKET` gives the character whose code point is the scan code (as injected
// Unicode input does on Windows); any other key gives what `set_translation` set for it, else nothing.
namespace fake {

class FakeDesktop : public platform::Desktop {
public:
    FakeDesktop();
    ~FakeDesktop() override;

    const char *name() const override { return "fake"; }

    // ---- scripting ----
    void set_foreground(std::optional<platform::ForegroundWindow> window);
    // Shorthand: a window of `process` with that title and pid (the handle is the pid).
    void set_foreground(const std::string &process, const std::string &title = {}, std::uint32_t pid = 1);
    void set_focus_window(platform::WindowHandle handle);
    void set_password_focus(bool password);
    void set_focused_text(const std::string &text);
    void set_ime(const std::string &composition, const std::string &result);
    void set_ctrl_or_alt(bool held);
    // AltGr as Windows reports it: also set Ctrl or Alt held.
    void set_altgr(bool held);
    void set_logo(bool held);
    void set_shift(bool held);
    void set_letters_belong_to_ime(bool belong);
    void set_translation(std::uint32_t vk_code, const std::string &text);
    // Every later call throws std::runtime_error (a backend that breaks its promise of neutral answers).
    void set_failing(bool failing);
    void set_installed_apps(platform::InstalledAppScan scan);

    // ---- the key source ----
    // Whether the next capture thread manages to open (a refused hook when false).
    void set_key_source_opens(bool opens);
    // Queues one key-down for the capture thread.
    void queue_key(std::uint32_t vk_code, std::uint32_t scan_code = 0);
    // While held, the capture thread hangs inside its pump (a read that does not return).
    void hold_pump(bool held);
    // Times the pump found nothing waiting, each followed by an idle pass of the sink.
    int idle_passes() const;
    int interrupts() const;

    // ---- the record ----
    // On by default; off keeps no record (benchmarks).
    void set_recording(bool on);
    int count(const std::string &call) const;
    std::vector<std::string> calls() const;
    void clear_calls();

    // ---- platform::Desktop ----
    std::optional<platform::ForegroundWindow> foreground_window() override;
    platform::WindowHandle focus_window() override;
    bool focus_is_password() override;
    platform::FocusedText focused_text(std::size_t max_chars) override;
    platform::ImeStrings ime_strings() override;
    bool ctrl_or_alt_held() override;
    bool altgr_held() override;
    bool logo_held() override;
    bool shift_held() override;
    bool letters_belong_to_ime() override;
    std::string translate_key(std::uint32_t vk_code, std::uint32_t scan_code) override;
    std::unique_ptr<platform::KeySource> make_key_source() override;
    platform::InstalledAppScan installed_apps() override;

private:
    class Pump;
    friend class Pump;

    // Records the call and throws when failing; call with mutex_ held.
    void note(const char *call);

    mutable std::mutex mutex_;
    std::condition_variable pump_released_;
    std::optional<platform::ForegroundWindow> foreground_;
    platform::WindowHandle focus_ = 0;
    bool password_ = false;
    std::string focused_text_;
    platform::ImeStrings ime_;
    bool ctrl_alt_ = false;
    bool altgr_ = false;
    bool logo_ = false;
    bool shift_ = false;
    bool letters_ime_ = false;
    std::map<std::uint32_t, std::string> translations_;
    bool failing_ = false;
    platform::InstalledAppScan installed_;
    bool opens_ = true;
    bool pump_held_ = false;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> keys_;
    int idle_passes_ = 0;
    int interrupts_ = 0;
    bool recording_ = true;
    std::vector<std::string> calls_;
};

}  // namespace fake
