#include "core/library/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>

// Tidying: within each source, a record that a longer one covers becomes a tombstone.
//
// The verdict for every pair is the decision itself (Deduper::decide with the shorter record as the
// one existing record). Each row is prepared once (normalised text, 2-gram signature, hash, time);
// pairs that the window, the 2-gram signatures or the length band rule out never reach the decision,
// and the rest go through its prepared form and its exact bounds. The outcome is the same as asking
// the plain decision for every pair.

namespace {

constexpr std::size_t MIN_FRAGMENT = 8;

struct Row {
    QString source;
    QString created_at;  // as read at the start of the run
    QString earliest;    // the earliest creation time this row stands for after merges
    dedupe::PreparedCandidate prepared;
    bool dead = false;

    std::size_t len() const { return prepared.text.size(); }
};

// Could the decision upgrade s (the existing record) by l (the new, strictly longer text)? False
// only when it certainly could not: outside the window neither containment nor absorb upgrades, a
// text lies inside another only when all its 2-grams do, and absorb needs the length band. Bounds
// are applied with room to spare, so rounding can never turn them against the decision.
bool may_upgrade(const Row &s, const Row &l, const dedupe::DedupeRules &rules, std::optional<double> window) {
    const dedupe::PreparedText &st = s.prepared.text;
    const dedupe::PreparedText &lt = l.prepared.text;
    if (rules.similar && double(st.size()) / double(lt.size()) >= 0.74) {
        return true;  // the similarity rule has its own bounds inside the decision
    }
    const qint64 a = s.prepared.created_secs;
    const qint64 b = l.prepared.created_secs;
    if (window && *window != 0 && a != 0 && b != 0 && double(std::llabs(a - b)) > *window * 60.0 + 1.0) {
        return false;
    }
    if (rules.containment && st.size() >= MIN_FRAGMENT) {
        bool inside = true;
        for (size_t w = 0; w < st.sig.size() && inside; ++w) {
            inside = (st.sig[w] & ~lt.sig[w]) == 0;
        }
        if (inside) {
            return true;
        }
    }
    const double growth = double(lt.size()) / double(st.size());
    if (!rules.absorb.value_or(true) || st.size() < size_t(dedupe::ABSORB_MIN_LEN) ||
        growth < dedupe::ABSORB_MIN_GROWTH - 1e-9 || growth > dedupe::ABSORB_MAX_RATIO + 1e-9) {
        return false;
    }
    // Absorb needs a prefix cover of 0.8, or else a 2-gram Jaccard index of 0.3, which is at most
    // the smaller 2-gram set's size over the larger's.
    const double sa = double(st.grams.size());
    const double sb = double(lt.grams.size());
    if (std::min(sa, sb) / std::max(sa, sb) >= 0.3 - 1e-9) {
        return true;
    }
    const auto diff = std::mismatch(st.text.begin(), st.text.end(), lt.text.begin(), lt.text.end());
    return double(diff.first - st.text.begin()) / double(st.size()) >= dedupe::ABSORB_MIN_COVER - 1e-9;
}

}  // namespace

