#pragma once

#include "core/library/sync_record.h"

#include <QString>

#include <string>

// The own snapshot's bytes, built one record at a time (no tree of the whole library is held), in the
// snapshot format: one line, ", " and ": " separators, keys schema, app_version, device_id, written_at,
// count, records. Never grows past what a peer reads (snapshot_reader.h).
class SnapshotText {
public:
    // Adds the record; false, adding nothing, when it would take the snapshot past the bounds.
    bool append(const SyncRecord &record);
    qint64 count() const { return count_; }
    // The whole snapshot: its header, then the records appended so far.
    std::string finish(int schema, const QString &app_version, const QString &device_id,
                       const QString &written_at) const;

private:
    std::string records_;
    qint64 count_ = 0;
};
