#pragma once

#include "core/library/dedupe.h"
#include "core/library/prompt_record.h"
#include "core/library/sqlite_db.h"
#include "core/library/sync_record.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

using StorageError = sqlite::StorageError;

// The clock the library reads for every timestamp it writes (local wall-clock time).
using LibraryClock = std::function<QDateTime()>;

// A library timestamp: local time as "yyyy-MM-dd HH:mm:ss.zzz" (23 characters, no zone). Such texts
// compare in time order.
QString library_timestamp(const QDateTime &time);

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

    enum class OpenMode { ReadWrite, ReadOnly };

    // Opens or creates the file, creates the schema and migrates an older file. Throws StorageError
    // when the file cannot be opened or is not a SQLite database (the file is then left untouched).
    // A file the process may not write opens read-only: queries work, every write throws.
    explicit PromptStorage(const QString &db_path, LibraryClock clock = {},
                           OpenMode mode = OpenMode::ReadWrite);
    ~PromptStorage();
    PromptStorage(const PromptStorage &) = delete;
    PromptStorage &operator=(const PromptStorage &) = delete;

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
    // Returns the id of the row that now holds the text, or 0 when de-duplication skipped it.
    qint64 save_prompt(const QString &content, const QString &source_app,
                       const std::optional<QString> &window_title = std::nullopt,
                       const QString &process_name = {}, const QStringList &tags = {},
                       bool skip_dedupe = false);

    // No rules switch de-duplication off. A non-empty device id becomes the store's device id.
    void set_dedupe_rules(const std::optional<dedupe::DedupeRules> &rules, const QString &device_id = {});
    const std::optional<dedupe::DedupeRules> &dedupe_rules() const { return rules_; }
    int dedupe_scope_limit() const { return dedupe_scope_limit_; }
    void set_dedupe_scope_limit(int limit) { dedupe_scope_limit_ = limit; }

    // ---- queries (live rows only) ----
    // Newest first. query matches content, source or window title with LIKE ("%" and "_" act as
    // wildcards, ASCII letters ignore case); empty source/date mean any. No limit means DEFAULT_LIMIT.
    std::vector<PromptRecord> search_prompts(const QString &query = {}, const QString &source_app = {},
                                             const QString &date = {}, bool starred_only = false,
                                             std::optional<int> limit = std::nullopt);
    std::vector<PromptRecord> get_all_prompts(const QString &source_app = {}, const QString &date = {},
                                              std::optional<int> limit = std::nullopt);
    std::optional<PromptRecord> get_prompt_by_id(qint64 id);
    // Date (yyyy-MM-dd) -> number of live rows created that day.
    QMap<QString, qint64> get_dates(const QString &source_app = {});
    // Source name -> number of live rows, largest count first (equal counts by name).
    std::vector<std::pair<QString, qint64>> get_source_stats();
    qint64 total_count();

    // ---- changes ----
    // Number of rows that were live and are now tombstones.
    int delete_prompt(qint64 id);
    int delete_prompts(const std::vector<qint64> &ids);
    // Number of live rows before the call, all now tombstones.
    int clear_all();
    void toggle_star(qint64 id);
    void update_tags(qint64 id, const QStringList &tags);

    // Within each source (or across all with cross_source), turns records that a longer record covers
    // into tombstones. window_min: minutes between the two records' creation, no value for none.
    TidyResult dedupe_existing(bool cross_source = false, int limit = DEFAULT_TIDY_LIMIT,
                               std::optional<double> window_min = std::nullopt);

    // ---- record exchange for sync (database_sync.cpp) ----
    // Every row, tombstones included, as sync records in ascending id order; a row without a uuid is
    // given one, which is also stored. Throws StorageError when the rows cannot be read.
    SyncRecords all_records_for_sync() override;
    // Merges one remote record by last-write-wins and commits it; never throws.
    MergeOutcome upsert_sync_record(const SyncRecord &record) override;
    // The same for many records in one transaction, one savepoint per record: a failing record rolls
    // back alone and is Bad. Committed once at the end.
    std::vector<MergeOutcome> upsert_sync_records(const SyncRecords &records) override;
    // Removes every tombstone for good, and the tag links left without a prompt. Returns the rows removed.
    int purge_deleted();

    // The connection, for the library's own extensions (sync exchange, moving the file).
    sqlite::Database &connection() { return db_; }
    // Changes whenever the library's content may have changed (here or through another connection).
    sqlite::ChangeStamp change_stamp() { return db_.change_stamp(); }

private:
    void _create_schema();
    void _migrate();
    void _save_tags(qint64 prompt_id, const QStringList &tags);
    dedupe::DedupeDecision _decide_on_save(const QString &content, const QString &source_app,
                                           const QString &now);
    bool _upgrade_in_place(qint64 target, const QString &content, const QString &source_app,
                           const std::optional<QString> &window_title, const QString &process_name,
                           qint64 char_count);
    qint64 _save_row(const QString &content, const QString &source_app,
                     const std::optional<QString> &window_title, const QString &process_name,
                     const QStringList &tags, qint64 char_count, const QString &now);
    bool _any_tagged();
    std::vector<PromptRecord> _query_records(const std::string &sql,
                                             const std::function<void(sqlite::Statement &)> &bind);
    MergeOutcome _merge_sync_record(const SyncRecord &record);
    bool _tombstone_into(qint64 shorter, qint64 longer, const QString &created_at);

    QString db_path_;
    LibraryClock clock_;
    sqlite::Database db_;
    QString device_id_;
    std::optional<dedupe::DedupeRules> rules_;
    int dedupe_scope_limit_ = DEFAULT_DEDUPE_SCOPE_LIMIT;
    // get_source_stats counts every live row; its answer is kept until the library changes.
    sqlite::ChangeStamp source_stats_stamp_;
    std::vector<std::pair<QString, qint64>> source_stats_;
};
