#pragma once

#include "core/library/sync_record.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// Reading another device's snapshot without holding it parsed: the bytes are surveyed once (is it a
// snapshot, how many records), then walked again handing over one record at a time. Memory holds the
// file's bytes and the record at hand, never a tree of the whole file.
namespace snapshot_reader {

// What one pass takes from one device file (docs/sync.md). A file over either bound is skipped with a
// message naming it; the own snapshot is never written past them, so every peer can read it.
inline constexpr qint64 MAX_FILE_BYTES = qint64(64) << 20;
inline constexpr qint64 MAX_FILE_RECORDS = 200'000;

struct Survey {
    bool readable = false;   // UTF-8 JSON of a snapshot's shape
    qint64 records = 0;      // elements of its records, objects or not
    int records_member = 0;  // which `records` member of the object holds them (the last one counts)
};

// Checks that the bytes are a snapshot: a bare array of records, or an object whose last `records`
// is an array or a value that reads as none (missing, null, false, 0, "", [] or {}).
Survey survey(const QByteArray &bytes);

// Hands every record of readable bytes to `sink` in file order: elements that are objects, with only
// the fields a record has (a field whose value is an array or object keeps an empty object, so it still
// reads as a value of the wrong type). Bytes that are not readable give nothing.
// `survey` is what survey() said of the same bytes.
void for_each_record(const QByteArray &bytes, const Survey &survey,
                     const std::function<void(SyncRecord &&)> &sink);

}  // namespace snapshot_reader
