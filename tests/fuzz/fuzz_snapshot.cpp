// libFuzzer target for what the sync does with another device's snapshot before the library sees it:
// parsing the file, settling conflicts, reading every field, and the upload filter's patterns.
#include "core/library/record_checks.h"
#include "core/sync/snapshot_reader.h"
#include "core/sync/sync.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<SyncRecords> records = CloudFolderSync::parse_bytes(bytes);
    // The streaming reader a pass uses agrees with the whole parse: the same files read, the same
    // records, in the same order, with the same uuid and merge key.
    const snapshot_reader::Survey survey = snapshot_reader::survey(bytes);
    if (survey.readable != records.has_value() || (records && size_t(survey.records) != records->size())) {
        std::abort();
    }
    if (!records) {
        return 0;
    }
    size_t next = 0;
    snapshot_reader::for_each_record(bytes, survey, [&](SyncRecord &&r) {
        while (next < records->size() && !(*records)[next].is_object()) {
            ++next;
        }
        if (next == records->size() ||
            sync_record::merge_key(r) != sync_record::merge_key((*records)[next]) ||
            sync_record::uuid(r) != sync_record::uuid((*records)[next]) ||
            record_checks::is_valid(r) != record_checks::is_valid((*records)[next])) {
            std::abort();
        }
        ++next;
    });
    const size_t before = records->size();
    const SyncRecords settled = CloudFolderSync::resolve_conflicts(std::move(*records));
    if (settled.size() > before) {
        std::abort();  // settling never invents records
    }
    std::string previous_uuid;
    for (const SyncRecord &r : settled) {
        const std::string uuid = sync_record::uuid(r);
        if (!uuid.empty()) {
            if (!(previous_uuid < uuid)) {
                std::abort();  // one record per uuid, in ascending order, after those without one
            }
            previous_uuid = uuid;
        } else if (!previous_uuid.empty()) {
            std::abort();
        }
        (void)CloudFolderSync::merge_key(r);
        (void)sync_record::integer(r, "char_count");
        (void)sync_record::flag(r, "starred");
        (void)CloudFolderSync::is_sensitive(QString::fromStdString(sync_record::text(r, "content")));
    }
    return 0;
}
