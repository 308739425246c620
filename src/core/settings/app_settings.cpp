/*
 * Keeps the user's preferences in one JSON file and decides where the library database lives. load
 * lays the file's object over DEFAULTS. save merges a set of keys into whatever the file holds at
 * that moment and writes it whole, first keeping an unreadable file beside it; get, set_value and
 * device_id all go through these two. AppSettings loads once, then fills in a device id and renews
 * old length defaults, and keeps its raw map and parsed Settings in step on every update. The data
 * folder is checked by a write probe on each call, and a legacy library is copied only after its
 * row count verifies.
 */
#include "core/settings/app_settings.h"

#include "core/common/app_paths.h"
#include "core/common/json_file.h"
#include "core/common/text_utils.h"
#include "core/common/version.h"
#include "core/library/library_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace app_settings {

// Built during static initialisation from a default-constructed Settings. load and save both start
// from it, so every key of the table is present in what they return or write.
const Map DEFAULTS = to_map(Settings{});

namespace {

// Earlier versions wrote these length limits as their defaults.
constexpr int OLD_DEFAULT_MIN_CHARS = 10;
constexpr int OLD_DEFAULT_MAX_CHARS = 20000;

// Compared as a double: a stored 10 or 10.0 matches 10, but the string "10" does not.
bool is_number(const Map &value, double expected) {
    return value.is_number() && value.get<double>() == expected;
}

// Relative paths are taken against the working directory; used so that two spellings of one file
// compare equal.
QString absolute_clean(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Byte for byte, keeping the file's times.
bool plain_copy(const QString &from, const QString &to) {
    // The target is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        return false;
    }
    const QFileInfo source(from);
    QFile copy(to);
    // Failing to restore the times does not fail the copy, since the bytes are already in place.
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    }
    return true;
}

// Also removes the journal, WAL and shared-memory side files named after the database, so no stale
// side file is left beside a removed copy.
void remove_database_file(const QString &path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

// The single answer that every skipped or failed migration step returns.
Map not_moved() {
    return Map{{"moved", false}};
}

// The settings file's object; `unreadable` when a file is there that is not a JSON object or cannot
// be read at all.
struct SettingsFile {
    std::optional<Map> map;
    bool unreadable = false;
};

// Unlike load, this tells an absent or empty file (no map, not unreadable) from one that is there
// but not a JSON object. For example, a file holding [1,2], or a directory at the path, counts as
// unreadable.
SettingsFile read_settings_file(const QString &path) {
    SettingsFile file;
    std::optional<Map> read = json_file::read(path);
    if (read && read->is_object()) {
        file.map = std::move(read);
    } else {
        // An empty file holds nothing to keep (a write cut off before its first byte).
        const QFileInfo info(path);
        file.unreadable = info.exists() && (!info.isFile() || info.size() > 0);
    }
    return file;
}

QString g_damaged_copy;  // guarded by the GUI thread and the command line being single-threaded here

// Copies the unreadable file to the first free "<name>.bad", "<name>.bad.2", ... beside it.
bool keep_damaged_copy(const QString &path) {
    // Tries .bad, then .bad.2 up to .bad.99. When all 99 names are taken, nothing is copied and
    // the answer is false, which makes save refuse to write.
    QString target = path + QStringLiteral(".bad");
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n) {
        target = path + QStringLiteral(".bad.") + QString::number(n);
    }
    if (QFileInfo::exists(target) || !QFile::copy(path, target)) {
        return false;
    }
    // Restricted to the owner, since the copy may hold the user's settings.
    app_paths::make_owner_only(target);
    // Kept for take_damaged_copy; a later damaged copy in the same run replaces one that was not
    // taken yet.
    g_damaged_copy = target;
    return true;
}

// Generated in this process and not saved: kept so every caller of this run sees the same id.
QString g_unsaved_device_id;

}  // namespace

QString settings_path() {
    return app_paths::app_data_file(QLatin1String(FILE_NAME));
}

// Unknown keys in the file are kept beside the defaults. A file that is not an object is ignored
// here rather than protected as it is in save, and any exception gives plain DEFAULTS.
Map load() {
    Map map = DEFAULTS;
    try {
        const std::optional<Map> file = json_file::read(settings_path());
        if (file && file->is_object()) {
            for (const auto &[key, value] : file->items()) {
                map[key] = value;
            }
        }
    } catch (...) {
        return DEFAULTS;
    }
    return map;
}

