#include "core/common/text_utils.h"
#include "core/library/database.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

// Queries, deletion, stars and tags of the prompt library.

namespace {

// The full-text query that names every row a LIKE '%query%' test can accept: each run of three or
// more characters between the wildcards, as a quoted phrase, all of them required. The trigram index
// folds case, so it names at least the rows LIKE accepts. Empty when no run is long enough: the scan
// then answers alone.
QString trigram_match(const QString &query) {
    QStringList phrases;
    QString run;
    const auto flush = [&] {
        if (text::length(run) >= 3) {
            phrases << QLatin1Char('"') + QString(run).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                           QLatin1Char('"');
        }
        run.clear();
    };
    for (const QChar c : query) {
        if (c == QChar(u'\0')) {
            break;  // LIKE reads its pattern as a C string: nothing after this is searched
        }
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            flush();
        } else {
            run += c;
        }
    }
    flush();
    return phrases.join(QStringLiteral(" AND "));
}

// Every record query selects the row and its tag names as a JSON array, in the order the tags were
// first created. A JSON array (not a joined text) keeps names that contain a comma intact.
const char *const RECORD_SELECT =
    "SELECT p.*, (SELECT json_group_array(name) FROM (SELECT t.name AS name FROM prompt_tags pt "
    "JOIN tags t ON t.id = pt.tag_id WHERE pt.prompt_id = p.id ORDER BY pt.tag_id)) AS tag_names "
    "FROM prompts p";
// The same rows without the tag lookup, for a library in which no record has a tag (the usual case):
// the tag_names column is then missing and every record reads with no tags.
const char *const RECORD_SELECT_UNTAGGED = "SELECT p.* FROM prompts p";

