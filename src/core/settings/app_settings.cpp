#include "core/settings/app_settings.h"

#include "core/common/app_paths.h"
#include "core/common/json_file.h"
#include "core/common/text_utils.h"
#include "core/common/version.h"
#include "core/library/sqlite_db.h"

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

const Map DEFAULTS = {
    {"dedupe_enabled", true},
    {"dedupe_exact", true},
    {"dedupe_containment", true},
    {"dedupe_absorb", true},
    {"dedupe_similar", false},
    {"dedupe_threshold", DEFAULT_THRESHOLD},
    {"dedupe_cross_source", false},
    {"capture_all_apps", false},
    {"capture_min_chars", DEFAULT_MIN_CHARS},
    {"capture_max_chars", DEFAULT_MAX_CHARS},
    {"capture_include_excluded", false},
    {"capture_block_sensitive", true},
    {"data_dir", ""},
    {"autostart", true},
    {"sync_enabled", false},
    {"sync_dir", ""},
    {"sync_auto", true},
    {"sync_interval_min", DEFAULT_SYNC_INTERVAL_MIN},
    {"sync_last_time", ""},
    {"sync_last_msg", ""},
    {"device_id", ""},
    {"device_name", ""},
};

namespace {

// Earlier versions wrote these length limits as their defaults.
constexpr int OLD_DEFAULT_MIN_CHARS = 10;
constexpr int OLD_DEFAULT_MAX_CHARS = 20000;

QString trimmed_text(const Map &value) {
    return value.is_string() ? text::trimmed(QString::fromStdString(value.get<std::string>())) : QString();
}

// A decimal integer as Python's int() reads text: blanks around it, an optional sign, digits (an
// underscore may sit between two digits). Values far outside any range saturate.
std::optional<double> parse_integer_text(const QString &raw) {
    const QString s = text::trimmed(raw);
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size()) {
        return std::nullopt;
    }
    double value = 0;
    bool last_was_digit = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            value = std::min(value * 10 + (c.unicode() - u'0'), 1e30);
            last_was_digit = true;
        } else if (c == QLatin1Char('_') && last_was_digit && i + 1 < s.size() && s[i + 1].isDigit()) {
            last_was_digit = false;
        } else {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

// The value as a whole number, a fraction cut toward zero. Booleans, null, containers, non-finite
// numbers and text that is not a decimal integer give no value.
std::optional<double> whole_number(const Map &value) {
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        return std::trunc(d);
    }
    if (value.is_string()) {
        return parse_integer_text(QString::fromStdString(value.get<std::string>()));
    }
    return std::nullopt;
}

int clamp_whole(const Map &value, std::pair<int, int> range, int fallback) {
    try {
        const std::optional<double> n = whole_number(value);
        if (!n) {
            return fallback;
        }
        return static_cast<int>(std::clamp(*n, double(range.first), double(range.second)));
    } catch (...) {
        return fallback;
    }
}

bool is_number(const Map &value, double expected) {
    return value.is_number() && value.get<double>() == expected;
}

QString absolute_clean(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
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

// Byte for byte, keeping the file's times.
bool plain_copy(const QString &from, const QString &to) {
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        return false;
    }
    const QFileInfo source(from);
    QFile copy(to);
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    }
    return true;
}

void remove_database_file(const QString &path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

Map not_moved() {
    return Map{{"moved", false}};
}

// The settings file's object; `unreadable` when a file is there that is not a JSON object or cannot
// be read at all.
struct SettingsFile {
    std::optional<Map> map;
    bool unreadable = false;
};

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
    QString target = path + QStringLiteral(".bad");
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n) {
        target = path + QStringLiteral(".bad.") + QString::number(n);
    }
    if (QFileInfo::exists(target) || !QFile::copy(path, target)) {
        return false;
    }
    app_paths::make_owner_only(target);
    g_damaged_copy = target;
    return true;
}

// Generated in this process and not saved: kept so every caller of this run sees the same id.
QString g_unsaved_device_id;

}  // namespace

QString settings_path() {
    return app_paths::app_data_file(QLatin1String(FILE_NAME));
}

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
    return std::exchange(g_damaged_copy, QString());
}

Map get(const std::string &key, const Map &fallback) {
    const Map map = load();
    const auto it = map.find(key);
    return it != map.end() ? *it : fallback;
}

bool set_value(const std::string &key, const Map &value) {
    return save(Map{{key, value}});
}

QString new_device_id() {
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
}

