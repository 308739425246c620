#include "core/library/database.h"
#include "core/library/library_stats.h"

#include "core/common/field_limits.h"
#include "core/common/text_utils.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

#include <set>

// Opening, schema, migration and saving. Queries and changes live in database_queries.cpp, tidying
// in database_tidy.cpp.

namespace {

const char *const SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS prompts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content TEXT NOT NULL,
    source_app TEXT NOT NULL,
    window_title TEXT,
    process_name TEXT,
    char_count INTEGER,
    content_hash TEXT UNIQUE,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    tags TEXT,
    starred BOOLEAN DEFAULT 0,
    is_deleted BOOLEAN DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT UNIQUE NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS prompt_tags (
    prompt_id INTEGER,
    tag_id INTEGER,
    PRIMARY KEY (prompt_id, tag_id),
    FOREIGN KEY (prompt_id) REFERENCES prompts(id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_source ON prompts(source_app, is_deleted);
CREATE INDEX IF NOT EXISTS idx_created ON prompts(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_starred ON prompts(starred, is_deleted);
CREATE INDEX IF NOT EXISTS idx_deleted ON prompts(is_deleted);
)sql";

// The columns later versions added, in the order they are appended.
const std::pair<const char *, const char *> ADDED_COLUMNS[] = {
    {"uuid", "TEXT"},      {"updated_at", "DATETIME"}, {"deleted_at", "DATETIME"},
    {"norm_hash", "TEXT"}, {"device_id", "TEXT"},
};

QString new_uuid() {
    return QUuid::createUuid().toString(QUuid::Id128);
}

template <typename F>
void tolerate(F &&step) {
    try {
        step();
    } catch (const StorageError &) {
    }
}

// The names of the file's tables; reading them makes SQLite check the file.
std::set<std::string> table_names(sqlite::Database &db) {
    std::set<std::string> names;
    auto rows = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (rows.step()) {
        names.insert(rows.text(0).toStdString());
    }
    return names;
}

}  // namespace

QString library_timestamp(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::string change_stamp_sql(int now_param) {
    // Appended, not inserted in front: GCC 12 at -O3 warns falsely on a string inserted before a temporary.
    std::string now("?");
    now += std::to_string(now_param);
    const std::string current = "COALESCE(NULLIF(deleted_at, ''), NULLIF(updated_at, ''))";
    // SQLite keeps times as whole milliseconds, so "+0.001 seconds" is exact; a change time it cannot
    // read gives NULL and the plain timestamp.
    return "COALESCE(CASE WHEN " + now + " > COALESCE(" + current + ", '') THEN " + now +
           " ELSE strftime('%Y-%m-%d %H:%M:%f', " + current + ", '+0.001 seconds') END, " + now + ")";
}

QString content_hash(const QString &content, const QString &source_app) {
    const QByteArray bytes = (content + QLatin1Char('|') + source_app).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

PromptStorage::PromptStorage(const QString &db_path, const Clock &clock, OpenMode mode)
    : db_path_(db_path), clock_(&clock) {
    db_.open(db_path, mode == OpenMode::ReadOnly ? sqlite::Database::Mode::ReadOnly
                                                 : sqlite::Database::Mode::ReadWriteCreate);
    db_.set_busy_timeout(DEFAULT_BUSY_TIMEOUT_MS);
    if (mode == OpenMode::ReadOnly) {
        try {
            if (table_names(db_).count("prompts") == 0) {
                throw StorageError(QStringLiteral("not a Quillnest library (no prompts table)"),
                                   SQLITE_NOTADB);
            }
        } catch (...) {
            db_.close();
            throw;
        }
        return;
    }
    // A save that finds no kept candidates reads the newest rows of its source again; a page cache of
    // 8 MB (SQLite's default is 2 MB) keeps them in memory in a library of tens of thousands of prompts.
    db_.exec("PRAGMA cache_size = -8000");
    // Statement journals and sorts stay in memory: a merge of tens of thousands of records inside one
    // transaction otherwise writes a temporary file for every statement.
    db_.exec("PRAGMA temp_store = MEMORY");
    try {
        create_schema();
    } catch (...) {
        db_.close();
        throw;
    }
    migrate();
}

PromptStorage::FileKind PromptStorage::inspect(const QString &db_path) {
    sqlite::Database db;
    db.open(db_path, sqlite::Database::Mode::ReadOnly);
    db.set_busy_timeout(DEFAULT_BUSY_TIMEOUT_MS);
    const std::set<std::string> tables = table_names(db);
    if (tables.empty()) {
        return FileKind::Empty;
    }
    return tables.count("prompts") != 0 ? FileKind::Library : FileKind::Foreign;
}

PromptStorage::Recovery PromptStorage::recover_interrupted_write(const QString &db_path) {
    try {
        sqlite::Database db;
        db.open(db_path, sqlite::Database::Mode::ReadOnly);
        db.set_busy_timeout(DEFAULT_BUSY_TIMEOUT_MS);
        table_names(db);
        return Recovery::NotNeeded;
    } catch (const StorageError &error) {
        if (!sqlite::needs_writable_recovery(error)) {
            throw;
        }
    }
    const QFileInfo file(db_path);
    if (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable()) {
        return Recovery::NeedsWrite;
    }
    sqlite::Database db;
    db.open(db_path, sqlite::Database::Mode::ReadWrite);
    db.set_busy_timeout(DEFAULT_BUSY_TIMEOUT_MS);
    table_names(db);  // the first read rolls the journal back (or replays the log)
    db.close();
    return Recovery::Recovered;
}

PromptStorage::~PromptStorage() {
    close();
}

void PromptStorage::close() {
    db_.close();
}

void PromptStorage::set_busy_timeout(int ms) {
    db_.set_busy_timeout(ms);
}

QString PromptStorage::now() const {
    return library_timestamp(clock_->now());
}

void PromptStorage::create_schema() {
    // Reading the schema first makes SQLite check the file: a damaged or foreign file fails here.
    db_.exec("SELECT count(*) FROM sqlite_master");
    // One transaction: a new library costs one commit, not one per table and index.
    sqlite::Transaction tx(db_, false);
    db_.exec(SCHEMA_SQL);
    tx.commit();
}

void PromptStorage::migrate() {
    std::set<std::string> columns;
    try {
        auto info = db_.prepare("PRAGMA table_info(prompts)");
        const int name = info.column_index("name");
        while (info.step()) {
            columns.insert(info.text(name).toStdString());
        }
    } catch (const StorageError &) {
        return;
    }
    // A deferred transaction: a read-only file opens it fine and merely fails each write, ignored.
    try {
        db_.exec("BEGIN");
    } catch (const StorageError &) {
        return;
    }
    for (const auto &column : ADDED_COLUMNS) {
        const char *name = column.first;
        const char *type = column.second;
        if (!columns.count(name)) {
            tolerate([&] {
                db_.exec((std::string("ALTER TABLE prompts ADD COLUMN ") + name + ' ' + type).c_str());
            });
        }
    }
    tolerate([&] {
        std::vector<qint64> ids;
        auto select = db_.prepare("SELECT id FROM prompts WHERE uuid IS NULL OR uuid = ''");
        while (select.step()) {
            ids.push_back(select.int64(0));
        }
        auto update = db_.prepare("UPDATE prompts SET uuid = ? WHERE id = ?");
        for (const qint64 id : ids) {
            update.bind(1, new_uuid()).bind(2, id).run();
            update.reset();
        }
    });
    tolerate([&] {
        std::vector<std::pair<qint64, QString>> rows;
        auto select = db_.prepare(
            "SELECT id, content FROM prompts WHERE (norm_hash IS NULL OR norm_hash = '') AND content IS NOT "
            "NULL");
        while (select.step()) {
            rows.emplace_back(select.int64(0), select.text(1));
        }
        auto update = db_.prepare("UPDATE prompts SET norm_hash = ? WHERE id = ?");
        for (const auto &[id, content] : rows) {
            update.bind(1, dedupe::norm_hash(content)).bind(2, id).run();
            update.reset();
        }
    });
    try {
        db_.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_uuid ON prompts(uuid)");
    } catch (const StorageError &) {
        tolerate([&] { db_.exec("CREATE INDEX IF NOT EXISTS idx_uuid2 ON prompts(uuid)"); });
    }
    tolerate([&] { db_.exec("CREATE INDEX IF NOT EXISTS idx_updated ON prompts(updated_at)"); });
    tolerate([&] { db_.exec("CREATE INDEX IF NOT EXISTS idx_norm ON prompts(norm_hash)"); });
    // Serves the candidates of de-duplication on save (newest live rows of one source) without
    // sorting every row of that source.
    tolerate([&] {
        db_.exec(
            "CREATE INDEX IF NOT EXISTS idx_source_created ON prompts(source_app, is_deleted, created_at)");
    });
    // Holds every column the statistics count (library_stats.h), so that they never read the table.
    tolerate([&] { db_.exec(library_stats::INDEX_SQL); });
    // A version number that every change of a row moves on, so the sync can tell an unchanged library
    // without reading it; and the sync's notes about what it merged and wrote.
    tolerate([&] {
        db_.exec(R"sql(
CREATE TABLE IF NOT EXISTS library_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);
INSERT OR IGNORE INTO library_version (id, version) VALUES (1, 0);
CREATE TRIGGER IF NOT EXISTS prompts_version_insert AFTER INSERT ON prompts
BEGIN UPDATE library_version SET version = version + 1; END;
CREATE TRIGGER IF NOT EXISTS prompts_version_update AFTER UPDATE ON prompts
BEGIN UPDATE library_version SET version = version + 1; END;
CREATE TRIGGER IF NOT EXISTS prompts_version_delete AFTER DELETE ON prompts
BEGIN UPDATE library_version SET version = version + 1; END;
CREATE TABLE IF NOT EXISTS sync_notes (key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql");
    });
    migrate_search_index();
    try {
        db_.exec("COMMIT");
    } catch (const StorageError &) {
        tolerate([&] { db_.exec("ROLLBACK"); });
    }
}

void PromptStorage::migrate_search_index() {
    // The substring index behind search: FTS5 with trigrams over the three searched columns, reading
    // its texts from prompts. Triggers keep it in step inside every transaction that changes a row.
    // An existing library is indexed once, here; a SQLite without FTS5 leaves search on the scan.
    const auto exists = [this] {
        auto q = db_.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'prompts_fts'");
        return q.step();
    };
    tolerate([&] {
        if (exists()) {
            return;
        }
        db_.exec(R"sql(
CREATE VIRTUAL TABLE prompts_fts USING fts5(content, source_app, window_title, content='prompts',
    content_rowid='id', tokenize='trigram');
CREATE TRIGGER IF NOT EXISTS prompts_fts_insert AFTER INSERT ON prompts BEGIN
    INSERT INTO prompts_fts (rowid, content, source_app, window_title)
    VALUES (new.id, new.content, new.source_app, new.window_title);
END;
CREATE TRIGGER IF NOT EXISTS prompts_fts_delete AFTER DELETE ON prompts BEGIN
    INSERT INTO prompts_fts (prompts_fts, rowid, content, source_app, window_title)
    VALUES ('delete', old.id, old.content, old.source_app, old.window_title);
END;
CREATE TRIGGER IF NOT EXISTS prompts_fts_update AFTER UPDATE OF content, source_app, window_title ON prompts
BEGIN
    INSERT INTO prompts_fts (prompts_fts, rowid, content, source_app, window_title)
    VALUES ('delete', old.id, old.content, old.source_app, old.window_title);
    INSERT INTO prompts_fts (rowid, content, source_app, window_title)
    VALUES (new.id, new.content, new.source_app, new.window_title);
END;
INSERT INTO prompts_fts (prompts_fts) VALUES ('rebuild');
)sql");
    });
    search_index_ = false;
    tolerate([&] { search_index_ = exists(); });
}

void PromptStorage::set_dedupe_rules(const std::optional<dedupe::DedupeRules> &rules,
                                     const QString &device_id) {
    rules_ = rules;
    if (!device_id.isEmpty()) {
        device_id_ = device_id;
    }
}

qint64 PromptStorage::save_prompt(const QString &raw_content, const QString &raw_source_app,
                                  const std::optional<QString> &raw_window_title,
                                  const QString &raw_process_name, const QStringList &raw_tags,
                                  bool skip_dedupe, dedupe::DedupeDecision *decided) {
    // Every field within its limit, whoever saves: capture, the command line.
    using field_limits::Field;
    const QString content = field_limits::capped(Field::Content, raw_content);
    const QString source_app = field_limits::capped(Field::SourceApp, raw_source_app);
    const std::optional<QString> window_title =
        raw_window_title ? std::optional<QString>(field_limits::capped(Field::WindowTitle, *raw_window_title))
                         : std::nullopt;
    const QString process_name = field_limits::capped(Field::ProcessName, raw_process_name);
    const QStringList tags = field_limits::capped_tags(raw_tags);
    const qint64 char_count = text::length(content);
    const QString now = this->now();
    sqlite::ChangeStamp before;  // the library as the decision saw it
    if (!skip_dedupe) {
        dedupe::DedupeDecision decision{dedupe::Deduper::ADD, std::nullopt};
        try {
            decision = decide_on_save(content, source_app, now, before);
        } catch (const std::exception &) {
            decision = {dedupe::Deduper::ADD, std::nullopt};  // a failed check never loses the text
        }
        if (decided) {
            *decided = decision;
        }
        const QString &outcome = decision.outcome;
        if (outcome == dedupe::Deduper::SKIP_EXACT || outcome == dedupe::Deduper::SKIP_CONTAINED ||
            outcome == dedupe::Deduper::SKIP_SIMILAR) {
            return 0;
        }
        if ((outcome == dedupe::Deduper::UPGRADE || outcome == dedupe::Deduper::UPGRADE_ABSORB) &&
            decision.target &&
            upgrade_in_place(*decision.target, content, source_app, window_title, process_name, char_count)) {
            if (!save_candidates_.empty()) {
                save_candidates_.row_upgraded(before, db_.change_stamp(), *decision.target, source_app,
                                              content, dedupe::norm_hash(content));
            }
            return *decision.target;
        }
    }
    const qint64 id = save_row(content, source_app, window_title, process_name, tags, char_count, now);
    if (!save_candidates_.empty()) {
        save_candidates_.row_saved(before, db_.change_stamp(), id, source_app, content,
                                   dedupe::norm_hash(content), now);
    }
    return id;
}

dedupe::DedupeDecision PromptStorage::decide_on_save(const QString &content, const QString &source_app,
                                                     const QString &now, sqlite::ChangeStamp &stamp) {
    if (!rules_ || !(rules_->exact || rules_->containment || rules_->similar)) {
        return {dedupe::Deduper::ADD, std::nullopt};  // nothing could be skipped or upgraded
    }
    const bool all_sources = rules_->cross_source;
    const int limit = std::max(0, dedupe_scope_limit_);
    const dedupe::Deduper deduper(*rules_);
    // Inside a caller's transaction what is read may still be rolled back, which no stamp shows; a
    // source without a name matches no row (the query compares with NULL). Both read every time.
    if (db_.in_transaction() || (!all_sources && source_app.isNull())) {
        return deduper.decide(content, read_save_candidates(source_app, all_sources, limit), 200, now);
    }
    // The newest records of the source, normalised, are kept between saves while the library
    // changes only through these saves; any other change reads them again.
    stamp = db_.change_stamp();
    const SaveCandidateCache::Key key = all_sources ? std::nullopt : std::optional<QString>(source_app);
    const auto *candidates = save_candidates_.find(stamp, key, limit);
    if (!candidates) {
        candidates =
            &save_candidates_.keep(stamp, key, limit, read_save_candidates(source_app, all_sources, limit));
    }
    return deduper.decide(content, *candidates, 200, now);
}

PromptStorage::SaveExplanation PromptStorage::explain_save(const QString &content,
                                                           const QString &source_app) {
    SaveExplanation out;
    out.now = now();
    sqlite::ChangeStamp stamp{};
    out.decision = decide_on_save(content, source_app, out.now, stamp);
    out.candidates =
        read_save_candidates(source_app, rules_ && rules_->cross_source, std::max(0, dedupe_scope_limit_));
    return out;
}

std::vector<dedupe::NormalizedCandidate> PromptStorage::read_save_candidates(const QString &source_app,
                                                                             bool all_sources, int limit) {
    ++save_candidate_reads_;
    auto select = db_.cached(all_sources ? "SELECT id, content, norm_hash, created_at FROM prompts "
                                           "WHERE is_deleted = 0 ORDER BY created_at DESC LIMIT ?1"
                                         : "SELECT id, content, norm_hash, created_at FROM prompts "
                                           "WHERE source_app = ?2 AND is_deleted = 0 "
                                           "ORDER BY created_at DESC LIMIT ?1");
    select.bind(1, qint64(limit));
    if (!all_sources) {
        select.bind(2, source_app);
    }
    std::vector<dedupe::NormalizedCandidate> candidates;
    candidates.reserve(size_t(limit));
    while (select.step()) {
        candidates.push_back(
            dedupe::normalize_candidate({select.int64(0), select.text(1), select.text(2), select.text(3)}));
    }
    return candidates;
}

bool PromptStorage::upgrade_in_place(qint64 target, const QString &content, const QString &source_app,
                                     const std::optional<QString> &window_title, const QString &process_name,
                                     qint64 char_count) {
    try {
        sqlite::Transaction tx(db_);
        auto update = db_.cached(
            "UPDATE prompts SET content = ?1, source_app = ?2, char_count = ?3, content_hash = ?4, norm_hash "
            "= ?5, "
            "updated_at = " +
            change_stamp_sql(6) +
            ", is_deleted = 0, deleted_at = NULL, window_title = COALESCE(?7, window_title), "
            "process_name = COALESCE(NULLIF(?8, ''), process_name) WHERE id = ?9");
        update.bind(1, content)
            .bind(2, source_app)
            .bind(3, char_count)
            .bind(4, content_hash(content, source_app))
            .bind(5, dedupe::norm_hash(content))
            .bind(6, now())
            .bind(7, window_title)
            .bind(8, process_name)
            .bind(9, target);
        if (update.run() != 1) {
            return false;  // the target is gone: save as a new text instead
        }
        tx.commit();
        return true;
    } catch (const StorageError &) {
        // Typically the new text and source already belong to another row (its content_hash): the
        // ordinary save then refreshes or revives that row.
        return false;
    }
}

qint64 PromptStorage::save_row(const QString &content, const QString &source_app,
                               const std::optional<QString> &window_title, const QString &process_name,
                               const QStringList &tags, qint64 char_count, const QString &now) {
    const QString hash = content_hash(content, source_app);
    sqlite::Transaction tx(db_);
    std::optional<qint64> existing;
    {
        auto find = db_.cached("SELECT id FROM prompts WHERE content_hash = ?1");
        find.bind(1, hash);
        if (find.step()) {
            existing = find.int64(0);
        }
    }
    const QString norm = dedupe::norm_hash(content);
    const QString tags_text = tags_json_text(tags);
    qint64 id = 0;
    if (existing) {
        auto update = db_.cached(
            "UPDATE prompts SET created_at = ?1, tags = ?2, is_deleted = 0, deleted_at = NULL, updated_at "
            "= " +
            change_stamp_sql(1) +
            ", "
            "norm_hash = ?3, char_count = ?4, window_title = COALESCE(?5, window_title), "
            "process_name = COALESCE(NULLIF(?6, ''), process_name) WHERE id = ?7");
        update.bind(1, now)
            .bind(2, tags_text)
            .bind(3, norm)
            .bind(4, char_count)
            .bind(5, window_title)
            .bind(6, process_name)
            .bind(7, *existing)
            .run();
        id = *existing;
    } else {
        auto insert = db_.cached(
            "INSERT INTO prompts (content, source_app, window_title, process_name, char_count, content_hash, "
            "created_at, tags, starred, is_deleted, uuid, updated_at, norm_hash, device_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, 0, ?9, ?7, ?10, ?11)");
        insert.bind(1, content.isNull() ? QStringLiteral("") : content)
            .bind(2, source_app.isNull() ? QStringLiteral("") : source_app)
            .bind(3, window_title)
            .bind(4, process_name.isNull() ? QStringLiteral("") : process_name)
            .bind(5, char_count)
            .bind(6, hash)
            .bind(7, now)
            .bind(8, tags_text)
            .bind(9, new_uuid())
            .bind(10, norm)
            .bind(11, device_id_.isNull() ? QStringLiteral("") : device_id_)
            .run();
        id = db_.last_insert_id();
    }
    if (!tags.isEmpty()) {
        save_tags(id, tags);
    }
    tx.commit();
    return id;
}

void PromptStorage::save_tags(qint64 prompt_id, const QStringList &tags) {
    for (const QString &name : field_limits::capped_tags(tags)) {
        {
            auto insert = db_.cached("INSERT OR IGNORE INTO tags (name) VALUES (?1)");
            insert.bind(1, name.isNull() ? QStringLiteral("") : name).run();
        }
        std::optional<qint64> tag_id;
        {
            auto find = db_.cached("SELECT id FROM tags WHERE name = ?1");
            find.bind(1, name.isNull() ? QStringLiteral("") : name);
            if (find.step()) {
                tag_id = find.int64(0);
            }
        }
        if (tag_id) {
            auto link = db_.cached("INSERT OR IGNORE INTO prompt_tags (prompt_id, tag_id) VALUES (?1, ?2)");
            link.bind(1, prompt_id).bind(2, *tag_id).run();
        }
    }
}
