#pragma once

#include "platform/autostart.h"

#include <optional>
#include <string>
#include <vector>

// Start at login on freedesktop desktops: an autostart entry, quillnest.desktop, in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when XDG_CONFIG_HOME is unset or not absolute).
// The entry's Exec command names the executable as one quoted argument.
namespace platform {

inline constexpr const char *XDG_AUTOSTART_FILE_NAME = "quillnest.desktop";

class XdgAutostartStore : public AutostartStore {
public:
    // `config_home` empty: read XDG_CONFIG_HOME / HOME at every call.
    explicit XdgAutostartStore(std::string config_home = {});

    const char *name() const override { return "xdg"; }
    AutostartEntry read() const override;
    bool write(const std::string &executable) override;
    bool remove() override;

    // Full path of the entry file; empty when no configuration folder can be found.
    std::string entry_path() const;

private:
    std::string config_home_;
};

namespace xdg {

// One command-line argument quoted for an Exec key: in double quotes, with `"`, `` ` ``, `$` and `\`
// escaped by a backslash, and `%` doubled.
std::string quote_exec_argument(const std::string &argument);
// The Exec command split into its arguments; no value when it is malformed or uses a field code.
std::optional<std::vector<std::string>> split_exec(const std::string &command);

// The escapes of a string value (\s \n \t \r \\), applied when writing and undone when reading;
// unescape gives no value on an unknown escape.
std::string escape_value(const std::string &value);
std::optional<std::string> unescape_value(const std::string &value);

// The whole entry that starts `executable`.
std::string entry_text(const std::string &executable);
// What an entry file says. An entry that is hidden or switched off counts as absent; one whose group,
// type or Exec command is not what entry_text writes has no program (it counts as stale).
AutostartEntry parse_entry(const std::string &text);

}  // namespace xdg

}  // namespace platform
