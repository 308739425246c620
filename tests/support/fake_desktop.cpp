/*
 * Implements the scripted desktop. Each setter stores a value under the one mutex, and each
 * platform::Desktop query records its name through note and then returns the stored value. The key
 * source is a PumpedKeySource around a private Pump, which links the test thread to the capture
 * thread: queue_key appends to keys_, pump takes the whole queue under the lock and hands it to
 * the sink, and hold_pump can park pump on pump_released_ until it is released. The idle-pass and
 * interrupt counters let a test see how often the capture loop found nothing or was told to stop.
 */
#include "fake_desktop.h"

#include "platform/pumped_key_source.h"
#include "platform/utf8.h"

#include <algorithm>
#include <stdexcept>

namespace fake {

// Holds only a reference to its desktop, so the desktop must outlive every key source that
// make_key_source returned.
class FakeDesktop::Pump final : public platform::KeyPump {
public:
    explicit Pump(FakeDesktop &desktop) : desktop_(desktop) {}

    // The open is recorded even when it is refused; when failing is set, note throws out of open
    // instead of answering.
    bool open() override {
        std::lock_guard lock(desktop_.mutex_);
        desktop_.note("key_source_open");
        return desktop_.opens_;
    }

    bool pump(platform::KeySink &sink) override {
        std::deque<std::pair<std::uint32_t, std::uint32_t>> keys;
        {
            std::unique_lock lock(desktop_.mutex_);
            // The predicate rechecks pump_held_ after every wakeup, so a spurious wakeup cannot
            // let a held pump through; hold_pump(false) is what ends the wait.
            desktop_.pump_released_.wait(lock, [this] { return !desktop_.pump_held_; });
            // Swapping takes every queued key at once and leaves keys_ empty, so keys queued while
            // this batch is delivered arrive on the next pass.
            keys.swap(desktop_.keys_);
            if (keys.empty()) {
                // Only passes that found no keys are counted; a pass that delivered keys returns
                // true and leaves the counter alone.
                ++desktop_.idle_passes_;
                return false;
            }
        }
        // Delivery runs after the lock is released, so a sink that calls back into this desktop
        // does not block on the non-recursive mutex.
        for (const auto &[vk_code, scan_code] : keys) {
            sink.on_key_down(vk_code, scan_code);
        }
        return true;
    }

    void close() override {
        std::lock_guard lock(desktop_.mutex_);
        desktop_.note("key_source_close");
    }

    void interrupt() override {
        // Only counts the request: it neither wakes a held pump nor empties the queue.
        std::lock_guard lock(desktop_.mutex_);
        ++desktop_.interrupts_;
    }

private:
    FakeDesktop &desktop_;
};

FakeDesktop::FakeDesktop() = default;
FakeDesktop::~FakeDesktop() = default;

// The name is recorded before the throw, so a failing call still shows in calls(); turning
// recording off does not stop the throw.
void FakeDesktop::note(const char *call) {
    if (recording_) {
        calls_.emplace_back(call);
    }
    if (failing_) {
        throw std::runtime_error(std::string("fake desktop: ") + call + " failed");
    }
}

void FakeDesktop::set_foreground(std::optional<platform::ForegroundWindow> window) {
    std::lock_guard lock(mutex_);
    foreground_ = std::move(window);
}

void FakeDesktop::set_foreground(const std::string &process, const std::string &title, std::uint32_t pid) {
    set_foreground(platform::ForegroundWindow{pid, pid, process, title});
}

void FakeDesktop::set_focus_window(platform::WindowHandle handle) {
    std::lock_guard lock(mutex_);
    focus_ = handle;
}

void FakeDesktop::set_password_focus(bool password) {
    std::lock_guard lock(mutex_);
    password_ = password;
}

void FakeDesktop::set_focused_text(const std::string &text) {
    std::lock_guard lock(mutex_);
    focused_text_ = text;
}

void FakeDesktop::set_ime(const std::string &composition, const std::string &result) {
    std::lock_guard lock(mutex_);
    ime_ = {composition, result};
}

void FakeDesktop::set_ctrl_or_alt(bool held) {
    std::lock_guard lock(mutex_);
    ctrl_alt_ = held;
}

void FakeDesktop::set_altgr(bool held) {
    std::lock_guard lock(mutex_);
    altgr_ = held;
}

void FakeDesktop::set_logo(bool held) {
    std::lock_guard lock(mutex_);
    logo_ = held;
}

void FakeDesktop::set_shift(bool held) {
    std::lock_guard lock(mutex_);
    shift_ = held;
}

void FakeDesktop::set_letters_belong_to_ime(bool belong) {
    std::lock_guard lock(mutex_);
    letters_ime_ = belong;
}

void FakeDesktop::set_translation(std::uint32_t vk_code, const std::string &text) {
    std::lock_guard lock(mutex_);
    translations_[vk_code] = text;
}

void FakeDesktop::set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

void FakeDesktop::set_installed_apps(platform::InstalledAppScan scan) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(scan);
}

