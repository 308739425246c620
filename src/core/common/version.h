#pragma once

#include <QString>

// The program's version and the rule by which files shipped with the program are found.
namespace version {

// Set once, in the top-level CMakeLists.txt (project VERSION), for the program, the packages and the CLI.
inline constexpr const char *VERSION = QUILLNEST_VERSION;

// How this process was started: from an installed copy (executable in the base folder, shipped files
// in its data folder or beside it) or from the build tree of a source checkout.
struct BaseLocation {
    QString dir;
    bool installed = false;
    // Where an installed copy keeps its shipped files: `<base>/_internal` for the Windows layout, or
    // `<base>/../share/quillnest` for a Linux install under a prefix (/usr/bin -> /usr/share/quillnest).
    QString internal_dir;
};

// The base folder, fixed the first time it is asked for.
const BaseLocation &base_location();
QString BASE_DIR();

// Absolute path of a file or folder shipped with the program.
QString resource_path(const QString &relative);

// The rule itself, for a given base: `_internal/<relative>` wins in an installed build when it exists.
QString resource_path_in(const BaseLocation &base, const QString &relative);

// Decides where the base folder is, given the folder that holds the executable.
BaseLocation detect_base_location(const QString &executable_dir);

}  // namespace version
