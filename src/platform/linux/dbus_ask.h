#pragma once

#include <dbus/dbus.h>

#include <string>

// One short question over D-Bus on a private connection of its own, opened for it and closed after it,
// so no other part of the program shares (or waits on) its connection.
namespace platform::dbus_ask {

// Sends `call` (taken over: unreferenced here) to the bus at `address`, or to the session bus when
// `address` is empty, and waits at most `timeout_ms` for the reply. A service that does not run is
// started for it only with `Start::service` (the accessibility bus, which starts on demand); an input
// method framework installed but not in use must stay off. The reply (the caller unreferences
// it), or null when the bus or the service cannot be reached, answers an error or takes too long.
enum class Start { no, service };
DBusMessage *ask(const std::string &address, DBusMessage *call, int timeout_ms, Start start = Start::no);

// The reply's first argument as a string or a 32-bit integer, looking through variants; `fallback` when
// there is no reply or it holds something else. Both unreference `reply`.
std::string first_string(DBusMessage *reply, const std::string &fallback = {});
int first_int(DBusMessage *reply, int fallback);

}  // namespace platform::dbus_ask
