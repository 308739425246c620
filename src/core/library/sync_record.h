#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

// The sync record: one library row as it travels between devices inside a snapshot file, and what the
// sync asks of the library. Remote records come from files anyone can write, so every field is read
// defensively: a value of the wrong JSON type reads as missing.
using SyncRecord = nlohmann::ordered_json;
using SyncRecords = SyncRecord::array_t;

// Outcome of merging one remote record into the library.
enum class MergeOutcome { Added, Updated, Kept, Bad };

namespace sync_record {

// The field's text when it is a JSON string, else empty.
std::string text(const SyncRecord &record, const char *key);
// The field as a whole number: a JSON number (fractions cut toward zero) or a string holding a decimal
// integer; anything else gives 0.
long long integer(const SyncRecord &record, const char *key);
// The field as a flag: true, a non-zero number, or a string holding a non-zero number or "true".
bool flag(const SyncRecord &record, const char *key);
// The record's uuid, or empty when it is missing, empty or not text.
std::string uuid(const SyncRecord &record);
// The change time: `deleted_at`, else `updated_at`, else `created_at`, else empty.
std::string change_time(const SyncRecord &record);

// Orders competing versions of one record, the greater winning: the later change; at the same moment a
// deletion (an explicit act of the user) over an edit; then the greater device id, then the greater
// content, so that every device picks the same winner. Texts compare in code-point order.
using MergeKey = std::tuple<std::string, int, std::string, std::string>;
MergeKey merge_key(const SyncRecord &record);

}  // namespace sync_record

// What the cloud-folder sync needs from the library: the export of every row and the last-write-wins
// merge of a remote record. `PromptStorage` is the one real implementation.
class SyncRecordStore {
public:
    virtual ~SyncRecordStore() = default;

    // Every row, tombstones included, as sync records in ascending id order. Throws std::exception when
    // the rows cannot be read.
    virtual SyncRecords all_records_for_sync() = 0;

    // The same rows handed to `sink` one at a time, so that no copy of the whole library is held; stops
    // when `sink` answers false. Throws as all_records_for_sync does.
    virtual void for_each_record_for_sync(const std::function<bool(SyncRecord &&)> &sink);

    // Merges one remote record and commits it. A record that cannot be merged is MergeOutcome::Bad; a
    // store that cannot be written throws std::exception.
    virtual MergeOutcome upsert_sync_record(const SyncRecord &record) = 0;

    // Merges the records in order, one outcome each, exactly as one upsert_sync_record per record would.
    // A store may apply them together for speed; what merged stays merged when this returns. A store
    // that cannot be written throws std::exception.
    virtual std::vector<MergeOutcome> upsert_sync_records(const SyncRecords &records);

    // Short notes the sync keeps with the library (which snapshots it merged, what it wrote last), so
    // that they move and are restored with it. A store without notes answers empty and keeps nothing:
    // every pass then reads and writes everything.
    virtual std::string sync_note(const std::string &key);
    virtual void set_sync_note(const std::string &key, const std::string &value);
    // Changes whenever a row of the library changes; empty when the store cannot tell.
    virtual std::string library_version();
    // True when nothing can be written to the store (a read-only file or folder).
    virtual bool read_only() { return false; }
};
