#pragma once

#include <string>
#include <vector>

// Executables installed for this user, from the places Windows keeps them: the current user's uninstall
// entries, the program folders, and the shortcuts on the desktop and in the Start menu.
namespace platform::win {

struct FoundExecutable {
    std::string name;          // readable name
    std::string path;          // full path of the executable
    std::string process_name;  // its file name in lower case
};

struct ExecutableScan {
    std::vector<FoundExecutable> apps;  // in the order found, repeats included
    std::string error;                  // set when a shortcut folder that exists could not be listed
};

// The three places in order. Registry: an entry counts when "<InstallLocation>\<DisplayName>.exe" is a
// file. Program folders: every .exe directly inside each sub-folder of C:\ and D:\ "Program Files",
// "Program Files (x86)" and C:\Users\<USERNAME>\AppData\Local\Programs. Shortcuts: every .lnk directly
// in <home>\Desktop and <home>\AppData\Roaming\Microsoft\Windows\Start Menu\Programs whose target is
// an .exe. A failing uninstall key ends that place with a console line; a failing program folder is
// skipped from the failure on.
ExecutableScan scan_installed_executables();

// The places, for tests that build a fake system in a temporary prefix.
std::vector<std::string> program_folders();
std::vector<std::string> shortcut_folders();

}  // namespace platform::win