void FakeDesktop::set_key_source_opens(bool opens) {
    std::lock_guard lock(mutex_);
    opens_ = opens;
}

void FakeDesktop::queue_key(std::uint32_t vk_code, std::uint32_t scan_code) {
    std::lock_guard lock(mutex_);
    keys_.emplace_back(vk_code, scan_code);
}

// Notifies after the lock is released, so the woken pump can take the mutex at once and re-read
// pump_held_.
void FakeDesktop::hold_pump(bool held) {
    {
        std::lock_guard lock(mutex_);
        pump_held_ = held;
    }
    pump_released_.notify_all();
}

int FakeDesktop::idle_passes() const {
    // Read under the lock because the capture thread writes the counter.
    std::lock_guard lock(mutex_);
    return idle_passes_;
}

int FakeDesktop::interrupts() const {
    std::lock_guard lock(mutex_);
    return interrupts_;
}

void FakeDesktop::set_recording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

int FakeDesktop::count(const std::string &call) const {
    std::lock_guard lock(mutex_);
    // Counts exact name matches only: "focus_window" does not count "foreground_window".
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

std::vector<std::string> FakeDesktop::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can walk it while the capture thread keeps recording.
    return calls_;
}

void FakeDesktop::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::optional<platform::ForegroundWindow> FakeDesktop::foreground_window() {
    std::lock_guard lock(mutex_);
    note("foreground_window");
    return foreground_;
}

platform::WindowHandle FakeDesktop::focus_window() {
    std::lock_guard lock(mutex_);
    note("focus_window");
    return focus_;
}

bool FakeDesktop::focus_is_password() {
    std::lock_guard lock(mutex_);
    note("focus_is_password");
    return password_;
}

platform::FocusedText FakeDesktop::focused_text(std::size_t max_chars) {
    std::lock_guard lock(mutex_);
    note("focused_text");
    // Password focus overrides any text set: the answer is empty with the flag true, whatever
    // set_focused_text stored.
    if (password_) {
        return {std::string(), true};
    }
    return {utf8::left(focused_text_, max_chars), false};
}

platform::ImeStrings FakeDesktop::ime_strings() {
    std::lock_guard lock(mutex_);
    note("ime_strings");
    return ime_;
}

bool FakeDesktop::ctrl_or_alt_held() {
    std::lock_guard lock(mutex_);
    note("ctrl_or_alt_held");
    return ctrl_alt_;
}

bool FakeDesktop::altgr_held() {
    std::lock_guard lock(mutex_);
    note("altgr_held");
    return altgr_;
}

bool FakeDesktop::logo_held() {
    std::lock_guard lock(mutex_);
    note("logo_held");
    return logo_;
}

bool FakeDesktop::shift_held() {
    std::lock_guard lock(mutex_);
    note("shift_held");
    return shift_;
}

bool FakeDesktop::letters_belong_to_ime() {
    std::lock_guard lock(mutex_);
    note("letters_belong_to_ime");
    return letters_ime_;
}

std::string FakeDesktop::translate_key(std::uint32_t vk_code, std::uint32_t scan_code) {
    std::lock_guard lock(mutex_);
    note("translate_key");
    // The PACKET case ignores translations_: scan code 0x41 gives "A" even if a translation was
    // set for PACKET.
    if (vk_code == platform::vk::PACKET) {
        std::string out;
        utf8::append(out, static_cast<char32_t>(scan_code));
        return out;
    }
    const auto it = translations_.find(vk_code);
    return it == translations_.end() ? std::string() : it->second;
}

std::unique_ptr<platform::KeySource> FakeDesktop::make_key_source() {
    {
        std::lock_guard lock(mutex_);
        note("make_key_source");
    }
    return std::make_unique<platform::PumpedKeySource>(std::make_shared<Pump>(*this));
}

platform::InstalledAppScan FakeDesktop::installed_apps() {
    std::lock_guard lock(mutex_);
    note("installed_apps");
    return installed_;
}

}  // namespace fake
