#include "core/library/database.h"

#include "core/common/size_limits.h"
#include "core/common/text_utils.h"
#include "core/library/record_checks.h"

#include <QUuid>

#include <sqlite3.h>

// The record exchange that the cloud-folder sync uses: the export of every row as a sync record and
// the last-write-wins merge of a remote one. Change times are library timestamps compared as text.

namespace {

// Empty text, not SQL NULL: rows written by sync carry '' where a field is missing.
const QString EMPTY = QStringLiteral("");

std::string utf8(const QString &s) {
    return s.toStdString();
}
QString qtext(const std::string &s) {
    return QString::fromStdString(s);
}

// The text of a record field, or `fallback` when it is missing or empty.
QString text_or(const SyncRecord &record, const char *key, const QString &fallback) {
    const std::string t = sync_record::text(record, key);
    return t.empty() ? fallback : qtext(t);
}

// A time no later than `bound` (library timestamps compare as text).
QString at_most(const QString &time, const QString &bound) {
    return time > bound ? bound : time;
}

bool is_unique_violation(const StorageError &e) {
    return e.code() == SQLITE_CONSTRAINT &&
           (e.extended_code() == SQLITE_CONSTRAINT_UNIQUE ||
            e.extended_code() == SQLITE_CONSTRAINT_PRIMARYKEY || e.extended_code() == SQLITE_CONSTRAINT);
}

}  // namespace

SyncRecords PromptStorage::all_records_for_sync() {
    SyncRecords out;
    for_each_record_for_sync([&out](SyncRecord &&record) {
        out.push_back(std::move(record));
        return true;
    });
    return out;
}

void PromptStorage::for_each_record_for_sync(const std::function<bool(SyncRecord &&)> &sink) {
    std::vector<std::pair<qint64, QString>> given_uuids;
    {
        auto rows = db_.prepare(
            "SELECT id, uuid, content, source_app, window_title, process_name, char_count, created_at, "
            "updated_at, "
            "deleted_at, is_deleted, starred, tags, device_id FROM prompts ORDER BY id");
        while (rows.step()) {
            QString uuid = rows.text(1);
            if (uuid.isEmpty()) {
                uuid = QUuid::createUuid().toString(QUuid::Id128);
                given_uuids.emplace_back(rows.int64(0), uuid);
            }
            const QString created_at = rows.text(7);
            QString updated_at = rows.text(8);
            if (updated_at.isEmpty()) {
                updated_at = created_at;
            }
            SyncRecord r = SyncRecord::object();
            r["uuid"] = utf8(uuid);
            r["content"] = utf8(rows.text(2));
            r["source_app"] = utf8(rows.text(3));
            r["window_title"] = utf8(rows.text(4));
            r["process_name"] = utf8(rows.text(5));
            r["char_count"] = rows.is_null(6) ? 0 : rows.int64(6);
            r["created_at"] = utf8(created_at);
            r["updated_at"] = utf8(updated_at);
            r["deleted_at"] = utf8(rows.text(9));
            r["is_deleted"] = rows.int64(10) != 0 ? 1 : 0;
            r["starred"] = rows.int64(11) != 0 ? 1 : 0;
            r["tags"] = utf8(rows.text(12));
            r["device_id"] = utf8(rows.text(13));
            // A row stored before every field had its limit is passed on within them.
            if (record_checks::needs_cleaning(r)) {
                record_checks::clean(r);
            }
            if (!sink(std::move(r))) {
                break;
            }
        }
    }
    if (!given_uuids.empty()) {
        // Keep the uuids just handed out, so the next export shows the same ones. A failure here only
        // means the row gets another uuid next time.
        try {
            sqlite::Transaction tx(db_);
            auto update = db_.cached("UPDATE prompts SET uuid = ?1 WHERE id = ?2");
            for (const auto &[id, uuid] : given_uuids) {
                update.reset();
                update.bind(1, uuid).bind(2, id).run();
            }
            tx.commit();
        } catch (const StorageError &) {
        }
    }
}

MergeOutcome PromptStorage::upsert_sync_record(const SyncRecord &record) {
    try {
        sqlite::Transaction tx(db_);
        const MergeOutcome outcome = merge_sync_record(record);
        tx.commit();
        return outcome;
    } catch (const StorageError &e) {
        if (e.is_library_failure()) {
            throw;
        }
        return MergeOutcome::Bad;
    } catch (...) {
        return MergeOutcome::Bad;
    }
}

