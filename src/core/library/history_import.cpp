#include "core/library/history_import.h"

#include "core/common/sensitive.h"
#include "core/common/text_utils.h"
#include "core/library/dedupe.h"

#include <QSet>
#include <QUuid>

namespace history {

ImportCounts &ImportCounts::operator+=(const ImportCounts &other) {
    added += other.added;
    folded += other.folded;
    already += other.already;
    too_short += other.too_short;
    too_long += other.too_long;
    sensitive += other.sensitive;
    empty += other.empty;
    bad_time += other.bad_time;
    older += other.older;
    return *this;
}

namespace {

// The newest prompts of a conversation a new one is compared with: drafts lie close together.
constexpr std::size_t THREAD_CANDIDATES = 50;

// A prompt that passed the gates, waiting to be written.
struct Pending {
    QString content;
    QString created_at;
    QString source_app;
    QString title;
};

// The gates of capture, in its order; true when the row may go on. `content` is the trimmed text.
bool passes_gates(const HistoryRow &row, const QString &content, const ImportOptions &options,
                  const QDateTime &latest, ImportCounts &counts) {
    static const QDateTime earliest(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    if (content.isEmpty()) {
        ++counts.empty;
        return false;
    }
    if (!row.time.isValid() || row.time < earliest || row.time > latest) {
        ++counts.bad_time;
        return false;
    }
    if (options.since.isValid() && row.time < options.since) {
        ++counts.older;
        return false;
    }
    const qsizetype length = text::length(content);
    if (length < options.min_chars) {
        ++counts.too_short;
        return false;
    }
    if (length > options.max_chars) {
        ++counts.too_long;
        return false;
    }
    if (options.block_sensitive && sensitive::is_sensitive(content)) {
        ++counts.sensitive;
        return false;
    }
    return true;
}

// Folds the drafts of one conversation into each other as saving would: the decision on save against
// the prompts of the same conversation kept so far. True when the row stays a prompt of its own.
bool fold_in_thread(const dedupe::Deduper &deduper, std::vector<Pending> &pending,
                    const std::vector<std::size_t> &thread_rows, const Pending &fresh) {
    if (thread_rows.empty()) {
        return true;
    }
    std::vector<dedupe::DedupeCandidate> candidates;
    const std::size_t count = std::min(thread_rows.size(), THREAD_CANDIDATES);
    candidates.reserve(count);
    for (auto it = thread_rows.rbegin(); it != thread_rows.rbegin() + std::ptrdiff_t(count); ++it) {
        const Pending &kept = pending[*it];
        candidates.push_back({qint64(*it) + 1, kept.content, {}, kept.created_at});
    }
    const dedupe::DedupeDecision decision =
        deduper.decide(fresh.content, fresh.source_app, candidates, 200, fresh.created_at);
    if (decision.outcome == dedupe::Deduper::ADD) {
        return true;
    }
    const bool upgrade =
        decision.outcome == dedupe::Deduper::UPGRADE || decision.outcome == dedupe::Deduper::UPGRADE_ABSORB;
    if (upgrade && decision.target) {
        // The longer version takes the draft's place and keeps its time, as an upgrade in place does.
        pending[std::size_t(*decision.target - 1)].content = fresh.content;
    } else if (upgrade) {
        return true;
    }
    return false;
}

QDateTime store_time(PromptStorage &store) {
    QDateTime now = QDateTime::fromString(store.now(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return now.isValid() ? now : QDateTime::currentDateTime();
}

// The library's own answer for one prompt: already there by identity, folded into a record with the
// same normalised text, or new.
enum class InLibrary { New, Already, Folded };

class Writer {
public:
    Writer(PromptStorage &store, bool dry_run) : store_(store), dry_run_(dry_run) {
        const auto &rules = store.dedupe_rules();
        check_norm_ = rules.has_value();
        cross_source_ = rules && rules->cross_source;
    }

    InLibrary write(const Pending &row, const QString &now) {
        const QString hash = content_hash(row.content, row.source_app);
        if (seen_.contains(hash)) {
            return InLibrary::Folded;
        }
        seen_.insert(hash);
        auto by_hash = store_.connection().cached("SELECT 1 FROM prompts WHERE content_hash = ?1");
        by_hash.bind(1, hash);
        if (by_hash.step()) {
            return InLibrary::Already;
        }
        const QString norm = dedupe::norm_hash(row.content);
        if (check_norm_ && norm_exists(norm, row.source_app)) {
            return InLibrary::Folded;
        }
        if (!dry_run_) {
            insert(row, hash, norm, now);
        }
        return InLibrary::New;
    }

private:
    // Through the norm_hash index: the unary plus keeps the planner, which has no statistics, off the
    // index on (source_app, is_deleted), which would read every row of the source for each prompt.
    bool norm_exists(const QString &norm, const QString &source) {
        auto select = store_.connection().cached(
            cross_source_
                ? "SELECT 1 FROM prompts WHERE norm_hash = ?1 AND +is_deleted = 0"
                : "SELECT 1 FROM prompts WHERE norm_hash = ?1 AND +is_deleted = 0 AND +source_app = ?2");
        select.bind(1, norm);
        if (!cross_source_) {
            select.bind(2, source);
        }
        return select.step();
    }

    void insert(const Pending &row, const QString &hash, const QString &norm, const QString &now) {
        auto insert = store_.connection().cached(
            "INSERT INTO prompts (content, source_app, window_title, process_name, char_count, content_hash, "
            "created_at, tags, starred, is_deleted, uuid, updated_at, norm_hash, device_id) "
            "VALUES (?1, ?2, ?3, '', ?4, ?5, ?6, '[]', 0, 0, ?7, ?8, ?9, ?10)");
        insert.bind(1, row.content)
            .bind(2, row.source_app)
            .bind(3, row.title.isEmpty() ? std::optional<QString>() : std::optional<QString>(row.title))
            .bind(4, qint64(text::length(row.content)))
            .bind(5, hash)
            .bind(6, row.created_at)
            .bind(7, QUuid::createUuid().toString(QUuid::Id128))
            // Changed now: sync carries the new row as a change of this moment.
            .bind(8, now)
            .bind(9, norm)
            .bind(10, store_.device_id().isNull() ? QStringLiteral("") : store_.device_id())
            .run();
    }

    PromptStorage &store_;
    bool dry_run_;
    bool check_norm_ = false;
    bool cross_source_ = false;
    QSet<QString> seen_;
};

}  // namespace

ImportSummary import_rows(PromptStorage &store, std::vector<HistoryRow> rows, const ImportOptions &options,
                          const Progress &progress) {
    ImportSummary summary;
    const QDateTime latest = store_time(store).addDays(PromptStorage::FUTURE_TOLERANCE_DAYS);
    const std::optional<dedupe::Deduper> deduper =
        store.dedupe_rules() ? std::optional<dedupe::Deduper>(dedupe::Deduper(*store.dedupe_rules()))
                             : std::nullopt;

    // The gates and the folding within each conversation, in memory.
    std::vector<Pending> pending;
    std::vector<std::size_t> thread_rows;
    QString thread;
    for (HistoryRow &row : rows) {
        ImportCounts &counts = summary.per_source[row.source_app];
        Pending fresh{text::trimmed(row.content), {}, row.source_app, row.title};
        row.content.clear();
        if (!passes_gates(row, fresh.content, options, latest, counts)) {
            continue;
        }
        if (row.thread != thread || row.thread.isEmpty()) {
            thread = row.thread;
            thread_rows.clear();
        }
        fresh.created_at = library_timestamp(row.time);
        if (deduper && !fold_in_thread(*deduper, pending, thread_rows, fresh)) {
            ++counts.folded;
            continue;
        }
        thread_rows.push_back(pending.size());
        pending.push_back(std::move(fresh));
    }
    rows.clear();

    // Then against the library, one transaction per batch.
    Writer writer(store, options.dry_run);
    const qint64 total = qint64(pending.size());
    const std::size_t batch = std::size_t(std::max(1, options.batch_size));
    for (std::size_t start = 0; start < pending.size(); start += batch) {
        if (progress && !progress(qint64(start), total)) {
            summary.cancelled = true;
            break;
        }
        std::optional<sqlite::Transaction> transaction;
        if (!options.dry_run) {
            transaction.emplace(store.connection());
        }
        const QString now = store.now();
        std::map<QString, ImportCounts> batch_counts;
        const std::size_t end = std::min(pending.size(), start + batch);
        for (std::size_t i = start; i < end; ++i) {
            ImportCounts &counts = batch_counts[pending[i].source_app];
            switch (writer.write(pending[i], now)) {
                case InLibrary::New:
                    ++counts.added;
                    break;
                case InLibrary::Already:
                    ++counts.already;
                    break;
                case InLibrary::Folded:
                    ++counts.folded;
                    break;
            }
        }
        if (transaction) {
            transaction->commit();
        }
        // Counted once the batch is in: a failed batch adds nothing to the summary.
        for (const auto &[source, counts] : batch_counts) {
            summary.per_source[source] += counts;
        }
    }
    if (progress && !summary.cancelled) {
        progress(total, total);
    }
    for (const auto &[source, counts] : summary.per_source) {
        summary.total += counts;
    }
    return summary;
}

}  // namespace history
