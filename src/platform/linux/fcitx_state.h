#pragma once

#include <optional>
#include <string>

// Fcitx 5, the input method framework most Chinese users of Linux type with, asked over its controller
// on the session bus (org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1).
namespace platform::fcitx {

struct State {
    // State(): 0 no input context has the focus, 1 the group's first input method (a keyboard layout) is
    // on, 2 another one (pinyin, for instance) is.
    int state = 0;
    std::string input_method;  // CurrentInputMethod(): "keyboard-us", "pinyin", "" without a focused context
};

// Its state now; no value when Fcitx 5 does not run here or does not answer within 300 ms.
std::optional<State> controller_state();

// Whether letters typed now go to an input method that composes them: one is active and it is no
// keyboard layout. Pinyin's own English mode is a switch to the group's first input method, so it
// reads as inactive.
bool letters_belong_to_input_method(const std::optional<State> &state);

}  // namespace platform::fcitx
