/*
 * Keeps the records appended so far as one comma-separated text and builds the header only in
 * finish(), splicing the records after it. Both bounds are checked before each append, so the
 * finished text stays within what snapshot_reader accepts.
 */
#include "core/sync/snapshot_text.h"

#include "core/common/json_file.h"
#include "core/sync/snapshot_reader.h"

namespace {

// Room kept for the header, whose texts (version, device id, time) are short.
constexpr qint64 HEADER_ROOM = 4096;

}  // namespace

bool SnapshotText::append(const SyncRecord &record) {
    if (count_ >= snapshot_reader::MAX_FILE_RECORDS) {
        return false;
    }
    const std::string text = json_file::dump(record, -1);
    // The 2 allows for the ", " separator and HEADER_ROOM for the header. The check comes before
    // any change, so a refused record leaves the text as it was.
    if (qint64(records_.size() + text.size()) + 2 + HEADER_ROOM > snapshot_reader::MAX_FILE_BYTES) {
        return false;
    }
    if (count_ > 0) {
        records_ += ", ";
    }
    records_ += text;
    ++count_;
    return true;
}

std::string SnapshotText::finish(int schema, const QString &app_version, const QString &device_id,
                                 const QString &written_at) const {
    SyncRecord header = SyncRecord::object();
    header["schema"] = schema;
    header["app_version"] = app_version.toStdString();
    header["device_id"] = device_id.toStdString();
    header["written_at"] = written_at.toStdString();
    header["count"] = count_;
    std::string out = json_file::dump(header, -1);
    // Relies on the header's text ending with its closing brace.
    out.pop_back();  // the closing brace: the records follow
    out.reserve(out.size() + records_.size() + 16);
    // `records` goes last, after `count`, so the header keys keep their stated order.
    out += ", \"records\": [";
    out += records_;
    out += "]}";
    return out;
}