TidyResult PromptStorage::dedupe_existing(bool cross_source, int limit, std::optional<double> window_min) {
    if (is_read_only()) {
        // Tidying writes: a library this process may only read cannot be tidied, even when there
        // would be nothing to merge.
        throw StorageError(QStringLiteral("attempt to write a readonly database: ") + db_path_,
                           SQLITE_READONLY);
    }
    TidyResult result;
    dedupe::DedupeRules rules;
    if (rules_) {
        rules = *rules_;
    } else {
        rules.exact = true;
        rules.containment = true;
        rules.absorb = true;
        rules.similar = false;
        rules.threshold = 1.0;
        rules.cross_source = cross_source;
    }
    rules.window_min = std::optional<std::optional<double>>(window_min);
    const dedupe::Deduper deduper(rules);

    std::vector<Row> rows;
    {
        auto select = db_.prepare(
            "SELECT id, content, source_app, created_at FROM prompts WHERE is_deleted = 0 "
            "ORDER BY created_at ASC, id ASC LIMIT ?1");
        select.bind(1, qint64(limit));
        while (select.step()) {
            Row row;
            row.source = select.text(2);
            if (row.source.isEmpty()) {
                row.source = QStringLiteral("-");
            }
            row.created_at = select.text(3);
            row.earliest = row.created_at;
            row.prepared.id = select.int64(0);
            row.prepared.text = dedupe::prepare(select.text(1));
            // The candidate carries the hash of its normalised content, as the new text does.
            row.prepared.norm_hash = row.prepared.text.hash;
            row.prepared.created_secs = dedupe::parse_ts(row.created_at);
            rows.push_back(std::move(row));
        }
    }
    result.scanned = int(rows.size());
    if (rows.size() < 2) {
        return result;
    }
    // The decision upgrades nothing unless one of these rules is on.
    if (!(rules.exact || rules.containment || rules.similar)) {
        return result;
    }
    // Groups in the order their first row was read; each sorted by normalised length, stable.
    std::vector<std::vector<Row *>> groups;
    std::map<QString, size_t> group_of;
    for (Row &row : rows) {
        const QString key = cross_source ? QString() : row.source;
        auto it = group_of.find(key);
        if (it == group_of.end()) {
            it = group_of.emplace(key, groups.size()).first;
            groups.emplace_back();
        }
        groups[it->second].push_back(&row);
    }
    for (auto &group : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [](const Row *a, const Row *b) { return a->len() < b->len(); });
    }

    // One commit for the whole run: every merge is a savepoint of its own (rolled back alone when it
    // fails), and a flush to disk per merge would cost more than all the comparing.
    sqlite::Transaction run(db_);
    for (auto &group : groups) {
        for (size_t i = 0; i < group.size(); ++i) {
            Row &s = *group[i];
            if (s.dead || s.len() < MIN_FRAGMENT) {
                continue;
            }
            for (size_t j = i + 1; j < group.size(); ++j) {
                Row &l = *group[j];
                if (l.dead || l.len() <= s.len() || !may_upgrade(s, l, rules, window_min)) {
                    continue;
                }
                const dedupe::DedupeDecision decision = deduper.decide(
                    l.prepared.text, std::span<const dedupe::PreparedCandidate>(&s.prepared, 1), 200,
                    l.prepared.created_secs);
                const bool upgrade = decision.outcome == dedupe::Deduper::UPGRADE ||
                                     decision.outcome == dedupe::Deduper::UPGRADE_ABSORB;
                if (!upgrade || decision.target != s.prepared.id) {
                    continue;
                }
                // The longer record keeps the time of the first input it now stands for.
                QString keep = l.earliest;
                if (!s.earliest.isEmpty() && (keep.isEmpty() || s.earliest < keep)) {
                    keep = s.earliest;
                }
                if (tombstone_into(s.prepared.id, l.prepared.id, keep != l.earliest ? keep : QString())) {
                    s.dead = true;
                    l.earliest = keep;
                    ++result.merged;
                    result.pairs.emplace_back(s.prepared.id, l.prepared.id);
                }
                break;  // merged or failed: either way on to the next shorter record
            }
        }
    }
    run.commit();  // when this fails nothing of the run was kept, and the caller hears of it
    return result;
}

bool PromptStorage::tombstone_into(qint64 shorter, qint64 longer, const QString &created_at) {
    try {
        const QString now = this->now();
        sqlite::Transaction tx(db_);
        static const std::string sql =
            "UPDATE prompts SET is_deleted = 1, deleted_at = " + change_stamp_sql(1) +
            ", updated_at = " + change_stamp_sql(1) + " WHERE id = ?2";
        auto bury = db_.cached(sql);
        bury.bind(1, now).bind(2, shorter).run();
        if (!created_at.isNull()) {
            auto keep = db_.cached("UPDATE prompts SET created_at = ?1 WHERE id = ?2");
            keep.bind(1, created_at).bind(2, longer).run();
        }
        tx.commit();
        return true;
    } catch (const StorageError &e) {
        if (e.is_library_failure()) {
            throw;  // the run's transaction rolls back; nothing of it stays
        }
        return false;
    }
}
