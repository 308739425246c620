#pragma once

#include "core/library/sync_record.h"

#include <QString>

#include <optional>
#include <string>
#include <tuple>
#include <utility>

// Outcome of one merge pass.
struct SyncResult {
    bool ok = false;  // true only when the own snapshot was written
    int added = 0;    // remote records inserted into the library, tombstones included
    int updated = 0;  // local rows replaced by newer remote versions
    int kept = 0;     // remote records that lost, or whose text was already here under another uuid
    int pushed = 0;   // records written to the own snapshot
    int skipped = 0;  // local records left out of the own snapshot for sensitive content
    int files = 0;    // other devices' snapshot files that gave at least one record
    QString msg;      // the message for the user
};

// Merges the libraries of several devices through a folder that a cloud-drive client keeps in step.
// Each device writes only its own snapshot `<device id>.json` (with `.bak` and `.tmp` beside it) in
// the folder `QuillnestSync`, and merges every other device's snapshot record by record. Holds no
// state beyond its construction values; every failure ends in a defined result, nothing throws.
class CloudFolderSync {
public:
    static constexpr const char *SYNC_SUBDIR = "QuillnestSync";
    static constexpr const char *SNAPSHOT_EXT = ".json";
    static constexpr const char *NON_SNAPSHOT_EXTS[] = {".tmp", ".bak"};
    static constexpr int SCHEMA_VERSION = 1;

    // `store` must outlive this object. An empty device id becomes "unknown"; an empty sync directory
    // means sync is not set up. `app_version` is written into the snapshot for people to read.
    CloudFolderSync(SyncRecordStore &store, const QString &device_id, const QString &sync_dir,
                    bool exclude_sensitive = true, const QString &app_version = QString());

    const QString &device_id() const { return device_id_; }
    const QString &sync_dir() const { return sync_dir_; }
    // <sync dir>/QuillnestSync and the own three files in it.
    QString folder() const;
    QString own_snapshot_path() const;

    // True when a sync directory is set.
    bool active() const;
    // Creates the sync folder with its parents; false when no sync directory is set or creation fails.
    bool prepare() const;

    // True for a name that takes part in the merge: ends in ".json" in any letter case, and not in
    // ".tmp" or ".bak".
    static bool is_snapshot_file(const QString &name);
    // True when the text is not empty and holds a key, token, password, private key or card number.
    static bool is_sensitive(const QString &text);
    // The records to upload and the number left out for sensitive content (none when the filter is off).
    std::pair<SyncRecords, int> sanitize(SyncRecords records) const;

    // The records of one file: no value when it is missing, unreadable or not a snapshot.
    static std::optional<SyncRecords> _load(const QString &path);
    // The same for a file's bytes: no value when they are not UTF-8 JSON of a snapshot's shape.
    static std::optional<SyncRecords> _parse(const QByteArray &bytes);
    // The records of a snapshot, from its `.bak` when the file itself gives no value; else none.
    static SyncRecords _read_snapshot(const QString &path);
    // Replaces the own snapshot through its temporary file, keeping the last good one as `.bak`.
    bool _write_snapshot(SyncRecords records) const;
    // Number of records in the own snapshot (with the `.bak` fallback); no value on error.
    std::optional<qsizetype> last_pushed_count() const;

    // Ordering key of competing versions of one record: change time, deletion, device id, content.
    using MergeKey = sync_record::MergeKey;
    static MergeKey _merge_key(const SyncRecord &record) { return sync_record::merge_key(record); }
    // At most one record per uuid (the greatest merge key, the first seen on a tie): records without a
    // uuid first, in their order, then the rest in ascending uuid order. Elements that are not objects
    // are dropped.
    static SyncRecords _resolve_conflicts(SyncRecords records);

    // One merge pass: merge every other device's snapshot into the library, then write the own one.
    SyncResult sync();

private:
    SyncRecordStore &store_;
    QString device_id_;
    QString sync_dir_;
    bool exclude_sensitive_;
    QString app_version_;
};
