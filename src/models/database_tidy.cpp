#include "models/database.h"

#include "services/text_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>

// Tidying: within each source, a record that a longer one covers becomes a tombstone.
//
// The verdict for every pair is the plain decision (Deduper::decide with one candidate). Comparing
// every pair that way is quadratic with an expensive constant, so each pair first passes cheap
// tests that are necessary conditions of a merge: a pair they reject is one the decision could
// never upgrade, so the outcome of the run is the same as asking the decision for every pair.

namespace {

constexpr int SIG_WORDS = 16;  // 1024-bit signature of a text's 2-grams
constexpr int MIN_FRAGMENT = 8;
constexpr double SLACK = 1e-9;  // bounds are only used with room to spare

struct Row {
    qint64 id = 0;
    QString source;
    QString created_at;  // as read at the start of the run
    QString norm;        // normalised content
    std::u32string norm32;
    qint64 len = 0;  // code points of norm
    qint64 ts = 0;   // seconds, 0 when unknown
    int distinct_grams = 0;
    std::array<std::uint64_t, SIG_WORDS> sig{};
    QString norm_hash;  // computed when first needed
    QString earliest;   // the earliest creation time this row stands for after merges
    bool dead = false;
};

std::uint64_t gram_code(char32_t a, char32_t b) {
    return (std::uint64_t(a) << 21) | std::uint64_t(b);
}

void index_grams(Row &row) {
    const std::u32string &s = row.norm32;
    std::vector<std::uint64_t> grams;
    if (s.size() <= 2) {
        grams.push_back(s.size() == 2 ? gram_code(s[0], s[1])
                                      : (std::uint64_t(1) << 63) | (s.empty() ? 0 : s[0]));
    } else {
        grams.reserve(s.size() - 1);
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            grams.push_back(gram_code(s[i], s[i + 1]));
        }
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    row.distinct_grams = int(grams.size());
    for (const std::uint64_t g : grams) {
        const std::uint64_t h = (g * 0x9E3779B97F4A7C15ull) >> (64 - 10);  // 0..1023
        row.sig[h >> 6] |= std::uint64_t(1) << (h & 63);
    }
}

// Every 2-gram of a appears in b (necessary for a to lie inside b).
bool sig_subset(const Row &a, const Row &b) {
    for (int i = 0; i < SIG_WORDS; ++i) {
        if (a.sig[i] & ~b.sig[i]) {
            return false;
        }
    }
    return true;
}

// Upper bound of the 2-gram Jaccard index: every signature bit that one text sets and the other
// does not stands for at least one 2-gram the other lacks.
double jaccard_bound(const Row &a, const Row &b) {
    int only_a = 0;
    int only_b = 0;
    for (int i = 0; i < SIG_WORDS; ++i) {
        only_a += std::popcount(a.sig[i] & ~b.sig[i]);
        only_b += std::popcount(b.sig[i] & ~a.sig[i]);
    }
    const int shared = std::min(a.distinct_grams - only_a, b.distinct_grams - only_b);
    if (shared <= 0) {
        return 0.0;
    }
    return double(shared) / double(a.distinct_grams + b.distinct_grams - shared);
}

qint64 common_prefix(const std::u32string &a, const std::u32string &b) {
    const auto end = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return qint64(end.first - a.begin());
}

// Could the decision upgrade s (existing) by l (new, strictly longer)? False only when it certainly
// could not.
bool may_merge(const Row &s, const Row &l, const dedupe::DedupeRules &rules, std::optional<double> window) {
    const double m = double(s.len);
    const double n = double(l.len);
    bool in_window = true;
    if (window && *window != 0 && s.ts != 0 && l.ts != 0) {
        in_window = double(std::llabs(s.ts - l.ts)) <= *window * 60.0 + 1.0;
    }
    if (rules.containment && s.len >= MIN_FRAGMENT && in_window && sig_subset(s, l)) {
        return true;
    }
    const bool absorb = rules.absorb.value_or(true);
    if (absorb && in_window && s.len >= dedupe::ABSORB_MIN_LEN &&
        n / m >= dedupe::ABSORB_MIN_GROWTH - SLACK && n / m <= dedupe::ABSORB_MAX_RATIO + SLACK) {
        if (double(common_prefix(s.norm32, l.norm32)) / m >= dedupe::ABSORB_MIN_COVER - SLACK) {
            return true;
        }
        if (jaccard_bound(s, l) >= 0.3 - SLACK) {
            return true;
        }
    }
    if (rules.similar && m / n >= 0.74 && (l.len <= 200 || jaccard_bound(s, l) >= 0.25 - SLACK)) {
        return true;
    }
    return false;
}

}  // namespace

TidyResult PromptStorage::dedupe_existing(bool cross_source, int limit, std::optional<double> window_min) {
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
            row.id = select.int64(0);
            row.norm = dedupe::normalize(select.text(1));
            row.source = select.text(2);
            if (row.source.isEmpty()) {
                row.source = QStringLiteral("-");
            }
            row.created_at = select.text(3);
            row.earliest = row.created_at;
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
    for (Row &row : rows) {
        row.norm32 = text::to_u32(row.norm);
        row.len = qint64(row.norm32.size());
        row.ts = dedupe::_parse_ts(row.created_at);
        index_grams(row);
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
                         [](const Row *a, const Row *b) { return a->len < b->len; });
    }

    for (auto &group : groups) {
        for (size_t i = 0; i < group.size(); ++i) {
            Row &s = *group[i];
            if (s.dead || s.len < MIN_FRAGMENT) {
                continue;
            }
            for (size_t j = i + 1; j < group.size(); ++j) {
                Row &l = *group[j];
                if (l.dead || l.len <= s.len || !may_merge(s, l, rules, window_min)) {
                    continue;
                }
                if (s.norm_hash.isNull()) {
                    s.norm_hash = dedupe::norm_hash(s.norm);
                }
                const dedupe::DedupeDecision decision = deduper.decide(
                    l.norm, l.source, {dedupe::DedupeCandidate{s.id, s.norm, s.norm_hash, s.created_at}}, 200,
                    l.created_at);
                const bool upgrade = decision.outcome == dedupe::Deduper::UPGRADE ||
                                     decision.outcome == dedupe::Deduper::UPGRADE_ABSORB;
                if (!upgrade || decision.target != s.id) {
                    continue;
                }
                // The longer record keeps the time of the first input it now stands for.
                QString keep = l.earliest;
                if (!s.earliest.isEmpty() && (keep.isEmpty() || s.earliest < keep)) {
                    keep = s.earliest;
                }
                if (_tombstone_into(s.id, l.id, keep != l.earliest ? keep : QString())) {
                    s.dead = true;
                    l.earliest = keep;
                    ++result.merged;
                    result.pairs.emplace_back(s.id, l.id);
                }
                break;  // merged or failed: either way on to the next shorter record
            }
        }
    }
    return result;
}

bool PromptStorage::_tombstone_into(qint64 shorter, qint64 longer, const QString &created_at) {
    try {
        const QString now = this->now();
        sqlite::Transaction tx(db_);
        auto bury =
            db_.cached("UPDATE prompts SET is_deleted = 1, deleted_at = ?1, updated_at = ?1 WHERE id = ?2");
        bury.bind(1, now).bind(2, shorter).run();
        if (!created_at.isNull()) {
            auto keep = db_.cached("UPDATE prompts SET created_at = ?1 WHERE id = ?2");
            keep.bind(1, created_at).bind(2, longer).run();
        }
        tx.commit();
        return true;
    } catch (const StorageError &) {
        return false;
    }
}
