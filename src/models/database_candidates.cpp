#include "models/database.h"

#include <algorithm>
#include <unordered_map>

// The candidates of de-duplication on save: the newest live rows of the new text's source (or of all
// sources), prepared for comparison. Preparing means normalising every text, which costs more than
// the decision itself, so prepared rows are kept between saves. The library says which rows are
// candidates and in what order on every save (an index-only read); a kept row is used again as long as
// its text cannot have changed: every cached row is dropped when something other than this store's own
// saves changed the library, and the row a save wrote is dropped after that save.

const std::vector<dedupe::PreparedCandidate> &PromptStorage::_save_candidates(const QString &source_app,
                                                                              bool all_sources) {
    if (candidates_stamp_ != db_.change_stamp()) {
        candidates_.clear();
    }
    // One scope per source, and one for all sources, which no source name can be mistaken for. A few
    // scopes are kept (a user moves between a handful of applications), not one for every source ever.
    const QString scope = all_sources ? QStringLiteral("*") : QStringLiteral("=") + source_app;
    if (candidates_.size() >= 4 && !candidates_.count(scope)) {
        candidates_.clear();
    }
    auto &kept = candidates_[scope];
    const qint64 limit = qint64(std::max(0, dedupe_scope_limit_));

    struct Slot {
        qint64 id;
        QString created_at;
    };
    std::vector<Slot> order;
    order.reserve(size_t(limit));
    {
        auto select = db_.cached(all_sources ? "SELECT id, created_at FROM prompts WHERE is_deleted = 0 "
                                               "ORDER BY created_at DESC LIMIT ?1"
                                             : "SELECT id, created_at FROM prompts "
                                               "WHERE source_app = ?2 AND is_deleted = 0 "
                                               "ORDER BY created_at DESC LIMIT ?1");
        select.bind(1, limit);
        if (!all_sources) {
            select.bind(2, source_app);
        }
        while (select.step()) {
            order.push_back({select.int64(0), select.text(1)});
        }
    }

    std::unordered_map<qint64, size_t> known;
    known.reserve(kept.rows.size());
    for (size_t i = 0; i < kept.rows.size(); ++i) {
        known.emplace(kept.rows[i].id, i);
    }
    std::vector<dedupe::PreparedCandidate> rows;
    std::vector<QString> created;
    rows.reserve(order.size());
    created.reserve(order.size());
    std::unordered_map<qint64, size_t> missing;
    for (const Slot &slot : order) {
        const auto it = known.find(slot.id);
        if (it != known.end()) {
            rows.push_back(std::move(kept.rows[it->second]));
            // The creation time is read afresh: saving the same text again moves it.
            if (kept.created[it->second] != slot.created_at) {
                rows.back().created_secs = dedupe::_parse_ts(slot.created_at);
            }
            known.erase(it);
        } else {
            missing.emplace(slot.id, rows.size());
            rows.push_back({});
        }
        created.push_back(slot.created_at);
    }
    if (!missing.empty()) {
        auto read = db_.cached("SELECT content, norm_hash FROM prompts WHERE id = ?1");
        for (const auto &[id, at] : missing) {
            read.reset();
            read.bind(1, id);
            dedupe::DedupeCandidate candidate{id, {}, {}, created[at]};
            if (read.step()) {
                candidate.content = read.text(0);
                candidate.norm_hash = read.text(1);
            }
            rows[at] = dedupe::prepare_candidate(candidate);
        }
    }
    kept.rows = std::move(rows);
    kept.created = std::move(created);
    candidates_stamp_ = db_.change_stamp();
    return kept.rows;
}

void PromptStorage::_saved(qint64 id, bool stamp_was_current) {
    // The row just written may have a new text or norm_hash: prepare it again when next asked.
    for (auto &[scope, kept] : candidates_) {
        for (size_t i = 0; i < kept.rows.size(); ++i) {
            if (kept.rows[i].id == id) {
                kept.rows.erase(kept.rows.begin() + qsizetype(i));
                kept.created.erase(kept.created.begin() + qsizetype(i));
                break;
            }
        }
    }
    if (stamp_was_current) {
        candidates_stamp_ = db_.change_stamp();
    }
}