std::vector<MergeOutcome> PromptStorage::upsert_sync_records(const SyncRecords &records) {
    std::vector<MergeOutcome> out(records.size(), MergeOutcome::Bad);
    try {
        sqlite::Transaction tx(db_);
        // No savepoint per record: a record changes at most one row with one statement, and a failing
        // statement undoes only itself, so a bad record leaves nothing behind on its own.
        for (size_t i = 0; i < records.size(); ++i) {
            try {
                out[i] = merge_sync_record(records[i]);
            } catch (const StorageError &e) {
                if (e.is_library_failure() || !db_.in_transaction()) {
                    throw;
                }
                out[i] = MergeOutcome::Bad;
            } catch (...) {
                out[i] = MergeOutcome::Bad;
                // Some failures (a full disk, no memory) end the whole transaction: stop there.
                if (!db_.in_transaction()) {
                    throw;
                }
            }
        }
        tx.commit();
    } catch (const StorageError &) {
        // The transaction rolled back and nothing of this call stayed. The library itself failed
        // (locked, read-only, full): the caller hears of it, never a run of malformed records.
        throw;
    } catch (...) {
        std::fill(out.begin(), out.end(), MergeOutcome::Bad);
    }
    return out;
}

// One remote record, inside the caller's transaction. Throws on database errors.
MergeOutcome PromptStorage::merge_sync_record(const SyncRecord &record) {
    // Times no clock gives or a negative count could win or spoil every later comparison.
    if (!record_checks::is_valid(record)) {
        return MergeOutcome::Bad;
    }
    if (record_checks::needs_cleaning(record)) {
        SyncRecord cleaned = record;
        record_checks::clean(cleaned);
        return merge_clean_sync_record(cleaned);
    }
    return merge_clean_sync_record(record);
}

// A valid record whose fields are within their limits.
MergeOutcome PromptStorage::merge_clean_sync_record(const SyncRecord &record) {
    const std::string uuid_text = sync_record::uuid(record);
    const std::string content_text = sync_record::text(record, "content");
    if (uuid_text.empty() || content_text.empty()) {
        return MergeOutcome::Bad;
    }
    const QString uuid = qtext(uuid_text);
    const QString content = qtext(content_text);
    if (qsizetype(content_text.size()) > size_limits::MAX_RECORD_CHARS &&
        text::length(content) > size_limits::MAX_RECORD_CHARS) {
        return MergeOutcome::Bad;  // far longer than any prompt: a damaged or hostile record
    }
    const bool incoming_deleted = sync_record::flag(record, "is_deleted");
    const QString source_app = text_or(record, "source_app", EMPTY);
    qint64 char_count = sync_record::integer(record, "char_count");
    if (char_count == 0) {
        char_count = text::length(content);
    }

    std::optional<qint64> local_id;
    SyncRecord local = SyncRecord::object();
    {
        auto find = db_.cached(
            "SELECT id, updated_at, deleted_at, is_deleted, device_id, content FROM prompts WHERE uuid = ?1");
        find.bind(1, uuid);
        if (find.step()) {
            local_id = find.int64(0);
            local["updated_at"] = utf8(find.text(1));
            local["deleted_at"] = utf8(find.text(2));
            local["is_deleted"] = find.int64(3);
            local["device_id"] = utf8(find.text(4));
            local["content"] = utf8(find.text(5));
        }
    }

    // A change time far ahead of this device's clock comes from a device whose clock is wrong (or from a
    // hand-made file). Such a version never replaces a row here, and a new record keeps its times capped,
    // so a stamp from the far future can neither win every later comparison nor be passed on.
    const std::string incoming_time = sync_record::change_time(record);
    const QString future_bound = library_timestamp(clock_->now().addDays(FUTURE_TOLERANCE_DAYS));
    const bool from_far_future = !incoming_time.empty() && qtext(incoming_time) > future_bound;

    if (!local_id) {
        const QString now = this->now();
        const QString hash = content_hash(content, source_app);
        try {
            db_.cached(
                   "INSERT INTO prompts (content, source_app, window_title, process_name, char_count, "
                   "content_hash, "
                   "created_at, tags, starred, is_deleted, uuid, updated_at, deleted_at, norm_hash, "
                   "device_id) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")
                .bind(1, content)
                .bind(2, source_app)
                .bind(3, text_or(record, "window_title", EMPTY))
                .bind(4, text_or(record, "process_name", EMPTY))
                .bind(5, char_count)
                .bind(6, hash)
                .bind(7, at_most(text_or(record, "created_at", now), future_bound))
                .bind(8, text_or(record, "tags", QStringLiteral("[]")))
                .bind(9, sync_record::flag(record, "starred") ? 1 : 0)
                .bind(10, incoming_deleted ? 1 : 0)
                .bind(11, uuid)
                .bind(12, at_most(text_or(record, "updated_at", now), future_bound))
                .bind(13, at_most(text_or(record, "deleted_at", EMPTY), future_bound))
                .bind(14, dedupe::norm_hash(content))
                .bind(15, text_or(record, "device_id", EMPTY))
                .run();
            return MergeOutcome::Added;
        } catch (const StorageError &e) {
            if (e.is_library_failure()) {
                throw;
            }
            if (!is_unique_violation(e)) {
                return MergeOutcome::Bad;
            }
        }
        // The same text from the same source is here under another uuid (both devices saved it before
        // they first synced): that row takes the incoming uuid and nothing else changes.
        auto same = db_.cached("SELECT id FROM prompts WHERE content_hash = ?1");
        same.bind(1, hash);
        if (!same.step()) {
            return MergeOutcome::Bad;
        }
        const qint64 id = same.int64(0);
        same.reset();
        db_.cached("UPDATE prompts SET uuid = ?1 WHERE id = ?2").bind(1, uuid).bind(2, id).run();
        return MergeOutcome::Kept;
    }

    // The local row's change time comes from deleted_at and updated_at only.
    const std::string local_time = local.value("deleted_at", std::string()).empty()
                                       ? local.value("updated_at", std::string())
                                       : local.value("deleted_at", std::string());
    if (from_far_future) {
        return MergeOutcome::Kept;
    }
    if (incoming_time.empty() && !local_time.empty() &&
        local.value("content", std::string()) == content_text &&
        local.value("is_deleted", 0) == (incoming_deleted ? 1 : 0)) {
        // A version without any time cannot be ordered; once the row holds what it says, merging it again
        // changes nothing (it would otherwise be rewritten at every pass).
        return MergeOutcome::Kept;
    }
    bool tie_won = false;
    if (!incoming_time.empty() && !local_time.empty()) {
        if (incoming_time < local_time) {
            return MergeOutcome::Kept;
        }
        // At the same moment the greater merge key wins, the order in which remote versions are settled:
        // a deletion beats an edit, then the greater device id, then the greater content. An identical
        // version is kept.
        if (incoming_time == local_time) {
            if (!(sync_record::merge_key(record) > sync_record::merge_key(local))) {
                return MergeOutcome::Kept;
            }
            tie_won = true;
        }
    }
    const QString now = this->now();
    const QString window_title = text_or(record, "window_title", QString());
    // On a won tie the row becomes the winning version in full, device id included, so the same version
    // merged again is kept and every device settles the tie the same way.
    const std::optional<QString> tie_device =
        tie_won ? std::optional<QString>(text_or(record, "device_id", EMPTY)) : std::nullopt;
    db_.cached(
           "UPDATE prompts SET content = ?1, source_app = ?2, char_count = ?3, updated_at = ?4, deleted_at = "
           "?5, is_deleted = ?6, starred = ?7, window_title = COALESCE(?8, window_title), norm_hash = ?9, "
           "device_id = COALESCE(?11, device_id) WHERE id = ?10")
        .bind(1, content)
        .bind(2, source_app)
        .bind(3, char_count)
        .bind(4, text_or(record, "updated_at", now))
        .bind(5, text_or(record, "deleted_at", EMPTY))
        .bind(6, incoming_deleted ? 1 : 0)
        .bind(7, sync_record::flag(record, "starred") ? 1 : 0)
        .bind(8, window_title)
        .bind(9, dedupe::norm_hash(content))
        .bind(10, *local_id)
        .bind(11, tie_device)
        .run();
    return MergeOutcome::Updated;
}

