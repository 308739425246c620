#pragma once

#include <QString>

// A library file taken as a whole, without opening it as the program's library: counting its records
// and copying it while it may be in use (moving the library of an earlier version).
namespace library_file {

// Live rows (is_deleted 0 or missing) of the library file at `path`; -1 when it cannot be read.
qint64 count_live_rows(const QString &path);
// Copies the library at `from` to `to` through SQLite's online backup; false when either side fails.
bool backup_copy(const QString &from, const QString &to);

}  // namespace library_file