bool save(const Map &keys) {
    // Read, change and write back as one step for this process: the sync worker keeps its digests and a
    // renewed device id while the window saves other keys.
    static std::mutex file_turn;
    const std::lock_guard<std::mutex> turn(file_turn);
    try {
        if (!keys.is_object()) {
            return false;
        }
        const QString path = settings_path();
        const SettingsFile current = read_settings_file(path);
        // The user's settings are never replaced unseen: what could not be read is kept first.
        if (current.unreadable && !keep_damaged_copy(path)) {
            return false;
        }
        // Layers defaults, then the file, then keys. For example, a file holding {"a":1} and keys
        // {"a":2,"b":3} write every default plus a=2 and b=3, so keys another caller saved earlier
        // survive.
        Map map = DEFAULTS;
        if (current.map) {
            for (const auto &[key, value] : current.map->items()) {
                map[key] = value;
            }
        }
        for (const auto &[key, value] : keys.items()) {
            map[key] = value;
        }
        const std::string bytes = json_file::dump(map, 2);
        return json_file::write_bytes_atomic(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
    } catch (...) {
        return false;
    }
}

QString take_damaged_copy() {
    // Returns the path once and empties it, so a second call gives empty text.
    return std::exchange(g_damaged_copy, QString());
}

Map get(const std::string &key, const Map &fallback) {
    // Reads the file on every call; nothing is cached between calls.
    const Map map = load();
    const auto it = map.find(key);
    return it != map.end() ? *it : fallback;
}

bool set_value(const std::string &key, const Map &value) {
    return save(Map{{key, value}});
}

QString new_device_id() {
    // Id128 gives 32 hex digits with no braces or dashes; the first 12 are kept and lowercased.
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
}

QString device_id() {
    // There are three cases. A stored id wins and drops any unsaved one; an id generated earlier
    // in this run is retried; otherwise a new id is made, and it is kept in memory only when
    // saving it fails.
    QString stored = parse(load()).device_id;
    if (!stored.isEmpty()) {
        g_unsaved_device_id.clear();
        return stored;
    }
    if (!g_unsaved_device_id.isEmpty()) {
        // Tried once already: the same id for the whole run, saved now if the file has become writable.
        if (set_value(key_of(&Settings::device_id), g_unsaved_device_id.toStdString())) {
            return std::exchange(g_unsaved_device_id, QString());
        }
        return g_unsaved_device_id;
    }
    QString id = new_device_id();
    if (!set_value(key_of(&Settings::device_id), id.toStdString())) {
        g_unsaved_device_id = id;
    }
    return id;
}

bool device_id_saved() {
    return !parse(load()).device_id.isEmpty();
}

bool block_sensitive() {
    return parse(load()).capture_block_sensitive;
}

QString default_data_dir() {
    // The private-folder step runs on every call, not only on the first.
    QString dir = QDir(app_paths::app_data_dir()).filePath(QLatin1String(DATA_SUBDIR));
    app_paths::make_private_dir(dir);
    return dir;
}

QString legacy_data_dir() {
    return QFileInfo(version::resource_path(QLatin1String(DB_FILE_NAME))).absolutePath();
}

// Every fallback below gives the default folder, never the custom one: for example, a folder on a
// read-only drive, or one where the probe file cannot be removed.
QString resolve_data_dir(const QString &custom) {
    QString dir = text::trimmed(custom);
    if (dir.isEmpty()) {
        return default_data_dir();
    }
    // mkpath also succeeds when the folder already exists, so this only rules out folders that
    // cannot be created.
    if (!QDir().mkpath(dir)) {
        return default_data_dir();
    }
    const QString probe = QDir(dir).filePath(QLatin1String(WRITE_PROBE_NAME));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("1", 1) != 1) {
        return default_data_dir();
    }
    file.close();
    // Closing can report a write error that the write itself did not. The probe must also be
    // removable, so that no file is left in the user's folder.
    if (file.error() != QFileDevice::NoError || !QFile::remove(probe)) {
        return default_data_dir();
    }
    return dir;
}

Map migrate_legacy_data_dir() {
    try {
        // Exceptions from working out the legacy folder end in the same not-moved answer.
        return migrate_legacy_data_dir(legacy_data_dir());
    } catch (...) {
        return not_moved();
    }
}