std::string PromptStorage::sync_note(const std::string &key) {
    try {
        auto note = db_.cached("SELECT value FROM sync_notes WHERE key = ?1");
        note.bind(1, qtext(key));
        return note.step() ? utf8(note.text(0)) : std::string();
    } catch (const StorageError &) {
        return {};
    }
}

void PromptStorage::set_sync_note(const std::string &key, const std::string &value) {
    // A note that cannot be kept (a read-only library) only means the next pass does the full work.
    try {
        db_.cached("INSERT OR REPLACE INTO sync_notes (key, value) VALUES (?1, ?2)")
            .bind(1, qtext(key))
            .bind(2, qtext(value))
            .run();
    } catch (const StorageError &) {
    }
}

std::string PromptStorage::library_version() {
    try {
        auto version = db_.cached("SELECT version FROM library_version WHERE id = 1");
        return version.step() ? std::to_string(version.int64(0)) : std::string();
    } catch (const StorageError &) {
        return {};
    }
}

int PromptStorage::purge_deleted() {
    sqlite::Transaction tx(db_);
    const int removed = db_.cached("DELETE FROM prompts WHERE is_deleted = 1").run();
    db_.cached("DELETE FROM prompt_tags WHERE prompt_id NOT IN (SELECT id FROM prompts)").run();
    // Rows are gone for good: what the sync remembers having merged no longer holds.
    db_.cached("DELETE FROM sync_notes").run();
    tx.commit();
    return removed;
}
