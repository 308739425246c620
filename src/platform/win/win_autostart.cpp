#include "platform/win/win_autostart.h"

#include "platform/win/registry.h"

namespace platform {

AutostartEntry WinAutostartStore::read() const {
    AutostartEntry entry;
    entry.value = win::read_user_string(AUTOSTART_RUN_KEY, AUTOSTART_VALUE_NAME).value_or(std::string());
    entry.program = entry.value;  // Windows starts the value as it stands
    return entry;
}

bool WinAutostartStore::write(const std::string &executable) {
    return win::write_user_string(AUTOSTART_RUN_KEY, AUTOSTART_VALUE_NAME, executable);
}

bool WinAutostartStore::remove() {
    return win::delete_user_value(AUTOSTART_RUN_KEY, AUTOSTART_VALUE_NAME);
}

}  // namespace platform
