#pragma once

#include "core/library/sync_record.h"
#include "core/sync/sync_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <optional>
#include <string>
#include <tuple>
#include <utility>

class SnapshotText;

// Outcome of one merge pass.
struct SyncResult {
    bool ok = false;          // true only when the own snapshot was written
    int added = 0;            // remote records inserted into the library, tombstones included
    int updated = 0;          // local rows replaced by newer remote versions
    int kept = 0;             // remote records that lost, or whose text was already here under another uuid
    int pushed = 0;           // records written to the own snapshot
    int skipped = 0;          // local records left out of the own snapshot for sensitive content
    int files = 0;            // other devices' snapshot files that gave at least one record
    int unreadable = 0;       // other devices' snapshot files that could not be read, backup included
    int refused = 0;          // remote records left out: impossible times, a negative or huge character count
    QStringList over_budget;  // other devices' snapshot files skipped for their size (per-pass bounds)
    QStringList from_backup;  // other devices' snapshot files read through their `.bak`
    QStringList not_files;    // snapshot names that are links, pipes or devices: skipped, never opened
    QString new_device_id;    // set when another computer wrote under this device's id and this one moved
    QString msg;              // the message for the user
};

// What a pass needs to tell this device's own snapshot from one that another computer wrote under the
// same device id (a copied profile), and to move to a new id when that happens. Without it every own
// snapshot is taken as this device's.
struct SyncIdentity {
    // Digests of the last own snapshots this device wrote (the one in place and the one that may have
    // replaced it); empty when none is known yet.
    std::function<QStringList()> written_digests;
    // Keeps the digests; false when they cannot be kept.
    std::function<bool(const QStringList &)> remember_digests;
    // A new device id, already kept where the next start finds it; empty when it cannot be kept.
    std::function<QString()> renew_device_id;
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
    void set_identity(SyncIdentity identity) { identity_ = std::move(identity); }
    // The digest by which a device knows the snapshot bytes it wrote.
    static QString snapshot_digest(const QByteArray &bytes);
    const QString &sync_dir() const { return sync_dir_; }
    // <sync dir>/QuillnestSync and the own three files in it.
    QString folder() const;
    QString own_snapshot_path() const;

    // True when a sync directory is set.
    bool active() const;
    // Creates the sync folder inside the sync directory; false when no sync directory is set, the sync
    // directory does not exist (it is never created) or the folder cannot be created.
    bool prepare() const;

    // True for a name that takes part in the merge: ends in ".json" in any letter case, and not in
    // ".tmp" or ".bak".
    static bool is_snapshot_file(const QString &name);
    // True when the text holds a secret, as the capture guard decides (services/sensitive.h).
    static bool is_sensitive(const QString &text);
    // The records to upload and the number left out for sensitive content (none when the filter is off).
    std::pair<SyncRecords, int> sanitize(SyncRecords records) const;

    // The bytes of one file: no value when it cannot be opened or is larger than a pass reads.
    static std::optional<QByteArray> read_capped(const QString &path);
    // The records of one file: no value when it is missing, unreadable or not a snapshot.
    static std::optional<SyncRecords> load_file(const QString &path);
    // The same for a file's bytes: no value when they are not UTF-8 JSON of a snapshot's shape.
    static std::optional<SyncRecords> parse_bytes(const QByteArray &bytes);
    // The records of a snapshot, from its `.bak` when the file itself gives no value; else none.
    static SyncRecords read_snapshot(const QString &path);
    // The same, but no value when neither the file nor its backup can be read.
    static std::optional<SyncRecords> read_snapshot_or_backup(const QString &path);
    // Copies the own snapshot over its backup through a temporary name; false when that fails.
    static bool replace_backup(const QString &own);
    // Replaces the own snapshot through its temporary file, keeping the last good one as `.bak`. False
    // when that fails or the records would take the snapshot past what a peer reads.
    bool write_snapshot(const SyncRecords &records) const;
    // The same for a snapshot's bytes.
    bool write_snapshot_bytes(const std::string &bytes) const;
    // True when the record stays out of the own snapshot (its text holds a secret and the filter is on).
    bool leaves_out(const SyncRecord &record) const;
    // Number of records in the own snapshot (with the `.bak` fallback); no value on error.
    std::optional<qsizetype> last_pushed_count() const;

    // Ordering key of competing versions of one record: change time, deletion, device id, content.
    using MergeKey = sync_record::MergeKey;
    static MergeKey merge_key(const SyncRecord &record) { return sync_record::merge_key(record); }
    // At most one record per uuid (the greatest merge key, the first seen on a tie): records without a
    // uuid first, in their order, then the rest in ascending uuid order. Elements that are not objects
    // are dropped.
    static SyncRecords resolve_conflicts(SyncRecords records);

    // One merge pass: merge every other device's snapshot into the library, then write the own one.
    SyncResult sync();

private:
    // A pass that wrote (or kept) `pushed` records in the own snapshot: ok, with its message.
    static SyncResult finish(SyncResult result, int pushed);
    // What the pass says of the other devices' files it skipped, read through a backup or partly refused.
    static QString file_notes(const SyncResult &result);

    SyncRecordStore &store_;
    QString device_id_;
    QString sync_dir_;
    bool exclude_sensitive_;
    QString app_version_;
    SyncIdentity identity_;
    // How the last write_snapshot ended.
    mutable sync_files::WriteOutcome last_write_ = sync_files::WriteOutcome::failed;

    // The own snapshot's bytes around the records collected in `text`.
    std::string snapshot_bytes(const SnapshotText &text) const;

    // True when the own snapshot in place was written by another computer under this device's id.
    bool own_snapshot_is_foreign() const;
};
