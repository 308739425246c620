#pragma once

#include "core/library/dedupe.h"
#include "core/library/sqlite_db.h"

#include <QString>

#include <list>
#include <optional>
#include <vector>

// The candidates de-duplication on save reads (the newest live records of one source, or of all
// sources), kept normalised between saves. Every list is as the library's query would give it at the
// stamp the cache holds: once the library has changed in any other way than through the saves this
// cache is told of (another connection's commit, an edit, a deletion, the sync), every list is dropped
// and the next save reads its candidates again.
class SaveCandidateCache {
public:
    // Which list: one source's, or no value for every source's.
    using Key = std::optional<QString>;
    // At most this many lists are kept; the one used least recently goes first.
    static constexpr std::size_t MAX_LISTS = 12;

    // The list kept for key, or nullptr when there is none or the library changed since (stamp) or
    // the list was read with another limit.
    const std::vector<dedupe::NormalizedCandidate> *find(const sqlite::ChangeStamp &stamp, const Key &key,
                                                         int limit);
    // Keeps a list just read at stamp (dropping every list kept at another stamp); returns it.
    const std::vector<dedupe::NormalizedCandidate> &keep(const sqlite::ChangeStamp &stamp, const Key &key,
                                                         int limit,
                                                         std::vector<dedupe::NormalizedCandidate> rows);

    // A save of this connection stored a live row (inserted, or an existing row revived or refreshed)
    // with created_at as given. before: the stamp before the write; after: the stamp after it.
    void row_saved(const sqlite::ChangeStamp &before, const sqlite::ChangeStamp &after, qint64 id,
                   const QString &source, const QString &content, const QString &norm_hash,
                   const QString &created_at);
    // A save of this connection replaced the content (and source) of a live row in place, its
    // creation time unchanged.
    void row_upgraded(const sqlite::ChangeStamp &before, const sqlite::ChangeStamp &after, qint64 id,
                      const QString &source, const QString &content, const QString &norm_hash);

    void clear();
    bool empty() const { return lists_.empty(); }

private:
    struct List {
        Key key;
        std::vector<dedupe::NormalizedCandidate> rows;
    };
    // True when the lists are still those of `before` and nothing but this connection's write
    // happened up to `after`; otherwise drops them all.
    bool follows(const sqlite::ChangeStamp &before, const sqlite::ChangeStamp &after);

    sqlite::ChangeStamp stamp_;
    int limit_ = -1;
    std::list<List> lists_;  // most recently used first
};
