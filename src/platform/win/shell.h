#pragma once

#include <optional>
#include <string>

// The shell: shortcut targets, known folders, opening a folder in Explorer.
namespace platform::win {

// The target path of a shortcut (.lnk) file, read through the shell's link object without resolving or
// searching; no value when the file cannot be loaded as a shortcut or has no path target (a link to a
// virtual item such as a control-panel page). Initialises COM on the calling thread when needed.
std::optional<std::string> shortcut_target(const std::string &lnk_path);

// Writes a shortcut at `lnk_path` pointing to `target`. True on success.
bool create_shortcut(const std::string &lnk_path, const std::string &target);

// The user's home folder (USERPROFILE, else the profile known folder); empty when unknown.
std::string home_folder();

// An environment variable; empty when not set.
std::string environment(const std::string &name);

// Opens the folder in Explorer. True when the shell accepted the request.
bool open_folder(const std::string &folder);

}  // namespace platform::win
