/*
 * Opens a library file straight through the SQLite wrapper, read-only where it only reads, to
 * count its undeleted prompts or to copy it with the online backup; any StorageError becomes -1 or
 * false.
 */
#include "core/library/library_file.h"

#include "core/library/sqlite_db.h"

#include <QFileInfo>

namespace library_file {

qint64 count_live_rows(const QString &path) {
    if (!QFileInfo(path).isFile()) {
        return -1;
    }
    try {
        sqlite::Database db;
        db.open(path, sqlite::Database::Mode::ReadOnly);
        // COALESCE counts a row whose is_deleted is NULL as live.
        sqlite::Statement count =
            db.prepare("SELECT COUNT(*) FROM prompts WHERE COALESCE(is_deleted, 0) = 0");
        return count.step() ? count.int64(0) : -1;
    } catch (const sqlite::StorageError &) {
        return -1;
    }
}

bool backup_copy(const QString &from, const QString &to) {
    try {
        sqlite::Database source;
        source.open(from, sqlite::Database::Mode::ReadOnly);
        sqlite::Database target;
        target.open(to);
        source.backup_to(target);
        return true;
    } catch (const sqlite::StorageError &) {
        return false;
    }
}

}  // namespace library_file
