#pragma once

#include "platform/pumped_key_source.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform::x11 {

// What the last key-down typed, shared between the key pump and the desktop's `translate_key`. Both
// run on the capture thread; the lock only guards against a pump of an earlier start still finishing.
class TypedKeys {
public:
    void set(std::uint32_t scan, std::string text) {
        std::lock_guard lock(mutex_);
        scan_ = scan;
        text_ = std::move(text);
    }
    std::string text_for(std::uint32_t scan) const {
        std::lock_guard lock(mutex_);
        return scan == scan_ ? text_ : std::string();
    }
    // Ctrl or Alt as it was when the key-down being handled happened (set per key, not per batch).
    std::atomic<bool> ctrl_or_alt{false};
    // Shift likewise, for Shift+Enter.
    std::atomic<bool> shift{false};

private:
    mutable std::mutex mutex_;
    std::uint32_t scan_ = 0;
    std::string text_;
};

// One key-down as recorded.
struct KeyDown {
    std::uint32_t vk = 0;      // engine key code
    std::string text;          // what it types with the layout and modifiers of the event, UTF-8
    bool ctrl_or_alt = false;  // held when the key went down
    bool shift = false;
    bool pointer = false;  // not a key: a mouse button went down
};

// Receives every key-down of the X11 session through the RECORD extension. The capture thread's loop
// (PumpedKeySource) calls `pump` until nothing waits, then runs the idle pass and sleeps 50 ms.
class RecordKeyPump final : public KeyPump {
public:
    explicit RecordKeyPump(std::shared_ptr<TypedKeys> typed) : typed_(std::move(typed)) {}
    ~RecordKeyPump() override { close(); }

    bool open() override;
    bool pump(KeySink &sink) override;
    void close() override;

    // Maps an X keysym to the engine's key code. Keys that type text and have no code of their own get
    // OTHER_KEY, so the engine asks `translate_key` for their text.
    static std::uint32_t vk_for_keysym(unsigned long keysym);
    // Whether a key typed in this modifier state is a shortcut: Ctrl, Alt or Super (the logo key) held.
    // AltGr (ISO_Level3_Shift), Shift, Caps Lock and Num Lock type text.
    static bool shortcut_state(unsigned state);
    static constexpr std::uint32_t OTHER_KEY = 0xFF;

    // Called from the record callback on the capture thread.
    void recorded(unsigned keycode, unsigned state, bool press);
    void recorded_button(unsigned button);

private:
    std::shared_ptr<TypedKeys> typed_;
    std::vector<KeyDown> pending_;
    std::uint32_t serial_ = 0;
    void *control_ = nullptr;  // Display*: translation and context control
    void *data_ = nullptr;     // Display*: the recording connection
    unsigned long context_ = 0;
    bool enabled_ = false;
};

}  // namespace platform::x11
