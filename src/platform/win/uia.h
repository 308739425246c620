#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The focused element through UI Automation: its password flag and its text. The client is made once
// per thread, on first use, in that thread's COM apartment (the hook thread initialises COM); when it
// cannot be made (no UI Automation on this system) it stays absent for the thread's life and every
// call answers "absent" so the caller falls back. Every query first bounds the client's waits to 1 s.
namespace platform::win::uia {

// Whether this thread has a client (makes it on first call).
bool available();

// IsPassword of the focused element; no value when there is no client or no focused element. A flag
// that cannot be read counts as false.
std::optional<bool> focused_is_password();

// The focused element's text, at most `max_chars` code points: its Value, else its Text pattern's
// document text. Empty for a password element or one whose password flag cannot be read, without a
// client or focused element, and on failure.
std::string focused_text(std::size_t max_chars);

// The focused element's text as `focused_text` reads it, and its password flag, in one look at the
// element: a password element is told apart from an empty one.
struct FocusedRead {
    bool element = false;   // a focused element was found
    bool password = false;  // its IsPassword is set (text then empty)
    std::string text;
};
FocusedRead read_focused(std::size_t max_chars);

// Releases this thread's client; call before the thread leaves its COM apartment.
void release();

}  // namespace platform::win::uia
