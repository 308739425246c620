#pragma once

#include "core/common/app_paths.h"
#include "core/common/capture_limits.h"
#include "core/library/dedupe.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>

// The user's preferences in one small JSON file (app_settings.json in the application-data folder),
// and where the library lives. Every failure here ends in a default: nothing throws out of this module.
namespace app_settings {

using Map = nlohmann::ordered_json;

inline constexpr const char *APP_DIR_NAME = app_paths::APP_DIR_NAME;
inline constexpr const char *FILE_NAME = "app_settings.json";
inline constexpr const char *DB_FILE_NAME = "prompts.db";
inline constexpr const char *DATA_SUBDIR = "data";
inline constexpr const char *WRITE_PROBE_NAME = ".qn_write_test";

inline constexpr int DEFAULTS_VERSION = 2;
inline constexpr int DEFAULT_MIN_CHARS = capture_limits::MIN_CHARS;
inline constexpr int DEFAULT_MAX_CHARS = capture_limits::MAX_CHARS;
inline constexpr std::pair<int, int> MIN_CHARS_RANGE = capture_limits::MIN_CHARS_RANGE;
inline constexpr std::pair<int, int> MAX_CHARS_RANGE = capture_limits::MAX_CHARS_RANGE;
inline constexpr double DEFAULT_THRESHOLD = 0.92;
inline constexpr std::pair<double, double> THRESHOLD_RANGE{0.80, 0.99};

// Every key the program writes, with its default, in the order the file keeps them.
extern const Map DEFAULTS;

// Absolute path of the settings file.
QString settings_path();

// DEFAULTS overlaid with the file's object. A missing, unreadable or malformed file gives DEFAULTS.
Map load();
// Merges `keys` (an object) into the file's current content and writes the file whole. False on failure.
// A file that is there but cannot be read is first kept beside it (see damaged_copy); when that copy
// cannot be made, nothing is written and the answer is false.
bool save(const Map &keys);
// Where this process kept an unreadable settings file ("app_settings.json.bad", or ".bad.2" and on when
// that name is taken), once; empty when it kept none or the answer was already taken.
QString take_damaged_copy();
// The key's value from a fresh load, else `fallback`.
Map get(const std::string &key, const Map &fallback = nullptr);
// Saves that one key.
bool set_value(const std::string &key, const Map &value);
// The stored device id; one is generated and saved when the file has none. A generated id that could
// not be saved stays the same for the rest of the process (device_id_saved() is then false).
QString device_id();
// False when the device id in use could not be saved: another run would take a new id, so sync must
// not write under this one.
bool device_id_saved();
// A new device id: 12 lowercase hexadecimal digits.
QString new_device_id();

// The value as a whole number limited to MIN_CHARS_RANGE / MAX_CHARS_RANGE: a fraction is cut toward
// zero, text is read as a decimal integer; anything else gives DEFAULT_MIN_CHARS / DEFAULT_MAX_CHARS.
int clamp_min_chars(const Map &value);
int clamp_max_chars(const Map &value);
// The value as a number limited to THRESHOLD_RANGE; DEFAULT_THRESHOLD when it is not one.
double clamp_threshold(const Map &value);
// How a settings value reads as true/false: null, false, 0, "" and empty containers are false.
bool truthy(const Map &value);
// The guard against storing secrets (`capture_block_sensitive`) in `settings`: only false or a number 0
// turn it off; a missing key or a value of another kind keeps it on.
bool block_sensitive(const Map &settings);
// The same from the settings file as it is at the moment of the call (capture and the command line
// ask for every text, so a change made elsewhere applies at once).
bool block_sensitive();
// The sync interval in minutes from `sync_interval_min`: an empty, zero or unreadable value gives
// DEFAULT_SYNC_INTERVAL_MIN; at least 1.
inline constexpr int DEFAULT_SYNC_INTERVAL_MIN = 10;
int sync_interval_minutes(const Map &value);

// <application-data folder>/data, created when missing.
QString default_data_dir();
// Where earlier versions kept the library: beside the executable (or its `_internal` folder).
QString legacy_data_dir();
// The trimmed custom folder when it can be created and written to, else the default data directory.
QString resolve_data_dir(const QString &custom);

// Live rows (is_deleted 0 or missing) of the library file at `path`; -1 when it cannot be read.
qint64 count_live_rows(const QString &path);

// Moves a library left by an earlier version into the default data directory, once. Returns
// {"moved": false} or {"moved": true, "from": old path, "to": new path, "count": live rows}.
// The old file is never changed; a copy that does not verify is removed again.
Map migrate_legacy_data_dir();
// The same from a given legacy folder. `after_copy` runs on the new file before it is verified
// (tests use it to damage the copy).
Map migrate_legacy_data_dir(const QString &legacy_dir,
                            const std::function<void(const QString &copy)> &after_copy = {});

// The settings as one object over the file. Reads the file once; every write merges its own keys
// into the file as it is at that moment, so instances never drop each other's keys.
class AppSettings {
public:
    AppSettings();

    // The value from this instance's map, else `fallback`. Does not reread the file.
    Map get(const std::string &key, const Map &fallback = nullptr) const;
    // Sets the key and saves that one key. A failed write keeps the value for this run.
    bool set(const std::string &key, const Map &value);
    // Sets the object's keys and saves exactly those keys.
    bool update(const Map &keys);
    Map all() const { return data_; }

    // The stored keys, typed (the names are the keys').
    dedupe::DedupeRules dedupe_rules() const;
    bool can_capture_all() const;
    bool capture_include_excluded() const { return truthy(get("capture_include_excluded", false)); }
    bool block_sensitive() const { return app_settings::block_sensitive(data_); }
    bool autostart() const { return truthy(get("autostart", true)); }
    bool sync_enabled() const { return truthy(get("sync_enabled", false)); }
    bool sync_auto() const { return truthy(get("sync_auto", true)); }
    // As stored (not trimmed); empty when it is not text.
    QString sync_dir() const;
    int sync_interval_min() const { return sync_interval_minutes(get("sync_interval_min")); }
    // (shortest, longest) capture length.
    std::pair<int, int> capture_range() const;
    // The data directory in use: the custom one when it passes the write probe (checked on every call).
    QString data_dir() const;
    QString db_path() const;
    bool using_custom_data_dir() const;

private:
    QString custom_data_dir() const;

    Map data_;
};

}  // namespace app_settings