Map migrate_legacy_data_dir(const QString &legacy_dir,
                            const std::function<void(const QString &)> &after_copy) {
    try {
        // A folder that the user chose is never touched.
        if (!text::trimmed(parse(load()).data_dir).isEmpty()) {
            return not_moved();
        }
        const QString new_dir = default_data_dir();
        const QString new_path = absolute_clean(QDir(new_dir).filePath(QLatin1String(DB_FILE_NAME)));
        // When a library already exists in the default folder, it is never overwritten, whether
        // the move happened before or a new library was started there.
        if (QFileInfo::exists(new_path)) {
            return not_moved();
        }
        const QString old_path = absolute_clean(QDir(legacy_dir).filePath(QLatin1String(DB_FILE_NAME)));
        // The same path means the legacy and default folders coincide, so there is nothing to
        // move.
        if (!QFileInfo(old_path).isFile() || old_path == new_path) {
            return not_moved();
        }
        const qint64 old_count = library_file::count_live_rows(old_path);
        // A count of zero or less leaves the old library where it is.
        if (old_count <= 0) {
            return not_moved();
        }
        if (!QDir().mkpath(new_dir)) {
            return not_moved();
        }
        // A failed backup_copy may leave a partial file and side files behind. These are cleared
        // before the byte copy is tried, and a failed byte copy is cleared too.
        if (!library_file::backup_copy(old_path, new_path)) {
            remove_database_file(new_path);
            if (!plain_copy(old_path, new_path)) {
                remove_database_file(new_path);
                return not_moved();
            }
        }
        if (after_copy) {
            after_copy(new_path);
        }
        // Verified by counting again in the copy. For example, 500 rows in the old file and 500 in
        // the new one means moved; 499, or 0, removes the copy, and the old file stays in use.
        const qint64 new_count = library_file::count_live_rows(new_path);
        if (new_count <= 0 || new_count != old_count) {
            remove_database_file(new_path);
            return not_moved();
        }
        return Map{{"moved", true},
                   {"from", old_path.toStdString()},
                   {"to", new_path.toStdString()},
                   {"count", new_count}};
    } catch (...) {
        return not_moved();
    }
}

// ---- AppSettings ---------------------------------------------------------------------------------

AppSettings::AppSettings() : data_(load()) {
    // Gives a null Map for a missing key, which renewed treats like an old default.
    const auto raw = [this](const char *key) { return data_.value(key, Map()); };
    try {
        const char *id_key = key_of(&Settings::device_id);
        if (parse(data_).device_id.isEmpty()) {
            // device_id() itself saves the id to the file, so data_ matches what was written
            // whenever that save succeeded.
            data_[id_key] = device_id().toStdString();
        }
        // Runs until the file records DEFAULTS_VERSION. The version is written together with the
        // renewed values, so a successful save makes this a one-time step.
        if (!is_number(raw("_defaults_version"), DEFAULTS_VERSION)) {
            // Earlier versions wrote other length defaults: those (and missing ones) become today's.
            const auto renewed = [&](int Settings::*member, int old_default) {
                const Map stored = raw(key_of(member));
                // For example, a stored minimum of 10 (the old default), or none at all, becomes
                // today's default; a stored 15 is the user's own value and is kept.
                return stored.is_null() || is_number(stored, old_default) ? Map(Settings{}.*member) : stored;
            };
            Map changes;
            changes[key_of(&Settings::capture_min_chars)] =
                renewed(&Settings::capture_min_chars, OLD_DEFAULT_MIN_CHARS);
            changes[key_of(&Settings::capture_max_chars)] =
                renewed(&Settings::capture_max_chars, OLD_DEFAULT_MAX_CHARS);
            changes["_defaults_version"] = DEFAULTS_VERSION;
            update(changes);
        }
    } catch (...) {
        // The map keeps what was loaded; the next start tries again.
    }
    // Parsed after the try, so values_ is set even when renewal throws.
    values_ = parse(data_);
}

bool AppSettings::write(const Settings &before, const Settings &after) {
    const Map keys = changed_keys(before, after);
    // No difference means no file access, and the answer is success.
    return keys.empty() || update(keys);
}

bool AppSettings::update(const Map &keys) {
    if (!keys.is_object()) {
        return false;
    }
    for (const auto &[key, value] : keys.items()) {
        // Memory changes before the save, so values() shows the new keys even when save returns
        // false.
        data_[key] = value;
    }
    values_ = parse(data_);
    return save(keys);
}

QString AppSettings::custom_data_dir() const {
    return text::trimmed(values_.data_dir);
}

QString AppSettings::data_dir() const {
    // Falls back to the default folder for this call only; the stored custom path is left as it
    // is.
    return resolve_data_dir(custom_data_dir());
}

QString AppSettings::db_path() const {
    return QDir(data_dir()).filePath(QLatin1String(DB_FILE_NAME));
}

bool AppSettings::using_custom_data_dir() const {
    const QString custom = custom_data_dir();
    // A custom path that names the default folder, once both are made absolute and clean, does not
    // count as custom.
    return !custom.isEmpty() && absolute_clean(custom) != absolute_clean(default_data_dir());
}

}  // namespace app_settings
