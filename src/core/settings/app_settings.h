#pragma once

#include "core/common/app_paths.h"
#include "core/settings/settings_values.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

// The user's preferences in one small JSON file (app_settings.json in the application-data folder),
// and where the library lives. Every failure here ends in a default: nothing throws out of this module.
namespace app_settings {

inline constexpr const char *APP_DIR_NAME = app_paths::APP_DIR_NAME;
inline constexpr const char *FILE_NAME = "app_settings.json";
inline constexpr const char *DB_FILE_NAME = "prompts.db";
inline constexpr const char *DATA_SUBDIR = "data";
inline constexpr const char *WRITE_PROBE_NAME = ".qn_write_test";

inline constexpr int DEFAULTS_VERSION = 2;

// Every key of the table (settings_values.h) with its default, in the order the file keeps them.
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

// The guard against storing secrets from the settings file as it is at the moment of the call (capture
// and the command line ask for every text, so a change made elsewhere applies at once).
bool block_sensitive();

// <application-data folder>/data, created when missing.
QString default_data_dir();
// Where earlier versions kept the library: beside the executable (or its `_internal` folder).
QString legacy_data_dir();
// The trimmed custom folder when it can be created and written to, else the default data directory.
QString resolve_data_dir(const QString &custom);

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

    // The values, each read by its key's rule.
    const Settings &values() const { return values_; }
    // Writes the keys whose values differ between `before` and `after` (what was shown and what came
    // back), nothing else: a value the user did not change stays in the file as it was.
    bool write(const Settings &before, const Settings &after);
    // The same against this instance's values.
    bool write(const Settings &after) { return write(values_, after); }
    // Sets one value and saves its key, changed or not.
    template <typename T>
    bool set(T Settings::*member, const std::type_identity_t<T> &value) {
        Settings next = values_;
        next.*member = value;
        const char *key = key_of(member);
        return update(Map{{key, to_map(next).at(key)}});
    }
    // Sets the object's keys as they are and saves exactly those keys (keys outside the table, and
    // tests that store values of the wrong kind).
    bool update(const Map &keys);
    // The map as read, unknown keys included.
    const Map &all() const { return data_; }

    // The data directory in use: the custom one when it passes the write probe (checked on every call).
    QString data_dir() const;
    QString db_path() const;
    bool using_custom_data_dir() const;

private:
    QString custom_data_dir() const;

    Map data_;
    Settings values_;
};

}  // namespace app_settings
