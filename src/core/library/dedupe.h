#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Pure measures and the decision that keep the library free of repeats and drafts. No database, no state.
// Every length, position and 2-gram counts code points: the measures work on std::u32string.
// See docs/dedupe.md for how the sequence matcher works and why the fast paths change no result.
namespace dedupe {

inline constexpr double ABSORB_MIN_COVER = 0.8;
inline constexpr double ABSORB_MIN_GROWTH = 1.25;
inline constexpr double ABSORB_MAX_RATIO = 12.0;
inline constexpr int ABSORB_MIN_LEN = 12;
inline constexpr int ABSORB_WINDOW_MIN = 30;

QString normalize(const QString &text);
std::u32string normalize(const std::u32string &text);
QString norm_hash(const QString &text);
// norm_hash of a text that is already normalised (skips the second normalisation).
QString norm_hash_of_normalized(const std::u32string &normalized);

std::set<std::u32string> grams(const std::u32string &text, int n = 2);
double jaccard(const std::set<std::u32string> &a, const std::set<std::u32string> &b);
// jaccard(grams(a), grams(b)) without building the sets.
double gram_jaccard(const std::u32string &a, const std::u32string &b);
bool len_ok(qsizetype a, qsizetype b);

// Sequence-similarity ratio with the popular-character rule on and the two cheap pre-checks.
double similarity(const std::u32string &a, const std::u32string &b);
double similarity(const QString &a, const QString &b);

// The bare sequence-similarity ratio 2*M/(len(a)+len(b)) (1.0 for two empty texts), no pre-checks.
// popular_rule: drop characters of b that occur more than len(b)/100+1 times from the index when
// len(b) >= 200.
double sequence_ratio(const std::u32string &a, const std::u32string &b, bool popular_rule = true);
// M of that ratio: the summed length of all matching blocks of a against b.
std::size_t matching_total(const std::u32string &a, const std::u32string &b, bool popular_rule);

double absorb_cover(const std::u32string &shorter, const std::u32string &longer);
double prefix_cover(const std::u32string &shorter, const std::u32string &longer);

// Seconds since the epoch of a library timestamp read as local time; 0 for unknown.
qint64 parse_ts(const QString &ts);
// window_min: no value or 0 means no window.
bool within_window(const QString &a, const QString &b, std::optional<double> window_min);
// The same on times already read by parse_ts.
bool within_window_secs(qint64 a, qint64 b, std::optional<double> window_min);

// The rule set. A default-constructed value is the "key missing" case of every member.
struct DedupeRules {
    bool exact = false;
    bool containment = false;
    std::optional<bool> absorb;  // missing counts as true
    bool similar = false;
    double threshold = 0.92;
    bool cross_source = false;
    // Outer optional: whether the key is present at all (missing -> 30 minutes); inner: its value
    // (no value -> no window).
    std::optional<std::optional<double>> window_min;

    // Reads the map form the settings produce; unknown keys are ignored, wrong types count as missing.
    static DedupeRules from_json(const nlohmann::ordered_json &map);
    nlohmann::ordered_json to_json() const;
};

// One text prepared once for many comparisons: its normalised code points plus summaries that let the
// decision reject most pairs without running a measure. Every summary is exact-safe: it only ever
// proves that a measure falls below a bound, so decisions with and without it are identical.
struct PreparedText {
    std::u32string text;               // normalised
    QString hash;                      // norm_hash of text
    std::vector<std::uint64_t> grams;  // the 2-gram set as sorted, distinct 64-bit keys
    // 2048-bit signature: bit h(g) set for every 2-gram g. A text's grams all lie in a text that
    // contains it; popcount(a & b) plus the collisions bound the shared grams from above.
    std::array<std::uint64_t, 32> sig{};
    int sig_collisions = 0;  // grams.size() - popcount(sig)
    // Code points per bucket (64 buckets): sum of the bucket minima bounds the matching total.
    std::array<std::uint32_t, 64> char_buckets{};

    std::size_t size() const { return text.size(); }
};

// Normalises raw text and prepares it.
PreparedText prepare(const QString &raw);
// Prepares a text that is already normalised.
PreparedText prepare_normalized(std::u32string normalized);

// Exact 2-gram Jaccard index of two prepared texts (equal to gram_jaccard of their texts).
double jaccard(const PreparedText &a, const PreparedText &b);
// similarity(a.text, b.text), using the prepared forms for the 2-gram pre-check.
double similarity(const PreparedText &a, const PreparedText &b);

// One existing record as the decision sees it.
struct DedupeCandidate {
    qint64 id = 0;
    QString content;
    QString norm_hash;   // may be empty
    QString created_at;  // library timestamp, may be empty
};

// An existing record prepared once (for callers that compare the same records many times, such as
// the tidying pass, which asks for a decision for every pair of a group).
struct PreparedCandidate {
    qint64 id = 0;
    PreparedText text;        // the normalised content
    QString norm_hash;        // as stored, may be empty
    qint64 created_secs = 0;  // parse_ts(created_at)
};
PreparedCandidate prepare_candidate(const DedupeCandidate &candidate);

// An existing record with its content normalised, kept by callers that decide against the same
// records across many decisions (the library keeps the newest records of each source between saves).
// Deciding against these gives exactly what deciding against the raw records gives.
struct NormalizedCandidate {
    qint64 id = 0;
    std::u32string text;               // normalize(content)
    QString norm_hash;                 // as stored, may be empty
    QString created_at;                // library timestamp, may be empty
    mutable qint64 created_secs = -1;  // parse_ts(created_at) once a rule has needed it; -1 before
};
NormalizedCandidate normalize_candidate(const DedupeCandidate &candidate);

struct DedupeDecision {
    QString outcome;  // one of the Deduper constants
    std::optional<qint64> target;
};

class Deduper {
public:
    static inline const QString ADD = QStringLiteral("add");
    static inline const QString SKIP_EXACT = QStringLiteral("skip_exact");
    static inline const QString SKIP_CONTAINED = QStringLiteral("skip_contained");
    static inline const QString SKIP_SIMILAR = QStringLiteral("skip_similar");
    static inline const QString UPGRADE = QStringLiteral("upgrade");
    static inline const QString UPGRADE_ABSORB = QStringLiteral("upgrade_absorb");

    explicit Deduper(DedupeRules rules = {});

    const DedupeRules &rules() const { return rules_; }

    // new_ts: the library timestamp the time window is measured from (empty: unknown).
    DedupeDecision decide(const QString &new_text, const QString &new_source,
                          const std::vector<DedupeCandidate> &existing, int max_candidates = 200,
                          const QString &new_ts = {}) const;

    // The same decision against candidates normalised beforehand.
    DedupeDecision decide(const QString &new_text, std::span<const NormalizedCandidate> existing,
                          int max_candidates = 200, const QString &new_ts = {}) const;

    // The same decision on prepared forms: new_text is the prepared new text, new_ts_secs its time as
    // read by parse_ts (0: unknown). Gives exactly what the overload above gives for the same input;
    // a pair the cheap bounds reject costs a few dozen word operations.
    DedupeDecision decide(const PreparedText &new_text, std::span<const PreparedCandidate> existing,
                          int max_candidates = 200, qint64 new_ts_secs = 0) const;

private:
    DedupeRules rules_;
};

}  // namespace dedupe
