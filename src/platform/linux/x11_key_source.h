#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform::x11 {

// One key-down seen anywhere in the X session.
struct KeyDown {
    int vk = 0;        // virtual-key code the capture engine understands (0 when none applies)
    std::string text;  // what the key types with the current layout and modifiers, UTF-8; may be empty
    bool ctrl_or_alt = false;
};

// Receives every key-down of the X11 session through the RECORD extension on a thread of its own.
// When no event is pending it calls the idle callback and waits up to 50 ms for the next event.
class KeySource {
public:
    using KeyFn = std::function<void(const KeyDown &)>;
    using IdleFn = std::function<void()>;

    KeySource() = default;
    ~KeySource();
    KeySource(const KeySource &) = delete;
    KeySource &operator=(const KeySource &) = delete;

    // False when there is no X display or it lacks RECORD; nothing runs then.
    bool start(KeyFn on_key, IdleFn on_idle);
    // Ends the thread; returns within about two seconds.
    void stop();
    bool running() const { return running_.load(); }

    // Ctrl or Alt held, as of the last key event seen.
    bool ctrl_or_alt_held() const { return modifiers_held_.load(); }

    // Maps an X keysym to the engine's virtual-key code (0 when none applies). Exposed for tests.
    static int vk_for_keysym(unsigned long keysym);

private:
    void run();

    KeyFn on_key_;
    IdleFn on_idle_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> modifiers_held_{false};
    void *control_ = nullptr;  // Display*: translation and context control
    void *data_ = nullptr;     // Display*: the recording connection
    unsigned long context_ = 0;
};

}  // namespace platform::x11