bool same_bytes(QByteArrayView a, QByteArrayView b) {
    return a.isNull() == b.isNull() && a.size() == b.size() &&
           (a.isEmpty() || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

// Texts that repeat from row to row (source names, process names, device ids, window titles) are
// decoded once per query and shared, instead of being decoded and allocated again for every row.
class TextPool {
public:
    QString get(const sqlite::Statement &s, int column) {
        if (column < 0) {
            return {};
        }
        const QByteArrayView bytes = s.utf8(column);
        if (bytes.isNull()) {
            return {};
        }
        for (const auto &[key, value] : entries_) {
            if (same_bytes(key, bytes)) {
                return value;
            }
        }
        QString value = bytes.isEmpty() ? QStringLiteral("") : QString::fromUtf8(bytes);
        if (entries_.size() < MAX_ENTRIES) {
            entries_.emplace_back(bytes.toByteArray(), value);
        }
        return value;
    }

private:
    static constexpr std::size_t MAX_ENTRIES = 32;
    std::vector<std::pair<QByteArray, QString>> entries_;
};

struct TextPools {
    TextPool source_app, window_title, process_name, device_id;
};

// Column positions of one result, looked up by name once per query; -1 when a column is missing
// (a file that could not be migrated).
struct RecordColumns {
    int id, content, source_app, window_title, process_name, char_count, content_hash, created_at, starred,
        is_deleted, uuid, updated_at, deleted_at, norm_hash, device_id, tag_names;

    explicit RecordColumns(const sqlite::Statement &s)
        : id(s.column_index("id")),
          content(s.column_index("content")),
          source_app(s.column_index("source_app")),
          window_title(s.column_index("window_title")),
          process_name(s.column_index("process_name")),
          char_count(s.column_index("char_count")),
          content_hash(s.column_index("content_hash")),
          created_at(s.column_index("created_at")),
          starred(s.column_index("starred")),
          is_deleted(s.column_index("is_deleted")),
          uuid(s.column_index("uuid")),
          updated_at(s.column_index("updated_at")),
          deleted_at(s.column_index("deleted_at")),
          norm_hash(s.column_index("norm_hash")),
          device_id(s.column_index("device_id")),
          tag_names(s.column_index("tag_names")) {}
};

QString text_at(const sqlite::Statement &s, int column) {
    return column < 0 ? QString() : s.text(column);
}
qint64 int_at(const sqlite::Statement &s, int column) {
    return column < 0 ? 0 : s.int64(column);
}

PromptRecord to_record(const sqlite::Statement &s, const RecordColumns &c, TextPools &pools) {
    PromptRecord r;
    r.id = int_at(s, c.id);
    r.content = text_at(s, c.content);
    r.source_app = pools.source_app.get(s, c.source_app);
    r.window_title = pools.window_title.get(s, c.window_title);
    r.process_name = pools.process_name.get(s, c.process_name);
    r.char_count = int_at(s, c.char_count);
    r.content_hash = text_at(s, c.content_hash);
    r.created_at = text_at(s, c.created_at);
    r.starred = int_at(s, c.starred) != 0;
    r.is_deleted = int_at(s, c.is_deleted) != 0;
    r.uuid = text_at(s, c.uuid);
    // Saving writes the same time into both: share the text then.
    if (c.updated_at >= 0 && c.created_at >= 0 && !r.created_at.isNull() &&
        same_bytes(s.utf8(c.updated_at), s.utf8(c.created_at))) {
        r.updated_at = r.created_at;
    } else {
        r.updated_at = text_at(s, c.updated_at);
    }
    r.deleted_at = text_at(s, c.deleted_at);
    r.norm_hash = text_at(s, c.norm_hash);
    r.device_id = pools.device_id.get(s, c.device_id);
    const QString names = text_at(s, c.tag_names);
    if (names.size() > 2) {  // "[]" when the record has no tags
        const auto array = nlohmann::json::parse(names.toStdString(), nullptr, false);
        if (array.is_array()) {
            for (const auto &name : array) {
                if (name.is_string()) {
                    r.tags.append(QString::fromStdString(name.get<std::string>()));
                }
            }
        }
    }
    if (!r.tags.isEmpty()) {
        r.tag_list = r.tags.join(QLatin1Char(','));
    }
    return r;
}

}  // namespace

std::vector<PromptRecord> PromptStorage::query_records(const std::string &sql,
                                                       const std::function<void(sqlite::Statement &)> &bind) {
    auto query = db_.cached(sql);
    bind(query);
    const RecordColumns columns(query);
    TextPools pools;
    std::vector<PromptRecord> records;
    while (query.step()) {
        records.push_back(to_record(query, columns, pools));
    }
    return records;
}

bool PromptStorage::any_tagged() {
    auto query = db_.cached("SELECT EXISTS (SELECT 1 FROM prompt_tags)");
    return query.step() && query.int64(0) != 0;
}

std::vector<PromptRecord> PromptStorage::search_prompts(const QString &query, const QString &source_app,
                                                        const QString &date, bool starred_only,
                                                        std::optional<int> limit) {
    // Only fixed fragments are joined; every value is a bound parameter. The conditions are written
    // so that SQLite walks an index in created_at order and stops at the limit: with a source, the
    // index on (source_app, is_deleted, created_at); otherwise idx_created, with is_deleted kept out
    // of index choice ("+"), since nearly every row is live and that index would force a full sort.
    std::string sql = any_tagged() ? RECORD_SELECT : RECORD_SELECT_UNTAGGED;
    sql +=
        source_app.isEmpty() ? " WHERE +p.is_deleted = 0" : " WHERE p.source_app = ?2 AND p.is_deleted = 0";
    const QString match = search_index_ && !query.isEmpty() ? trigram_match(query) : QString();
    if (!query.isEmpty()) {
        // The trigram index names the rows that can match; the LIKE test decides, so results are
        // those of the scan.
        if (!match.isEmpty()) {
            // Few candidates: fetch them by id and sort them. Many (a common fragment): walk the rows
            // newest first as without the index, testing membership instead of text, and stop at the
            // limit ("+" keeps SQLite from driving the query by the id list and sorting all of it).
            sql += few_search_candidates(match) ? " AND p.id IN" : " AND +p.id IN";
            sql += " (SELECT rowid FROM prompts_fts WHERE prompts_fts MATCH ?6)";
        }
        sql += " AND (p.content LIKE ?1 OR p.source_app LIKE ?1 OR p.window_title LIKE ?1)";
    }
    if (!date.isEmpty()) {
        // The range only lets the index narrow the rows; the prefix test decides.
        sql += " AND substr(p.created_at, 1, 10) = ?3 AND p.created_at >= ?3 AND p.created_at < ?5";
    }
    if (starred_only) {
        sql += " AND p.starred = 1";
    }
    sql += " ORDER BY p.created_at DESC LIMIT ?4";
    return query_records(sql, [&](sqlite::Statement &s) {
        if (!query.isEmpty()) {
            s.bind(1, QString(QLatin1Char('%') + query + QLatin1Char('%')));
        }
        if (!match.isEmpty()) {
            s.bind(6, match);
        }
        if (!source_app.isEmpty()) {
            s.bind(2, source_app);
        }
        if (!date.isEmpty()) {
            s.bind(3, date);
            s.bind(5, QString(date + QString::fromUcs4(U"\U0010FFFF",
                                                       1)));  // above every text that begins with date
        }
        s.bind(4, qint64(limit.value_or(DEFAULT_LIMIT)));
    });
}

bool PromptStorage::few_search_candidates(const QString &match) {
    constexpr qint64 FEW = 1000;
    auto count = db_.cached(
        "SELECT count(*) FROM (SELECT rowid FROM prompts_fts WHERE prompts_fts MATCH ?1 LIMIT ?2)");
    count.bind(1, match).bind(2, FEW);
    return count.step() && count.int64(0) < FEW;
}

std::vector<PromptRecord> PromptStorage::all_prompts(const QString &source_app, const QString &date,
                                                     std::optional<int> limit) {
    return search_prompts({}, source_app, date, false, limit);
}

std::optional<PromptRecord> PromptStorage::prompt_by_id(qint64 id) {
    auto records = query_records(std::string(RECORD_SELECT) + " WHERE p.id = ?1 AND p.is_deleted = 0",
                                 [&](sqlite::Statement &s) { s.bind(1, id); });
    if (records.empty()) {
        return std::nullopt;
    }
    return std::move(records.front());
}

// Both counts below write "+is_deleted" where no source narrows the rows: that keeps idx_deleted out
// of the plan (nearly every row is live, and that index would read every row from the table), and the
// index on (source_app, is_deleted, created_at) answers alone.
QMap<QString, qint64> PromptStorage::dates(const QString &source_app) {
    auto query =
        db_.cached(source_app.isEmpty()
                       ? "SELECT substr(created_at, 1, 10) AS day, COUNT(*) FROM prompts "
                         "WHERE +is_deleted = 0 AND created_at IS NOT NULL GROUP BY day"
                       : "SELECT substr(created_at, 1, 10) AS day, COUNT(*) FROM prompts "
                         "WHERE is_deleted = 0 AND created_at IS NOT NULL AND source_app = ?1 GROUP BY day");
    if (!source_app.isEmpty()) {
        query.bind(1, source_app);
    }
    QMap<QString, qint64> dates;
    while (query.step()) {
        const QString day = query.text(0);
        if (!day.isEmpty()) {
            dates.insert(day, query.int64(1));
        }
    }
    return dates;
}

std::vector<std::pair<QString, qint64>> PromptStorage::source_stats() {
    const sqlite::ChangeStamp stamp = db_.change_stamp();
    if (stamp == source_stats_stamp_) {
        return source_stats_;
    }
    auto query = db_.cached(
        "SELECT source_app, COUNT(*) AS n FROM prompts WHERE +is_deleted = 0 GROUP BY source_app "
        "ORDER BY n DESC, source_app");
    std::vector<std::pair<QString, qint64>> stats;
    while (query.step()) {
        stats.emplace_back(query.text(0), query.int64(1));
    }
    source_stats_ = stats;
    source_stats_stamp_ = stamp;
    return stats;
}

qint64 PromptStorage::total_count() {
    auto query = db_.cached("SELECT COUNT(*) FROM prompts WHERE is_deleted = 0");
    query.step();
    return query.int64(0);
}

int PromptStorage::delete_prompt(qint64 id) {
    return delete_prompts({id});
}

int PromptStorage::delete_prompts(const std::vector<qint64> &ids) {
    if (ids.empty()) {
        return 0;
    }
    // Batches keep every statement under any SQLite build's parameter limit; one transaction and one
    // timestamp cover them all.
    constexpr size_t BATCH = 500;
    const QString now = this->now();
    sqlite::Transaction tx(db_);
    int changed = 0;
    for (size_t start = 0; start < ids.size(); start += BATCH) {
        const size_t count = std::min(BATCH, ids.size() - start);
        std::string sql = "UPDATE prompts SET is_deleted = 1, deleted_at = " + change_stamp_sql(1) +
                          ", updated_at = " + change_stamp_sql(1) + " WHERE is_deleted = 0 AND id IN (?2";
        for (size_t i = 1; i < count; ++i) {
            sql += ", ?";
        }
        sql += ')';
        auto update = db_.prepare(sql);  // one text per batch size: not worth caching
        update.bind(1, now);
        for (size_t i = 0; i < count; ++i) {
            update.bind(int(i) + 2, ids[start + i]);
        }
        changed += update.run();
    }
    tx.commit();
    return changed;
}

int PromptStorage::clear_all() {
    sqlite::Transaction tx(db_);
    int live = 0;
    {
        auto count = db_.cached("SELECT COUNT(*) FROM prompts WHERE is_deleted = 0");
        count.step();
        live = int(count.int64(0));
    }
    static const std::string sql = "UPDATE prompts SET is_deleted = 1, deleted_at = " + change_stamp_sql(1) +
                                   ", updated_at = " + change_stamp_sql(1) + " WHERE is_deleted = 0";
    auto update = db_.cached(sql);
    update.bind(1, now()).run();
    tx.commit();
    return live;
}

void PromptStorage::toggle_star(qint64 id) {
    auto update =
        db_.cached("UPDATE prompts SET starred = CASE WHEN starred = 1 THEN 0 ELSE 1 END WHERE id = ?1");
    update.bind(1, id).run();
}

void PromptStorage::update_tags(qint64 id, const QStringList &tags) {
    sqlite::Transaction tx(db_);
    {
        auto unlink = db_.cached("DELETE FROM prompt_tags WHERE prompt_id = ?1");
        unlink.bind(1, id).run();
    }
    save_tags(id, tags);
    tx.commit();
}

std::optional<qint64> PromptStorage::id_for_uuid(const QString &uuid) {
    auto find = db_.cached("SELECT id FROM prompts WHERE uuid = ?1");
    find.bind(1, uuid);
    if (!find.step()) {
        return std::nullopt;
    }
    return find.int64(0);
}

QHash<QString, QStringList> PromptStorage::tag_names_by_uuid() {
    QHash<QString, QStringList> out;
    auto rows = db_.prepare(
        "SELECT p.uuid, t.name FROM prompt_tags pt JOIN tags t ON t.id = pt.tag_id "
        "JOIN prompts p ON p.id = pt.prompt_id WHERE p.uuid IS NOT NULL AND p.uuid <> '' "
        "ORDER BY pt.prompt_id, pt.tag_id");
    while (rows.step()) {
        out[rows.text(0)].append(rows.text(1));
    }
    return out;
}
