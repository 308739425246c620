/*
 * Reads a sync record's fields leniently. field finds a key only in a JSON object, and text,
 * integer and flag each convert the JSON type they find or fall back to empty, 0 or false.
 * merge_key assembles from these the tuple that orders competing versions. SyncRecordStore's
 * default methods stream the full export, upsert records one at a time, and keep no notes or
 * version.
 */
#include "core/library/sync_record.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sync_record {

namespace {

const SyncRecord *field(const SyncRecord &record, const char *key) {
    // Arrays, null and scalars give nullptr, so every getter falls back to its empty value.
    if (!record.is_object()) {
        return nullptr;
    }
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::string text(const SyncRecord &record, const char *key) {
    const SyncRecord *v = field(record, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

long long integer(const SyncRecord &record, const char *key) {
    const SyncRecord *v = field(record, key);
    if (v == nullptr) {
        return 0;
    }
    if (v->is_number_integer()) {
        return v->get<long long>();
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<unsigned long long>();
        // An unsigned value above the signed range is clamped to its maximum.
        return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(u);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // 9.2e18 lies just under 2^63, keeping the cast in range; NaN, infinities and larger
        // magnitudes give 0.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
            return 0;
        }
        return static_cast<long long>(d);
    }
    if (v->is_string()) {
        const std::string &s = v->get_ref<const std::string &>();
        const std::string_view t = trim_ascii(s);
        long long out = 0;
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        // The whole trimmed text must parse: " 42 " gives 42, while "42abc", "4.5" and "+5" give
        // 0, because from_chars takes a leading '-' but not '+'.
        return ec == std::errc() && end == t.data() + t.size() ? out : 0;
    }
    return 0;
}

bool flag(const SyncRecord &record, const char *key) {
    const SyncRecord *v = field(record, key);
    if (v == nullptr) {
        return false;
    }
    if (v->is_boolean()) {
        return v->get<bool>();
    }
    if (v->is_number_float()) {
        // Any non-zero float counts, so 0.5 is true although integer() would cut it to 0.
        return v->get<double>() != 0.0;
    }
    if (v->is_number()) {
        return integer(record, key) != 0;
    }
    if (v->is_string()) {
        // "true" must match exactly in lower case; "1" is true, "yes" and "True" are false.
        return trim_ascii(v->get_ref<const std::string &>()) == "true" || integer(record, key) != 0;
    }
    return false;
}

std::string uuid(const SyncRecord &record) {
    return text(record, "uuid");
}

std::string change_time(const SyncRecord &record) {
    for (const char *key : {"deleted_at", "updated_at", "created_at"}) {
        std::string t = text(record, key);
        // The first non-empty field wins, so a record carrying both deleted_at and updated_at
        // orders by its deletion time.
        if (!t.empty()) {
            return t;
        }
    }
    return {};
}

MergeKey merge_key(const SyncRecord &record) {
    // std::string compares bytes as unsigned, which for UTF-8 is code-point order.
    return {change_time(record), flag(record, "is_deleted") ? 1 : 0, text(record, "device_id"),
            text(record, "content")};
}

}  // namespace sync_record

void SyncRecordStore::for_each_record_for_sync(const std::function<bool(SyncRecord &&)> &sink) {
    // This default still builds the full array through all_records_for_sync before handing records
    // out.
    for (SyncRecord &record : all_records_for_sync()) {
        if (!sink(std::move(record))) {
            return;
        }
    }
}

std::vector<MergeOutcome> SyncRecordStore::upsert_sync_records(const SyncRecords &records) {
    std::vector<MergeOutcome> out;
    out.reserve(records.size());
    for (const SyncRecord &r : records) {
        // An exception ends the loop; records merged before it stay committed.
        out.push_back(upsert_sync_record(r));
    }
    return out;
}

// Empty and no-op defaults: a store without notes makes every sync pass read and write everything.
std::string SyncRecordStore::sync_note(const std::string &) {
    return {};
}

void SyncRecordStore::set_sync_note(const std::string &, const std::string &) {}

std::string SyncRecordStore::library_version() {
    return {};
}
