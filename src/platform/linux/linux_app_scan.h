#pragma once

#include <string>
#include <vector>

namespace platform::xdg {

struct InstalledApp {
    std::string name;          // readable name
    std::string path;          // full path of the executable
    std::string process_name;  // the executable's file name in lower case
};

// Applications installed for this user, in this order: desktop entries (the system's, then the user's
// ~/.local/share/applications; Name and the program of Exec), executables directly inside the folders
// of /opt, and executables directly in ~/.local/bin. Unreadable places are skipped.
// `data_dirs` and `home` default to the XDG environment; tests pass their own.
std::vector<InstalledApp> scan_installed(const std::vector<std::string> &application_dirs,
                                         const std::vector<std::string> &program_dirs,
                                         const std::vector<std::string> &bin_dirs);
std::vector<InstalledApp> scan_installed();

// The program an Exec line starts: its first word, unquoted, with a leading `env VAR=value ...` skipped.
std::string exec_program(const std::string &exec_line);

}  // namespace platform::xdg
