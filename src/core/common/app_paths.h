#pragma once

#include <QString>

// Where Quillnest keeps its own files. Every module asks here, never the environment itself.
namespace app_paths {

inline constexpr const char *APP_DIR_NAME = "Quillnest";

// The per-user application-data folder, created when missing (a failure to create it is ignored):
// Windows: %APPDATA%\Quillnest, or <home>\Quillnest when APPDATA is unset or empty.
// Linux and others: $APPDATA/Quillnest when APPDATA is set (tests use this), else
// $XDG_CONFIG_HOME/Quillnest, else ~/.config/Quillnest.
QString app_data_dir();

// app_data_dir()/name.
QString app_data_file(const QString &name);

}  // namespace app_paths
