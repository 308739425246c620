/*
 * Turns the stored JSON values of the settings file into typed Settings and back. parse() walks
 * the FIELDS table and skips missing keys. Each member pointer goes through std::visit to
 * read_field, which picks a reader by the member's type and the field's rule; parse() then repairs
 * the shortest/longest character pair. to_map() and changed_keys() walk the same table the other
 * way, and json_of turns QString into std::string for the JSON side.
 */
#include "core/settings/settings_values.h"

#include "core/common/json_file.h"
#include "core/common/text_utils.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace app_settings {

namespace {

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
    // An empty text or a lone sign such as "+" is no number.
    if (i >= s.size()) {
        return std::nullopt;
    }
    double value = 0;
    bool last_was_digit = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            // Saturating at 1e30 keeps the double finite for very long digit runs, and the later
            // clamp brings it into range.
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
    if (value.is_number()) {
        const double d = value.get<double>();
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
        return std::trunc(d);
    }
    if (value.is_string()) {
        return parse_integer_text(QString::fromStdString(value.get<std::string>()));
    }
    return std::nullopt;
}

int clamp_whole(const Map &value, std::pair<double, double> range, int fallback) {
    const std::optional<double> n = whole_number(value);
    if (!n) {
        return fallback;
    }
    // Clamped as a double before the cast, so a saturated 1e30 becomes the range's top and not an
    // overflowing int.
    return static_cast<int>(std::clamp(*n, range.first, range.second));
}

double clamp_fraction(const Map &value, std::pair<double, double> range, double fallback) {
    double d = fallback;
    if (value.is_number()) {
        d = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        d = text::trimmed(QString::fromStdString(value.get<std::string>())).toDouble(&ok);
        if (!ok) {
            d = fallback;
        }
    }
    if (!std::isfinite(d)) {
        d = fallback;
    }
    // The fallback is clamped as well; for the threshold range, 0.5 gives 0.80 and 1.5 gives 0.99.
    return std::clamp(d, range.first, range.second);
}

QString text_of(const Map &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

template <typename T>
void read_field(const Field &field, T Settings::*member, const Map &value, Settings &out) {
    // A default Settings supplies the fallback for the member being read.
    const Settings defaults;
    if constexpr (std::is_same_v<T, bool>) {
        out.*member = field.rule == Rule::SafeSwitch ? safe_switch(value) : truthy(value);
    } else if constexpr (std::is_same_v<T, int>) {
        // Minutes ignores the field's range; every other int uses it.
        out.*member = field.rule == Rule::Minutes ? sync_interval_minutes(value)
                                                  : clamp_whole(value, field.range, defaults.*member);
    } else if constexpr (std::is_same_v<T, double>) {
        out.*member = clamp_fraction(value, field.range, defaults.*member);
    } else {
        out.*member = text_of(value);
    }
}

template <typename T>
Map json_of(const T &value) {
    if constexpr (std::is_same_v<T, QString>) {
        // QString has no JSON conversion of its own; bool, int and double convert directly.
        return value.toStdString();
    } else {
        return value;
    }
}

}  // namespace

bool truthy(const Map &value) {
    return !json_file::is_empty(value);
}

bool safe_switch(const Map &value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    // So the text "false" keeps the switch on; only a boolean false or a numeric 0 turns it off.
    return true;  // a value of another kind is unreadable as a switch: stay safe
}

int clamp_min_chars(const Map &value) {
    return clamp_whole(value, MIN_CHARS_RANGE, DEFAULT_MIN_CHARS);
}

int clamp_max_chars(const Map &value) {
    return clamp_whole(value, MAX_CHARS_RANGE, DEFAULT_MAX_CHARS);
}

double clamp_threshold(const Map &value) {
    return clamp_fraction(value, THRESHOLD_RANGE, DEFAULT_THRESHOLD);
}

int sync_interval_minutes(const Map &value) {
    int minutes = 0;
    if (value.is_number()) {
        // The cast truncates: 2.7 gives 2, and 0.5 gives 0, which then becomes the default of 10;
        // -5 ends up as 1 through the max below.
        minutes = static_cast<int>(value.get<double>());
    } else if (value.is_string()) {
        // Text that toInt cannot read gives 0, which also becomes the default.
        minutes = QString::fromStdString(value.get<std::string>()).trimmed().toInt();
    }
    if (minutes == 0) {
        minutes = DEFAULT_SYNC_INTERVAL_MIN;
    }
    return std::max(1, minutes);
}

Settings parse(const Map &map) {
    Settings out;
    // Anything but an object gives the defaults.
    if (!map.is_object()) {
        return out;
    }
    for (const Field &field : FIELDS) {
        const auto it = map.find(field.key);
        if (it == map.end()) {
            continue;
        }
        std::visit([&](auto member) { read_field(field, member, *it, out); }, field.member);
    }
    // For example, a shortest of 50 and a longest of 40 give a longest of 500, held to
    // MAX_CHARS_RANGE.
    if (out.capture_max_chars <= out.capture_min_chars) {
        out.capture_max_chars =
            std::clamp(out.capture_min_chars * 10, MAX_CHARS_RANGE.first, MAX_CHARS_RANGE.second);
    }
    return out;
}

Map to_map(const Settings &settings) {
    Map out = Map::object();
    // Every key is written, defaults included.
    for (const Field &field : FIELDS) {
        std::visit([&](auto member) { out[field.key] = json_of(settings.*member); }, field.member);
    }
    return out;
}

Map changed_keys(const Settings &before, const Settings &after) {
    Map out = Map::object();
    for (const Field &field : FIELDS) {
        std::visit(
            [&](auto member) {
                if (!(before.*member == after.*member)) {
                    out[field.key] = json_of(after.*member);
                }
            },
            field.member);
    }
    return out;
}

dedupe::DedupeRules Settings::dedupe_rules() const {
    dedupe::DedupeRules rules;
    // With de-duplication off, only absorb and threshold are set; the other switches keep whatever
    // a default DedupeRules holds.
    if (!dedupe_enabled) {
        rules.absorb = false;
        rules.threshold = 1.0;
        return rules;
    }
    rules.exact = dedupe_exact;
    rules.containment = dedupe_containment;
    rules.absorb = dedupe_absorb;
    rules.similar = dedupe_similar;
    rules.threshold = dedupe_threshold;
    rules.cross_source = dedupe_cross_source;
    return rules;
}

}  // namespace app_settings