QString device_id() {
    const Map stored = get("device_id");
    if (stored.is_string() && !stored.get<std::string>().empty()) {
        g_unsaved_device_id.clear();
        return QString::fromStdString(stored.get<std::string>());
    }
    if (!g_unsaved_device_id.isEmpty()) {
        // Tried once already: the same id for the whole run, saved now if the file has become writable.
        if (set_value("device_id", g_unsaved_device_id.toStdString())) {
            return std::exchange(g_unsaved_device_id, QString());
        }
        return g_unsaved_device_id;
    }
    QString id = new_device_id();
    if (!set_value("device_id", id.toStdString())) {
        g_unsaved_device_id = id;
    }
    return id;
}

bool device_id_saved() {
    const Map stored = get("device_id");
    return stored.is_string() && !stored.get<std::string>().empty();
}

int clamp_min_chars(const Map &value) {
    return clamp_whole(value, MIN_CHARS_RANGE, DEFAULT_MIN_CHARS);
}

int clamp_max_chars(const Map &value) {
    return clamp_whole(value, MAX_CHARS_RANGE, DEFAULT_MAX_CHARS);
}

double clamp_threshold(const Map &value) {
    double d = DEFAULT_THRESHOLD;
    if (value.is_number()) {
        d = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        d = text::trimmed(QString::fromStdString(value.get<std::string>())).toDouble(&ok);
        if (!ok) {
            d = DEFAULT_THRESHOLD;
        }
    }
    if (!std::isfinite(d)) {
        d = DEFAULT_THRESHOLD;
    }
    return std::clamp(d, THRESHOLD_RANGE.first, THRESHOLD_RANGE.second);
}

bool block_sensitive(const Map &settings) {
    const auto it = settings.find("capture_block_sensitive");
    if (it == settings.end()) {
        return true;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_number()) {
        return it->get<double>() != 0.0;
    }
    return true;  // a value of another kind is unreadable as a switch: stay safe
}

bool block_sensitive() {
    return block_sensitive(load());
}

int sync_interval_minutes(const Map &value) {
    int minutes = 0;
    if (value.is_number()) {
        minutes = static_cast<int>(value.get<double>());
    } else if (value.is_string()) {
        minutes = QString::fromStdString(value.get<std::string>()).trimmed().toInt();
    }
    if (minutes == 0) {
        minutes = DEFAULT_SYNC_INTERVAL_MIN;
    }
    return std::max(1, minutes);
}

bool truthy(const Map &value) {
    switch (value.type()) {
        case Map::value_t::boolean:
            return value.get<bool>();
        case Map::value_t::number_integer:
        case Map::value_t::number_unsigned:
        case Map::value_t::number_float:
            return value.get<double>() != 0.0;
        case Map::value_t::string:
            return !value.get_ref<const std::string &>().empty();
        case Map::value_t::array:
        case Map::value_t::object:
            return !value.empty();
        default:
            return false;
    }
}

QString default_data_dir() {
    QString dir = QDir(app_paths::app_data_dir()).filePath(QLatin1String(DATA_SUBDIR));
    app_paths::make_private_dir(dir);
    return dir;
}

QString legacy_data_dir() {
    return QFileInfo(version::resource_path(QLatin1String(DB_FILE_NAME))).absolutePath();
}

QString resolve_data_dir(const QString &custom) {
    QString dir = text::trimmed(custom);
    if (dir.isEmpty()) {
        return default_data_dir();
    }
    if (!QDir().mkpath(dir)) {
        return default_data_dir();
    }
    const QString probe = QDir(dir).filePath(QLatin1String(WRITE_PROBE_NAME));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("1", 1) != 1) {
        return default_data_dir();
    }
    file.close();
    if (file.error() != QFileDevice::NoError || !QFile::remove(probe)) {
        return default_data_dir();
    }
    return dir;
}

qint64 count_live_rows(const QString &path) {
    if (!QFileInfo(path).isFile()) {
        return -1;
    }
    try {
        sqlite::Database db;
        db.open(path, sqlite::Database::Mode::ReadOnly);
        sqlite::Statement count =
            db.prepare("SELECT COUNT(*) FROM prompts WHERE COALESCE(is_deleted, 0) = 0");
        return count.step() ? count.int64(0) : -1;
    } catch (const sqlite::StorageError &) {
        return -1;
    }
}

Map migrate_legacy_data_dir() {
    try {
        return migrate_legacy_data_dir(legacy_data_dir());
    } catch (...) {
        return not_moved();
    }
}

