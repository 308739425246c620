#include "core/sync/snapshot_reader.h"

#include <array>
#include <string_view>

namespace snapshot_reader {

namespace {

// The fields of a record; any other key is left out while reading.
constexpr std::array<std::string_view, 13> RECORD_FIELDS{
    "uuid",       "content",    "source_app", "window_title", "process_name", "char_count", "created_at",
    "updated_at", "deleted_at", "is_deleted", "starred",      "tags",         "device_id"};

bool is_record_field(std::string_view key) {
    for (const std::string_view field : RECORD_FIELDS) {
        if (field == key) {
            return true;
        }
    }
    return false;
}

// Follows a snapshot's structure event by event. Without a sink it only surveys; with one it builds
// each record of the `records` value the survey settled on (the last one, as a JSON object keeps
// the last of equal keys) and hands it over.
class Walker : public nlohmann::json_sax<SyncRecord> {
public:
    explicit Walker(const std::function<void(SyncRecord &&)> *sink = nullptr, int wanted = -1)
        : sink_(sink), wanted_(wanted) {}

    bool null() override { return scalar(Value(nullptr), true); }
    bool boolean(bool v) override { return scalar(Value(v), !v); }
    bool number_integer(number_integer_t v) override { return scalar(Value(v), v == 0); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Value(v), v == 0); }
    bool number_float(number_float_t v, const string_t &) override { return scalar(Value(v), v == 0.0); }
    bool string(string_t &v) override {
        const bool empty = v.empty();
        // Only a kept field needs the text; the parser starts a fresh one for the next token.
        return keeps_field() ? scalar(Value(std::move(v)), empty) : scalar(Value(), empty);
    }
    bool binary(binary_t &) override { return false; }  // never in JSON text

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &k) override {
        if (depth_ == 1 && top_object_) {
            member_is_records_ = k == "records";
        } else if (records_object_ && depth_ == 2) {
            records_empty_ = false;  // `records` is an object with members: not a snapshot
        } else if (building_ && depth_ == record_depth() + 1) {
            field_ = is_record_field(k) ? std::move(k) : std::string();
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
        return false;
    }

    Survey result() const {
        Survey out;
        out.readable = top_array_ || (top_object_ && records_empty_ != false);
        out.records = out.readable ? records_ : 0;
        out.records_member = occurrences_ - 1;
        return out;
    }

private:
    using Value = SyncRecord;

    // The depth at which the elements of the records array sit.
    int record_depth() const { return top_array_ ? 1 : 2; }
    bool in_wanted_records() const {
        return top_array_ || (records_array_ && (sink_ == nullptr || occurrences_ - 1 == wanted_));
    }
    bool keeps_field() const { return building_ && depth_ == record_depth() + 1 && !field_.empty(); }

    // A value starts at the current depth: a scalar, or a container about to open.
    void element_starts() {
        if (depth_ == record_depth() && in_wanted_records()) {
            ++records_;
        }
    }

    bool scalar(Value v, bool reads_as_none) {
        if (depth_ == 0) {
            return true;  // a bare scalar: result() says it is no snapshot
        }
        if (depth_ == 1 && top_object_ && member_is_records_) {
            new_records_value();
            records_empty_ = reads_as_none;
            return true;
        }
        element_starts();
        if (keeps_field()) {
            current_[field_] = std::move(v);
        }
        return true;
    }

    bool open(bool object) {
        if (depth_ == 0) {
            top_object_ = object;
            top_array_ = !object;
        } else if (depth_ == 1 && top_object_ && member_is_records_) {
            new_records_value();
            records_array_ = !object;
            records_object_ = object;
            records_empty_ = true;  // until a member or an element says otherwise
        } else {
            element_starts();
            if (depth_ == record_depth() && object && sink_ != nullptr && in_wanted_records()) {
                building_ = true;
                current_ = SyncRecord::object();
            } else if (keeps_field()) {
                current_[field_] = SyncRecord::object();  // a container where a field belongs
            }
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 1 && top_object_) {
            if (records_array_) {
                records_empty_ = records_ == 0 ? std::optional<bool>(true) : std::nullopt;
            }
            records_array_ = false;
            records_object_ = false;
        } else if (building_ && depth_ == record_depth()) {
            building_ = false;
            (*sink_)(std::move(current_));
        }
        return true;
    }

    // Another `records` member: only the last one counts.
    void new_records_value() {
        ++occurrences_;
        records_ = 0;
    }

    const std::function<void(SyncRecord &&)> *sink_;
    int wanted_;
    int depth_ = 0;
    bool top_object_ = false;
    bool top_array_ = false;
    bool member_is_records_ = false;
    bool records_array_ = false;   // the current `records` array is open
    bool records_object_ = false;  // the current `records` object is open
    // The last `records` value: reads as none (true), not a snapshot (false), an array of records
    // (no value); no `records` at all reads as none.
    std::optional<bool> records_empty_ = true;
    int occurrences_ = 0;
    qint64 records_ = 0;
    bool building_ = false;
    std::string field_;
    SyncRecord current_;
};

bool walk(const QByteArray &bytes, Walker &walker) {
    // Strings must be valid UTF-8, or the parse fails.
    return SyncRecord::sax_parse(bytes.constBegin(), bytes.constEnd(), &walker);
}

}  // namespace

Survey survey(const QByteArray &bytes) {
    Walker walker;
    if (!walk(bytes, walker)) {
        return {};
    }
    return walker.result();
}

void for_each_record(const QByteArray &bytes, const Survey &survey,
                     const std::function<void(SyncRecord &&)> &sink) {
    if (!survey.readable || survey.records == 0) {
        return;
    }
    Walker builder(&sink, survey.records_member);
    walk(bytes, builder);
}

}  // namespace snapshot_reader
