#pragma once

#include <QFileDevice>
#include <QString>

// Where Quillnest keeps its own files. Every module asks here, never the environment itself.
namespace app_paths {

inline constexpr const char *APP_DIR_NAME = "Quillnest";

// The per-user application-data folder, created owner-only when missing (a failure is ignored):
// Windows: %APPDATA%\Quillnest, or <home>\Quillnest when APPDATA is unset or empty.
// Linux and others: $APPDATA/Quillnest when APPDATA is set (tests use this), else
// $XDG_CONFIG_HOME/Quillnest, else ~/.config/Quillnest.
QString app_data_dir();

// app_data_dir()/name.
QString app_data_file(const QString &name);

// Takes the rights of group and others away from the file or folder where the system has Unix modes
// (so a new one ends up 0600, a new folder 0700): the library, the settings, the logs and the exports
// hold what the user typed. The owner's own rights are left as they are: a folder the user made
// read-only (0500) stays so. On Windows the user's profile already keeps them private and nothing
// changes there. False when it failed.
bool make_owner_only(const QString &path);
// Those rights, for a file (QSaveFile::setPermissions before commit) or a folder.
QFileDevice::Permissions owner_only_rights(bool folder);

// Creates the folder (and its parents) when missing and makes the folder itself owner-only. The
// program's own folders only: a folder the user chose keeps its rights. False when it is not there.
bool make_private_dir(const QString &dir);

}  // namespace app_paths
