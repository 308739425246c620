/*
 * Checks and repairs JSON records that come from outside before a merge. is_valid refuses records
 * whose times, character count or uuid cannot be used. needs_cleaning tells whether any text field
 * holds a NUL or is over its limit, and clean then rewrites those fields in place. Both per-field
 * passes walk the same TEXT_FIELDS table. The tags column, a JSON array in text form, is cut by
 * whole names rather than by characters.
 */
#include "core/library/record_checks.h"

#include "core/common/field_limits.h"
#include "core/library/prompt_record.h"

#include <array>

namespace record_checks {

namespace {

using field_limits::Field;

// The text fields a record stores, with their limits.
constexpr std::array<std::pair<const char *, Field>, 6> TEXT_FIELDS{{
    {"content", Field::Content},
    {"source_app", Field::SourceApp},
    {"window_title", Field::WindowTitle},
    {"process_name", Field::ProcessName},
    {"device_id", Field::DeviceId},
    {"tags", Field::Tags},
}};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number written by the digits text[from, from + n).
int number(std::string_view text, size_t from, size_t n) {
    // There is no digit check here; is_library_time calls it only on positions it has already
    // checked to be digits.
    int out = 0;
    for (size_t i = from; i < from + n; ++i) {
        out = out * 10 + (text[i] - '0');
    }
    return out;
}

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Requires month to be 1..12. The Gregorian rule makes 2000 a leap year but not 2100, so only
    // the first has a 29th of February.
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

const SyncRecord *field(const SyncRecord &record, const char *key) {
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// The tags text kept for a column that is too long: the names of its JSON array that fit.
std::string capped_tags_text(const std::string &text) {
    QStringList names;
    // On unreadable text the parse gives a value that is not an array, so no names are kept and
    // the result is [].
    const SyncRecord array = SyncRecord::parse(text, nullptr, false);
    if (array.is_array()) {
        for (const SyncRecord &name : array) {
            if (name.is_string()) {
                names << QString::fromStdString(name.get<std::string>());
            }
        }
    }
    // Names are escaped in the text (up to six characters for one), so the text is checked as a whole.
    QStringList kept;
    // Names are added one at a time. The first name that pushes the text over the limit is
    // dropped, together with every name after it, even shorter ones.
    for (const QString &name : field_limits::capped_tags(names)) {
        kept << name;
        if (field_limits::too_long(Field::Tags, tags_json_text(kept))) {
            kept.removeLast();
            break;
        }
    }
    return tags_json_text(kept).toStdString();
}

}  // namespace

bool is_library_time(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    // yyyy-MM-dd HH:mm:ss, then nothing or "." and 1 to 9 digits
    static constexpr std::string_view FORM = "dddd-dd-dd dd:dd:dd";
    // Allowed lengths are 19 (no fraction) or 21 to 29 (a dot and 1 to 9 digits); length 20 would
    // be a dot with no digits.
    if (text.size() < FORM.size() || text.size() == FORM.size() + 1 || text.size() > FORM.size() + 10) {
        return false;
    }
    for (size_t i = 0; i < FORM.size(); ++i) {
        // Index 10 is the blank between date and time, where a T is accepted as well.
        const bool ok =
            FORM[i] == 'd' ? is_digit(text[i]) : (text[i] == FORM[i] || (i == 10 && text[i] == 'T'));
        if (!ok) {
            return false;
        }
    }
    if (text.size() > FORM.size()) {
        if (text[FORM.size()] != '.') {
            return false;
        }
        for (size_t i = FORM.size() + 1; i < text.size(); ++i) {
            if (!is_digit(text[i])) {
                return false;
            }
        }
    }
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    // The && order checks month before days_in_month is called. Hours, minutes and seconds cannot
    // be negative, since all their characters are digits.
    return year >= FIRST_YEAR && year <= LAST_YEAR && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, month) && number(text, 11, 2) < 24 && number(text, 14, 2) < 60 &&
           number(text, 17, 2) < 60;
}

bool is_valid(const SyncRecord &record) {
    if (!record.is_object()) {
        return false;
    }
    for (const char *key : {"created_at", "updated_at", "deleted_at"}) {
        const SyncRecord *time = field(record, key);
        // A missing or null time passes; any other value must be a string in library-time form.
        if (time != nullptr && !time->is_null() &&
            !(time->is_string() && is_library_time(time->get_ref<const std::string &>()))) {
            return false;
        }
    }
    const long long count = sync_record::integer(record, "char_count");
    if (count < 0 || count > size_limits::MAX_RECORD_CHARS) {
        return false;
    }
    return !field_limits::too_long(Field::Uuid, sync_record::uuid(record));
}

bool needs_cleaning(const SyncRecord &record) {
    for (const auto &[key, limit] : TEXT_FIELDS) {
        const SyncRecord *value = field(record, key);
        if (value == nullptr || !value->is_string()) {
            continue;
        }
        const std::string &text = value->get_ref<const std::string &>();
        // The prompt itself is checked only for NUL, never for length, since clean does not cut
        // it.
        if (text.find('\0') != std::string::npos ||
            (limit != Field::Content && field_limits::too_long(limit, text))) {
            return true;
        }
    }
    return false;
}

void clean(SyncRecord &record) {
    for (const auto &[key, limit] : TEXT_FIELDS) {
        const auto it = record.find(key);
        if (it == record.end() || !it->is_string()) {
            continue;
        }
        std::string &text = it->get_ref<std::string &>();
        // Tags over the limit are cut by whole names. Any other field, and tags within the limit,
        // go through capped, and the assignment writes the result back into the record through the
        // reference.
        if (limit == Field::Tags && field_limits::too_long(limit, text)) {
            text = capped_tags_text(text);
        } else {
            text = field_limits::capped(limit, std::move(text));
        }
    }
}

}  // namespace record_checks
