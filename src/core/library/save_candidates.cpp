#include "core/library/save_candidates.h"

#include <algorithm>

namespace {

// Whether a row created at `created_at` comes before `first` in the query's order (created_at
// descending). Only a strictly later time is sure: rows with equal times come in the order SQLite's
// index gives them, which this cache does not guess.
bool strictly_newer(const QString &created_at, const dedupe::NormalizedCandidate &first) {
    return !created_at.isEmpty() && created_at.toUtf8() > first.created_at.toUtf8();
}

}  // namespace

const std::vector<dedupe::NormalizedCandidate> *SaveCandidateCache::find(const sqlite::ChangeStamp &stamp,
                                                                         const Key &key, int limit) {
    if (!(stamp == stamp_) || limit != limit_) {
        return nullptr;
    }
    const auto it = std::find_if(lists_.begin(), lists_.end(), [&](const List &l) { return l.key == key; });
    if (it == lists_.end()) {
        return nullptr;
    }
    lists_.splice(lists_.begin(), lists_, it);
    return &lists_.front().rows;
}

const std::vector<dedupe::NormalizedCandidate> &SaveCandidateCache::keep(
    const sqlite::ChangeStamp &stamp, const Key &key, int limit,
    std::vector<dedupe::NormalizedCandidate> rows) {
    if (!(stamp == stamp_) || limit != limit_) {
        lists_.clear();
        stamp_ = stamp;
        limit_ = limit;
    }
    lists_.remove_if([&](const List &l) { return l.key == key; });
    lists_.push_front(List{key, std::move(rows)});
    while (lists_.size() > MAX_LISTS) {
        lists_.pop_back();
    }
    return lists_.front().rows;
}

bool SaveCandidateCache::follows(const sqlite::ChangeStamp &before, const sqlite::ChangeStamp &after) {
    // Another connection's commit moves data_version; this connection's own commits never do.
    if (lists_.empty() || !(before == stamp_) || after.data_version != before.data_version) {
        clear();
        return false;
    }
    stamp_ = after;
    return true;
}

void SaveCandidateCache::row_saved(const sqlite::ChangeStamp &before, const sqlite::ChangeStamp &after,
                                   qint64 id, const QString &source, const QString &content,
                                   const QString &norm_hash, const QString &created_at) {
    if (!follows(before, after)) {
        return;
    }
    dedupe::NormalizedCandidate row = dedupe::normalize_candidate({id, content, norm_hash, created_at});
    for (auto it = lists_.begin(); it != lists_.end();) {
        if (it->key && *it->key != source) {
            ++it;
            continue;
        }
        auto &rows = it->rows;
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const dedupe::NormalizedCandidate &c) { return c.id == id; }),
                   rows.end());
        if (!rows.empty() && !strictly_newer(created_at, rows.front())) {
            it = lists_.erase(it);  // its place in the list is not known here
            continue;
        }
        rows.insert(rows.begin(), row);
        if (rows.size() > std::size_t(limit_)) {
            rows.pop_back();
        }
        ++it;
    }
}

void SaveCandidateCache::row_upgraded(const sqlite::ChangeStamp &before, const sqlite::ChangeStamp &after,
                                      qint64 id, const QString &source, const QString &content,
                                      const QString &norm_hash) {
    if (!follows(before, after)) {
        return;
    }
    for (auto it = lists_.begin(); it != lists_.end();) {
        auto &rows = it->rows;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const dedupe::NormalizedCandidate &c) { return c.id == id; });
        // A row without a source (stored as NULL) is in no source's list.
        const bool belongs = !it->key || (!source.isNull() && *it->key == source);
        if (row != rows.end() && belongs) {
            // Same place: its creation time did not change.
            row->text = dedupe::normalize_candidate({id, content, {}, {}}).text;
            row->norm_hash = norm_hash;
            ++it;
        } else if (row != rows.end() || belongs) {
            // It left this source, or may have joined it somewhere in the middle.
            it = lists_.erase(it);
        } else {
            ++it;
        }
    }
}

void SaveCandidateCache::clear() {
    lists_.clear();
    stamp_ = {};
    limit_ = -1;
}
