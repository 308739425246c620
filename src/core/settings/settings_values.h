#pragma once

#include "core/common/capture_limits.h"
#include "core/library/dedupe.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <utility>
#include <variant>

// The program's preferences as typed values, and the one table that ties each to its key in
// app_settings.json: its kind, default, how a stored value is read and the range it is held to.
// Every layer reads and writes a setting through `Settings`; a key is named through its member, so a
// misspelt one does not compile.
namespace app_settings {

using Map = nlohmann::ordered_json;

inline constexpr int DEFAULT_MIN_CHARS = capture_limits::MIN_CHARS;
inline constexpr int DEFAULT_MAX_CHARS = capture_limits::MAX_CHARS;
inline constexpr std::pair<int, int> MIN_CHARS_RANGE = capture_limits::MIN_CHARS_RANGE;
inline constexpr std::pair<int, int> MAX_CHARS_RANGE = capture_limits::MAX_CHARS_RANGE;
inline constexpr double DEFAULT_THRESHOLD = 0.92;
inline constexpr std::pair<double, double> THRESHOLD_RANGE{0.80, 0.99};
inline constexpr int DEFAULT_SYNC_INTERVAL_MIN = 10;

// The values as the program uses them; a default-made one holds the defaults.
struct Settings {
    bool dedupe_enabled = true;
    bool dedupe_exact = true;
    bool dedupe_containment = true;
    bool dedupe_absorb = true;
    bool dedupe_similar = false;
    double dedupe_threshold = DEFAULT_THRESHOLD;
    bool dedupe_cross_source = false;
    bool capture_all_apps = false;
    // Read as a pair: a longest not above the shortest becomes ten times the shortest.
    int capture_min_chars = DEFAULT_MIN_CHARS;
    int capture_max_chars = DEFAULT_MAX_CHARS;
    bool capture_include_excluded = false;
    // The guard against storing secrets.
    bool capture_block_sensitive = true;
    // As stored (not trimmed).
    QString data_dir;
    bool autostart = true;
    bool sync_enabled = false;
    QString sync_dir;
    bool sync_auto = true;
    int sync_interval_min = DEFAULT_SYNC_INTERVAL_MIN;
    QString sync_last_time;
    QString sync_last_msg;
    QString device_id;
    QString device_name;

    bool operator==(const Settings &) const = default;

    // The de-duplication switches as the library takes them (all off when de-duplication is off).
    dedupe::DedupeRules dedupe_rules() const;
    // (shortest, longest) capture length.
    std::pair<int, int> capture_range() const { return {capture_min_chars, capture_max_chars}; }
};

// How a stored value is read.
enum class Rule {
    Switch,      // null, false, 0, "" and empty containers are off; anything else is on
    SafeSwitch,  // only false or a number 0 is off: a missing or unreadable value keeps it on
    Whole,       // a whole number (text read as a decimal integer, a fraction cut) held to the range
    Fraction,    // a number (or text holding one) held to the range
    Minutes,     // a whole number of minutes, at least 1; zero or unreadable gives the default
    Text,        // text as stored; another kind reads as empty
};

using Member = std::variant<bool Settings::*, int Settings::*, double Settings::*, QString Settings::*>;

struct Field {
    const char *key;
    Member member;
    Rule rule;
    std::pair<double, double> range{0, 0};  // Whole and Fraction only
};

// Every key the program writes, in the order the file keeps them. The defaults are Settings{}'s.
inline const std::array<Field, 22> FIELDS{{
    {"dedupe_enabled", &Settings::dedupe_enabled, Rule::Switch},
    {"dedupe_exact", &Settings::dedupe_exact, Rule::Switch},
    {"dedupe_containment", &Settings::dedupe_containment, Rule::Switch},
    {"dedupe_absorb", &Settings::dedupe_absorb, Rule::Switch},
    {"dedupe_similar", &Settings::dedupe_similar, Rule::Switch},
    {"dedupe_threshold", &Settings::dedupe_threshold, Rule::Fraction, THRESHOLD_RANGE},
    {"dedupe_cross_source", &Settings::dedupe_cross_source, Rule::Switch},
    {"capture_all_apps", &Settings::capture_all_apps, Rule::Switch},
    {"capture_min_chars", &Settings::capture_min_chars, Rule::Whole, MIN_CHARS_RANGE},
    {"capture_max_chars", &Settings::capture_max_chars, Rule::Whole, MAX_CHARS_RANGE},
    {"capture_include_excluded", &Settings::capture_include_excluded, Rule::Switch},
    {"capture_block_sensitive", &Settings::capture_block_sensitive, Rule::SafeSwitch},
    {"data_dir", &Settings::data_dir, Rule::Text},
    {"autostart", &Settings::autostart, Rule::Switch},
    {"sync_enabled", &Settings::sync_enabled, Rule::Switch},
    {"sync_dir", &Settings::sync_dir, Rule::Text},
    {"sync_auto", &Settings::sync_auto, Rule::Switch},
    {"sync_interval_min", &Settings::sync_interval_min, Rule::Minutes},
    {"sync_last_time", &Settings::sync_last_time, Rule::Text},
    {"sync_last_msg", &Settings::sync_last_msg, Rule::Text},
    {"device_id", &Settings::device_id, Rule::Text},
    {"device_name", &Settings::device_name, Rule::Text},
}};

// The key of a member, for code that writes it beside keys of its own.
template <typename T>
const char *key_of(T Settings::*member) {
    for (const Field &field : FIELDS) {
        if (const auto *m = std::get_if<T Settings::*>(&field.member); m != nullptr && *m == member) {
            return field.key;
        }
    }
    return "";
}

// The values of a settings object (missing keys give the defaults), each by its key's rule.
Settings parse(const Map &map);
// Every key of the table with its value, in the table's order.
Map to_map(const Settings &settings);
// The keys whose values differ between the two, with the values of `after`.
Map changed_keys(const Settings &before, const Settings &after);

// The single rules, for values read on their own.
bool truthy(const Map &value);
bool safe_switch(const Map &value);
int clamp_min_chars(const Map &value);
int clamp_max_chars(const Map &value);
double clamp_threshold(const Map &value);
int sync_interval_minutes(const Map &value);

}  // namespace app_settings
