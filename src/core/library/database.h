#pragma once

#include "core/common/clock.h"
#include "core/library/dedupe.h"
#include "core/library/prompt_record.h"
#include "core/library/save_candidates.h"
#include "core/library/sqlite_db.h"
#include "core/library/sync_record.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using StorageError = sqlite::StorageError;

// The library file at `path` could not be opened or read; the file has not been changed.
class LibraryUnavailable : public StorageError {
public:
    LibraryUnavailable(const QString &path, const StorageError &cause)
        : StorageError(cause.message(), cause.code(), cause.extended_code()), path_(path) {}
    const QString &path() const { return path_; }

private:
    QString path_;
};

// A library timestamp: local time as "yyyy-MM-dd HH:mm:ss.zzz" (23 characters, no zone). Such texts
// compare in time order.
QString library_timestamp(const QDateTime &time);

// SQL for the stamp of a local change to a row, given the parameter that holds the current library
// timestamp (`?N`): that timestamp, or one millisecond after the row's own change time (`deleted_at`,
// else `updated_at`) when that is not earlier. A change then always sorts after the state it replaces,
// even when another device in another time zone or with a clock ahead stamped that state. Used inside
// UPDATE statements on `prompts`, where it reads the row's values before the update.
std::string change_stamp_sql(int now_param);

// SHA-256 of "content|source" in UTF-8, lowercase hexadecimal, first 16 digits.
QString content_hash(const QString &content, const QString &source_app);

// Result of tidying the library: live rows examined, rows turned into tombstones, and one
// (shorter id, longer id) pair per merge in the order made.
struct TidyResult {
    int scanned = 0;
    int merged = 0;
    std::vector<std::pair<qint64, qint64>> pairs;
};

// The prompt library: one SQLite file, one connection, used from the GUI thread only. Deletion is
// soft (tombstones) so that sync can carry it. Every database failure reaches the caller as
// StorageError; nothing here terminates the program.
class PromptStorage : public SyncRecordStore {
public:
    static constexpr int DEFAULT_LIMIT = 5000;
    static constexpr int DEFAULT_DEDUPE_SCOPE_LIMIT = 500;
    static constexpr int DEFAULT_BUSY_TIMEOUT_MS = 5000;
    static constexpr int DEFAULT_TIDY_LIMIT = 4000;
    // How far ahead of this device's clock a remote change time may lie before it counts as wrong: more
    // than any two time zones apart, since library timestamps are local wall-clock times.
    static constexpr int FUTURE_TOLERANCE_DAYS = 3;

    enum class OpenMode { ReadWrite, ReadOnly };

    // Opens or creates the file, creates the schema and migrates an older file. Throws StorageError
    // when the file cannot be opened or is not a SQLite database (the file is then left untouched).
    // A file the process may not write opens read-only: queries work, every write throws.
    // OpenMode::ReadOnly never writes at all (no schema, no migration) and refuses a database that
    // holds no prompts table.
    // `clock` gives every timestamp the library writes (and so the day of a record); it must outlive
    // the library.
    explicit PromptStorage(const QString &db_path, const Clock &clock = system_clock(),
                           OpenMode mode = OpenMode::ReadWrite);
    ~PromptStorage() override;
    PromptStorage(const PromptStorage &) = delete;
    PromptStorage &operator=(const PromptStorage &) = delete;

    // What an existing file holds, read without writing to it: a library (it has a prompts table), an
    // empty database (no tables: opening it makes a library), or another program's database. Throws
    // StorageError when the file cannot be opened or is not a SQLite database.
    enum class FileKind { Library, Empty, Foreign };
    static FileKind inspect(const QString &db_path);

