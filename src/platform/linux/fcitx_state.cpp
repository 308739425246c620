#include "platform/linux/fcitx_state.h"

#include "platform/linux/dbus_ask.h"

namespace platform::fcitx {

namespace {

constexpr int TIMEOUT_MS = 300;
constexpr int ACTIVE = 2;

DBusMessage *ask_controller(const char *method) {
    return dbus_ask::ask({},
                         dbus_message_new_method_call("org.fcitx.Fcitx5", "/controller",
                                                      "org.fcitx.Fcitx.Controller1", method),
                         TIMEOUT_MS);
}

}  // namespace

std::optional<State> controller_state() {
    DBusMessage *reply = ask_controller("State");
    if (reply == nullptr) {
        return std::nullopt;
    }
    State state;
    state.state = dbus_ask::first_int(reply, 0);
    state.input_method = dbus_ask::first_string(ask_controller("CurrentInputMethod"));
    return state;
}

bool letters_belong_to_input_method(const std::optional<State> &state) {
    return state && state->state == ACTIVE && !state->input_method.empty() &&
           state->input_method.rfind("keyboard-", 0) != 0;
}

}  // namespace platform::fcitx
