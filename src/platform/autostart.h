#pragma once

#include <memory>
#include <optional>
#include <string>

// The current user's start-at-login registration of Quillnest: one entry whose value is the command
// that starts the program. Plain C++ (UTF-8 std::string), no Qt.
//   Windows: the value `AUTOSTART_VALUE_NAME` (REG_SZ) under HKEY_CURRENT_USER\`AUTOSTART_RUN_KEY`,
//            holding the executable's absolute path without quotes or arguments.
//   Linux:   the XDG autostart file $XDG_CONFIG_HOME/autostart/quillnest.desktop; its value is the
//            Exec command.
namespace platform {

inline constexpr const char *AUTOSTART_RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The program's Chinese name, written in UTF-8.
inline constexpr const char *AUTOSTART_VALUE_NAME = "\xE7\xAC\x94\xE5\xB7\xA2";

struct AutostartEntry {
    // The stored value (Run value data; Exec command). Empty when there is none or it cannot be read.
    std::string value;
    // The part of the value that names the program, as the stale-path check reads it: on Windows the
    // value itself; on Linux the one argument of the Exec command. No value when the entry was edited
    // into something that does not plainly start one program (it then counts as stale).
    std::optional<std::string> program;
};

class AutostartStore {
public:
    virtual ~AutostartStore() = default;

    // Name of the implementation ("null", "xdg", "windows"), for diagnostics.
    virtual const char *name() const = 0;

    virtual AutostartEntry read() const = 0;
    // Registers `executable` (an absolute path, native separators) to start at login. True on success.
    virtual bool write(const std::string &executable) = 0;
    // Removes the registration; true on success, also when there was none.
    virtual bool remove() = 0;
};

// The store this build carries.
std::unique_ptr<AutostartStore> make_autostart_store();

// A store that keeps nothing: reads no entry, refuses writes. What is used until a real one is installed.
std::unique_ptr<AutostartStore> make_null_autostart_store();

}  // namespace platform