Map migrate_legacy_data_dir(const QString &legacy_dir,
                            const std::function<void(const QString &)> &after_copy) {
    try {
        // A folder that the user chose is never touched.
        const Map custom = get("data_dir");
        if (custom.is_string() ? !trimmed_text(custom).isEmpty() : truthy(custom)) {
            return not_moved();
        }
        const QString new_dir = default_data_dir();
        const QString new_path = absolute_clean(QDir(new_dir).filePath(QLatin1String(DB_FILE_NAME)));
        if (QFileInfo::exists(new_path)) {
            return not_moved();
        }
        const QString old_path = absolute_clean(QDir(legacy_dir).filePath(QLatin1String(DB_FILE_NAME)));
        if (!QFileInfo(old_path).isFile() || old_path == new_path) {
            return not_moved();
        }
        const qint64 old_count = count_live_rows(old_path);
        if (old_count <= 0) {
            return not_moved();
        }
        if (!QDir().mkpath(new_dir)) {
            return not_moved();
        }
        if (!backup_copy(old_path, new_path)) {
            remove_database_file(new_path);
            if (!plain_copy(old_path, new_path)) {
                remove_database_file(new_path);
                return not_moved();
            }
        }
        if (after_copy) {
            after_copy(new_path);
        }
        const qint64 new_count = count_live_rows(new_path);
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
    try {
        const Map &id = data_["device_id"];
        if (!id.is_string() || id.get_ref<const std::string &>().empty()) {
            data_["device_id"] = device_id().toStdString();
        }
        if (!is_number(get("_defaults_version"), DEFAULTS_VERSION)) {
            Map changes;
            const Map min_chars = get("capture_min_chars");
            const Map max_chars = get("capture_max_chars");
            changes["capture_min_chars"] = min_chars.is_null() || is_number(min_chars, OLD_DEFAULT_MIN_CHARS)
                                               ? Map(DEFAULT_MIN_CHARS)
                                               : min_chars;
            changes["capture_max_chars"] = max_chars.is_null() || is_number(max_chars, OLD_DEFAULT_MAX_CHARS)
                                               ? Map(DEFAULT_MAX_CHARS)
                                               : max_chars;
            changes["_defaults_version"] = DEFAULTS_VERSION;
            update(changes);
        }
    } catch (...) {
        // The map keeps what was loaded; the next start tries again.
    }
}

Map AppSettings::get(const std::string &key, const Map &fallback) const {
    const auto it = data_.find(key);
    return it != data_.end() ? *it : fallback;
}

bool AppSettings::set(const std::string &key, const Map &value) {
    return update(Map{{key, value}});
}

bool AppSettings::update(const Map &keys) {
    if (!keys.is_object()) {
        return false;
    }
    for (const auto &[key, value] : keys.items()) {
        data_[key] = value;
    }
    return save(keys);
}

dedupe::DedupeRules AppSettings::dedupe_rules() const {
    dedupe::DedupeRules rules;
    if (!truthy(get("dedupe_enabled", true))) {
        rules.exact = false;
        rules.containment = false;
        rules.absorb = false;
        rules.similar = false;
        rules.threshold = 1.0;
        rules.cross_source = false;
        return rules;
    }
    rules.exact = truthy(get("dedupe_exact"));
    rules.containment = truthy(get("dedupe_containment"));
    rules.absorb = truthy(get("dedupe_absorb"));
    rules.similar = truthy(get("dedupe_similar"));
    rules.threshold = clamp_threshold(get("dedupe_threshold"));
    rules.cross_source = truthy(get("dedupe_cross_source"));
    return rules;
}

QString AppSettings::sync_dir() const {
    const Map value = get("sync_dir", "");
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

bool AppSettings::can_capture_all() const {
    return truthy(get("capture_all_apps"));
}

std::pair<int, int> AppSettings::capture_range() const {
    const int shortest = clamp_min_chars(get("capture_min_chars"));
    int longest = clamp_max_chars(get("capture_max_chars"));
    if (longest <= shortest) {
        longest = std::clamp(shortest * 10, MAX_CHARS_RANGE.first, MAX_CHARS_RANGE.second);
    }
    return {shortest, longest};
}

QString AppSettings::custom_data_dir() const {
    return trimmed_text(get("data_dir"));
}

QString AppSettings::data_dir() const {
    return resolve_data_dir(custom_data_dir());
}

QString AppSettings::db_path() const {
    return QDir(data_dir()).filePath(QLatin1String(DB_FILE_NAME));
}

bool AppSettings::using_custom_data_dir() const {
    const QString custom = custom_data_dir();
    return !custom.isEmpty() && absolute_clean(custom) != absolute_clean(default_data_dir());
}

}  // namespace app_settings