    // A writer stopped in the middle of a change (a crash, a kill, a power cut) leaves a hot journal
    // or an unrecovered write-ahead log, which only a connection allowed to write can roll back: a
    // read-only connection then fails every read. This looks read-only first and, when the file needs
    // that recovery, opens it read-write once (never creating anything) so that SQLite rolls the change
    // back. NeedsWrite when the file or its folder may not be written. Throws StorageError for any
    // other failure to open or read.
    enum class Recovery { NotNeeded, Recovered, NeedsWrite };
    static Recovery recover_interrupted_write(const QString &db_path);

    // Closes the connection; a second call does nothing. Afterwards every operation throws.
    void close();
    bool is_open() const { return db_.is_open(); }
    bool is_read_only() const { return db_.read_only(); }

    const QString &db_path() const { return db_path_; }
    const QString &device_id() const { return device_id_; }
    void set_device_id(const QString &device_id) { device_id_ = device_id; }
    // How long a write waits for another connection's lock before it fails with "database is locked".
    void set_busy_timeout(int ms);
    // The current library timestamp from the store's clock.
    QString now() const;

    // ---- saving ----
    // Returns the id of the row that now holds the text, or 0 when de-duplication skipped it. The
    // decision of de-duplication goes to `decided` when given (left as it is when none was taken).
    qint64 save_prompt(const QString &content, const QString &source_app,
                       const std::optional<QString> &window_title = std::nullopt,
                       const QString &process_name = {}, const QStringList &tags = {},
                       bool skip_dedupe = false, dedupe::DedupeDecision *decided = nullptr);

    // No rules switch de-duplication off. A non-empty device id becomes the store's device id.
    void set_dedupe_rules(const std::optional<dedupe::DedupeRules> &rules, const QString &device_id = {});
    const std::optional<dedupe::DedupeRules> &dedupe_rules() const { return rules_; }
    int dedupe_scope_limit() const { return dedupe_scope_limit_; }
    void set_dedupe_scope_limit(int limit) { dedupe_scope_limit_ = limit; }
    // What a save of `content` from `source_app` would decide now, by the save's own path, with the
    // records that path compares (newest first, as the save reads them) and the time it decides at.
    struct SaveExplanation {
        dedupe::DedupeDecision decision;
        std::vector<dedupe::NormalizedCandidate> candidates;
        QString now;
    };
    SaveExplanation explain_save(const QString &content, const QString &source_app);
    // How many times a save has read its candidates from the library (the others used those kept).
    qint64 save_candidate_reads() const { return save_candidate_reads_; }

    // ---- queries (live rows only) ----
    // Newest first. query matches content, source or window title with LIKE ("%" and "_" act as
    // wildcards, ASCII letters ignore case); empty source/date mean any. No limit means DEFAULT_LIMIT.
    std::vector<PromptRecord> search_prompts(const QString &query = {}, const QString &source_app = {},
                                             const QString &date = {}, bool starred_only = false,
                                             std::optional<int> limit = std::nullopt);
    std::vector<PromptRecord> all_prompts(const QString &source_app = {}, const QString &date = {},
                                          std::optional<int> limit = std::nullopt);
    std::optional<PromptRecord> prompt_by_id(qint64 id);
    // Date (yyyy-MM-dd) -> number of live rows created that day.
    QMap<QString, qint64> dates(const QString &source_app = {});
    // Source name -> number of live rows, largest count first (equal counts by name).
    std::vector<std::pair<QString, qint64>> source_stats();
    qint64 total_count();

    // ---- changes ----
    // Number of rows that were live and are now tombstones.
    int delete_prompt(qint64 id);
    int delete_prompts(const std::vector<qint64> &ids);
    // Number of live rows before the call, all now tombstones.
    int clear_all();
    void toggle_star(qint64 id);
    void update_tags(qint64 id, const QStringList &tags);
    // The id of the row with this uuid, tombstones included.
    std::optional<qint64> id_for_uuid(const QString &uuid);
    // The names linked to each row that has tags, by the row's uuid, oldest tag first.
    QHash<QString, QStringList> tag_names_by_uuid();

