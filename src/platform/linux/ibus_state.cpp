#include "platform/linux/ibus_state.h"

#include "platform/linux/dbus_ask.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform::ibus {

namespace {

std::string first_line(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string bus_address() {
    if (const char *address = std::getenv("IBUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return {};
    }
    // ":1.0" and "host:1" name display 1.
    std::string number = display;
    number = number.substr(number.rfind(':') + 1);
    number = number.substr(0, number.find('.'));
    std::string host = display;
    host = host.substr(0, host.rfind(':'));
    if (host.empty()) {
        host = "unix";
    }
    std::string machine = first_line("/etc/machine-id");
    if (machine.empty()) {
        machine = first_line("/var/lib/dbus/machine-id");
    }
    std::string config;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        config = xdg;
    } else if (const char *home = std::getenv("HOME"); home != nullptr) {
        config = std::string(home) + "/.config";
    }
    if (machine.empty() || config.empty()) {
        return {};
    }
    std::ifstream in(config + "/ibus/bus/" + machine + "-" + host + "-" + number);
    for (std::string line; std::getline(in, line);) {
        static const std::string KEY = "IBUS_ADDRESS=";
        if (line.rfind(KEY, 0) == 0) {
            return line.substr(KEY.size());
        }
    }
    return {};
}

// The engine description is a variant holding ("IBusEngineDesc", attachments, name, ...).
std::string engine_name(DBusMessageIter *iter) {
    while (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(iter, &inner);
        *iter = inner;
    }
    if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_STRUCT) {
        return {};
    }
    DBusMessageIter field;
    dbus_message_iter_recurse(iter, &field);
    for (int i = 0; i < 2; ++i) {
        if (!dbus_message_iter_next(&field)) {
            return {};
        }
    }
    if (dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) {
        return {};
    }
    const char *name = nullptr;
    dbus_message_iter_get_basic(&field, &name);
    return name != nullptr ? name : "";
}

}  // namespace

std::string global_engine() {
    const std::string address = bus_address();
    if (address.empty()) {
        return {};
    }
    DBusMessage *call = dbus_message_new_method_call("org.freedesktop.IBus", "/org/freedesktop/IBus",
                                                     "org.freedesktop.DBus.Properties", "Get");
    const char *iface = "org.freedesktop.IBus";
    const char *property = "GlobalEngine";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusMessage *reply = dbus_ask::ask(address, call, 500);
    std::string name;
    if (reply != nullptr) {
        DBusMessageIter iter;
        if (dbus_message_iter_init(reply, &iter)) {
            name = engine_name(&iter);
        }
        dbus_message_unref(reply);
    }
    return name;
}

bool letters_belong_to_input_method() {
    const std::string engine = global_engine();
    return !engine.empty() && engine.rfind("xkb:", 0) != 0;
}

}  // namespace platform::ibus
