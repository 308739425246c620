#include "platform/linux/dbus_ask.h"

namespace platform::dbus_ask {

namespace {

DBusConnection *open(const std::string &address, DBusError *error) {
    if (address.empty()) {
        return dbus_bus_get_private(DBUS_BUS_SESSION, error);
    }
    DBusConnection *bus = dbus_connection_open_private(address.c_str(), error);
    if (bus != nullptr && !dbus_bus_register(bus, error)) {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return nullptr;
    }
    return bus;
}

// The first argument, through any variants around it; false when there is none.
bool first_argument(DBusMessage *reply, DBusMessageIter *iter) {
    if (reply == nullptr || !dbus_message_iter_init(reply, iter)) {
        return false;
    }
    while (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(iter, &inner);
        *iter = inner;
    }
    return true;
}

}  // namespace

DBusMessage *ask(const std::string &address, DBusMessage *call, int timeout_ms, Start start) {
    if (call == nullptr) {
        return nullptr;
    }
    dbus_message_set_auto_start(call, start == Start::service ? TRUE : FALSE);
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *bus = open(address, &error);
    DBusMessage *reply = nullptr;
    if (bus != nullptr) {
        dbus_connection_set_exit_on_disconnect(bus, FALSE);
        reply = dbus_connection_send_with_reply_and_block(bus, call, timeout_ms, &error);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
    dbus_message_unref(call);
    dbus_error_free(&error);
    return reply;
}

std::string first_string(DBusMessage *reply, const std::string &fallback) {
    std::string out = fallback;
    DBusMessageIter iter;
    if (first_argument(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_STRING) {
        const char *value = nullptr;
        dbus_message_iter_get_basic(&iter, &value);
        out = value != nullptr ? value : "";
    }
    if (reply != nullptr) {
        dbus_message_unref(reply);
    }
    return out;
}

int first_int(DBusMessage *reply, int fallback) {
    int out = fallback;
    DBusMessageIter iter;
    if (first_argument(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_INT32) {
        dbus_int32_t value = 0;
        dbus_message_iter_get_basic(&iter, &value);
        out = value;
    }
    if (reply != nullptr) {
        dbus_message_unref(reply);
    }
    return out;
}

}  // namespace platform::dbus_ask