    // Within each source (or across all with cross_source), turns records that a longer record covers
    // into tombstones. window_min: minutes between the two records' creation, no value for none.
    // Throws StorageError when the library cannot be written (read-only, locked, full).
    TidyResult dedupe_existing(bool cross_source = false, int limit = DEFAULT_TIDY_LIMIT,
                               std::optional<double> window_min = std::nullopt);

    // ---- record exchange for sync (database_sync.cpp) ----
    // Every row, tombstones included, as sync records in ascending id order; a row without a uuid is
    // given one, which is also stored. Throws StorageError when the rows cannot be read.
    SyncRecords all_records_for_sync() override;
    void for_each_record_for_sync(const std::function<bool(SyncRecord &&)> &sink) override;
    // Merges one remote record by last-write-wins and commits it. A record that cannot be stored is Bad;
    // a library that cannot be written throws StorageError.
    MergeOutcome upsert_sync_record(const SyncRecord &record) override;
    // The same for many records in one transaction: a failing record changes nothing and is Bad.
    // Committed once at the end. A library that cannot be written (locked, read-only, full) throws
    // StorageError and keeps nothing of the call.
    std::vector<MergeOutcome> upsert_sync_records(const SyncRecords &records) override;
    // Removes every tombstone for good, and the tag links left without a prompt; forgets the sync's notes,
    // so the next pass merges every snapshot again. Returns the rows removed.
    int purge_deleted();
    // The sync's notes (kept in the library file) and the version every row change moves on.
    std::string sync_note(const std::string &key) override;
    void set_sync_note(const std::string &key, const std::string &value) override;
    std::string library_version() override;
    bool read_only() override { return is_read_only(); }

    // The connection, for the library's own extensions (sync exchange, moving the file).
    sqlite::Database &connection() { return db_; }
    // Changes whenever the library's content may have changed (here or through another connection).
    sqlite::ChangeStamp change_stamp() { return db_.change_stamp(); }

private:
    void create_schema();
    void migrate();
    void migrate_search_index();
    void save_tags(qint64 prompt_id, const QStringList &tags);
    // stamp: set to the library's stamp the decision was taken at (left as it is when none was read).
    dedupe::DedupeDecision decide_on_save(const QString &content, const QString &source_app,
                                          const QString &now, sqlite::ChangeStamp &stamp);
    std::vector<dedupe::NormalizedCandidate> read_save_candidates(const QString &source_app, bool all_sources,
                                                                  int limit);
    bool upgrade_in_place(qint64 target, const QString &content, const QString &source_app,
                          const std::optional<QString> &window_title, const QString &process_name,
                          qint64 char_count);
    qint64 save_row(const QString &content, const QString &source_app,
                    const std::optional<QString> &window_title, const QString &process_name,
                    const QStringList &tags, qint64 char_count, const QString &now);
    bool any_tagged();
    bool few_search_candidates(const QString &match);
    std::vector<PromptRecord> query_records(const std::string &sql,
                                            const std::function<void(sqlite::Statement &)> &bind);
    MergeOutcome merge_sync_record(const SyncRecord &record);
    MergeOutcome merge_clean_sync_record(const SyncRecord &record);
    bool tombstone_into(qint64 shorter, qint64 longer, const QString &created_at);

    QString db_path_;
    const Clock *clock_;
    sqlite::Database db_;
    QString device_id_;
    std::optional<dedupe::DedupeRules> rules_;
    int dedupe_scope_limit_ = DEFAULT_DEDUPE_SCOPE_LIMIT;
    // The trigram index prompts_fts exists and answers substring searches.
    bool search_index_ = false;
    // source_stats counts every live row; its answer is kept until the library changes.
    sqlite::ChangeStamp source_stats_stamp_;
    std::vector<std::pair<QString, qint64>> source_stats_;
    // The candidates of the last saves, normalised (save_candidates.h).
    SaveCandidateCache save_candidates_;
    qint64 save_candidate_reads_ = 0;
};
