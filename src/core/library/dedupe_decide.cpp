#include "core/library/dedupe.h"

#include "core/library/dedupe_detail.h"

#include <algorithm>
#include <bit>
#include <string_view>

// The decision and the prepared forms it runs on. Every cheap test below only ever proves that a
// measure is below a bound the decision compares it with, so each one skips work without changing
// an outcome; the decision itself is written in the order of its rules.
namespace dedupe {
namespace {

constexpr std::size_t CONTAIN_MIN_LEN = 8;
constexpr double ABSORB_MIN_JACCARD = 0.3;

// Upper bound on the shared 2-grams of two prepared texts: every shared gram sets the same bit in
// both signatures, and at most `collisions` grams of a text share a bit with another of its grams.
double jaccard_upper(const PreparedText &a, const PreparedText &b) {
    std::size_t both = 0;
    for (std::size_t w = 0; w < a.sig.size(); ++w) {
        both += detail::pop64(a.sig[w] & b.sig[w]);
    }
    std::size_t ub = both + static_cast<std::size_t>(std::min(a.sig_collisions, b.sig_collisions));
    ub = std::min({ub, a.grams.size(), b.grams.size()});
    return detail::jaccard_of(a.grams.size(), b.grams.size(), ub);
}

// Every 2-gram of needle has its bit in hay's signature (needle of at least two characters).
bool grams_may_lie_in(const PreparedText &needle, const PreparedText &hay) {
    for (std::size_t w = 0; w < hay.sig.size(); ++w) {
        if (needle.sig[w] & ~hay.sig[w]) {
            return false;
        }
    }
    return true;
}

bool grams_may_lie_in(const std::u32string &needle, const PreparedText &hay) {
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
        const unsigned bit = detail::sig_bit(detail::gram_key(needle[i], needle[i + 1]));
        if (!(hay.sig[bit >> 6] & (std::uint64_t{1} << (bit & 63)))) {
            return false;
        }
    }
    return true;
}

bool occurs_in(const std::u32string &needle, const std::u32string &hay) {
    return std::u32string_view(hay).find(std::u32string_view(needle)) != std::u32string_view::npos;
}

// Upper bound on similarity(a, b): the matching blocks pair equal characters one to one, so M is at
// most the summed per-bucket minimum of the two character histograms. The ratio 2M/T rounds
// monotonically in M, so the bound holds bit for bit.
double similarity_upper(const std::array<std::uint32_t, 64> &a, std::size_t la,
                        const std::array<std::uint32_t, 64> &b, std::size_t lb) {
    std::size_t m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        m += std::min(a[i], b[i]);
    }
    m = std::min({m, la, lb});
    return 2.0 * static_cast<double>(m) / static_cast<double>(la + lb);
}

std::array<std::uint32_t, 64> char_buckets_of(const std::u32string &t) {
    std::array<std::uint32_t, 64> out{};
    for (const char32_t c : t) {
        ++out[detail::char_bucket(c)];
    }
    return out;
}

// The existing records as prepared candidates.
class PreparedSource {
public:
    explicit PreparedSource(std::span<const PreparedCandidate> c) : c_(c) {}
    std::size_t size() const { return c_.size(); }
    qint64 id(std::size_t k) const { return c_[k].id; }
    const std::u32string &text(std::size_t k) const { return c_[k].text.text; }
    const QString &stored_hash(std::size_t k) const { return c_[k].norm_hash; }
    qint64 secs(std::size_t k) const { return c_[k].created_secs; }
    const PreparedText *prepared(std::size_t k) const { return &c_[k].text; }

private:
    std::span<const PreparedCandidate> c_;
};

// The existing records as given: each is normalised once per decision into buffers that the thread
// keeps, and its timestamp is read only when a rule needs it.
class RawSource {
public:
    explicit RawSource(const std::vector<DedupeCandidate> &c) : c_(c) {
        thread_local std::vector<std::u32string> norms;
        thread_local std::vector<qint64> secs;
        if (norms.size() < c.size()) {
            norms.resize(c.size());
        }
        secs.assign(c.size(), -1);
        for (std::size_t k = 0; k < c.size(); ++k) {
            detail::normalize_into(c[k].content, norms[k]);
        }
        norms_ = &norms;
        secs_ = &secs;
    }
    std::size_t size() const { return c_.size(); }
    qint64 id(std::size_t k) const { return c_[k].id; }
    const std::u32string &text(std::size_t k) const { return (*norms_)[k]; }
    const QString &stored_hash(std::size_t k) const { return c_[k].norm_hash; }
    qint64 secs(std::size_t k) const {
        qint64 &s = (*secs_)[k];
        if (s < 0) {
            s = parse_ts(c_[k].created_at);
        }
        return s;
    }
    const PreparedText *prepared(std::size_t) const { return nullptr; }

private:
    const std::vector<DedupeCandidate> &c_;
    std::vector<std::u32string> *norms_ = nullptr;
    std::vector<qint64> *secs_ = nullptr;
};

// Existing records normalised beforehand by the caller; timestamps are read once, when first needed.
class NormalizedSource {
public:
    explicit NormalizedSource(std::span<const NormalizedCandidate> c) : c_(c) {}
    std::size_t size() const { return c_.size(); }
    qint64 id(std::size_t k) const { return c_[k].id; }
    const std::u32string &text(std::size_t k) const { return c_[k].text; }
    const QString &stored_hash(std::size_t k) const { return c_[k].norm_hash; }
    qint64 secs(std::size_t k) const {
        qint64 &s = c_[k].created_secs;
        if (s < 0) {
            s = parse_ts(c_[k].created_at);
        }
        return s;
    }
    const PreparedText *prepared(std::size_t) const { return nullptr; }

private:
    std::span<const NormalizedCandidate> c_;
};

// Upper bound on the 2-gram Jaccard index of a text that was not prepared (at least three characters)
// against a prepared one, from the signature of its grams built here: with A its gram set and B the
// prepared one's, shared <= popcount(sigA & sigB) + collisions(B), |A| >= popcount(sigA).
double jaccard_upper_raw(const std::u32string &a, const PreparedText &b) {
    std::array<std::uint64_t, 32> sig{};
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        const unsigned bit = detail::sig_bit(detail::gram_key(a[i], a[i + 1]));
        sig[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    std::size_t pop_a = 0, both = 0;
    for (std::size_t w = 0; w < sig.size(); ++w) {
        pop_a += detail::pop64(sig[w]);
        both += detail::pop64(sig[w] & b.sig[w]);
    }
    const std::size_t nb = b.grams.size();
    const std::size_t ub = std::min(both + static_cast<std::size_t>(b.sig_collisions), nb);
    if (ub == 0) {
        return 0.0;
    }
    return static_cast<double>(ub) / static_cast<double>(pop_a + nb - ub);
}

// jaccard(old, new) < limit, deciding by a signature bound when it can.
bool jaccard_below(const std::u32string &old, const PreparedText *oldp, const PreparedText &nw,
                   double limit) {
    if (oldp) {
        return jaccard_upper(*oldp, nw) < limit || jaccard(*oldp, nw) < limit;
    }
    if (old.size() > 2 && nw.size() > 2 && jaccard_upper_raw(old, nw) < limit) {
        return true;
    }
    return detail::gram_jaccard(old, nw.text) < limit;
}

template <class Source>
class Decision {
public:
    Decision(const DedupeRules &rules, const PreparedText &nw, const Source &src, int max_candidates,
             qint64 new_secs)
        : rules_(rules), nw_(nw), src_(src), max_candidates_(max_candidates), new_secs_(new_secs) {
        window_ = rules.window_min.has_value() ? *rules.window_min : std::optional<double>(ABSORB_WINDOW_MIN);
    }

    DedupeDecision run() const {
        if (!rules_.exact && !rules_.containment && !rules_.similar) {
            return {Deduper::ADD, std::nullopt};
        }
        if (nw_.text.empty()) {
            return {Deduper::ADD, std::nullopt};
        }
        if (rules_.exact) {
            if (auto d = exact()) {
                return *d;
            }
        }
        if (rules_.containment) {
            if (auto d = containment()) {
                return *d;
            }
        }
        if (rules_.absorb.value_or(true)) {
            if (auto d = absorb()) {
                return *d;
            }
        }
        if (rules_.similar) {
            if (auto d = similar()) {
                return *d;
            }
        }
        return {Deduper::ADD, std::nullopt};
    }

private:
    bool within(std::size_t k) const { return within_window_secs(new_secs_, src_.secs(k), window_); }

    std::optional<DedupeDecision> exact() const {
        for (std::size_t k = 0; k < src_.size(); ++k) {
            const QString &h = src_.stored_hash(k);
            if ((!h.isEmpty() && h == nw_.hash) || src_.text(k) == nw_.text) {
                return DedupeDecision{Deduper::SKIP_EXACT, src_.id(k)};
            }
        }
        return std::nullopt;
    }

    std::optional<DedupeDecision> containment() const {
        const std::size_t n = nw_.text.size();
        for (std::size_t k = 0; k < src_.size(); ++k) {
            const std::u32string &old = src_.text(k);
            if (old.size() < CONTAIN_MIN_LEN) {
                continue;
            }
            const PreparedText *oldp = src_.prepared(k);
            if (old.size() <= n) {
                const bool may = oldp ? grams_may_lie_in(*oldp, nw_) : grams_may_lie_in(old, nw_);
                if (may && occurs_in(old, nw_.text) && within(k)) {
                    return DedupeDecision{Deduper::UPGRADE, src_.id(k)};
                }
            }
            if (n <= old.size()) {
                const bool may = !oldp || n < 2 || grams_may_lie_in(nw_, *oldp);
                if (may && occurs_in(nw_.text, old)) {
                    return DedupeDecision{Deduper::SKIP_CONTAINED, src_.id(k)};
                }
            }
        }
        return std::nullopt;
    }

    // Cover of shorter by longer when it is at least ABSORB_MIN_COVER and above `beat`: the prefix
    // cover, else (when the 2-grams overlap enough) the absorb cover. No value when the record is
    // passed over or its cover falls short; the absorb cover then stops as soon as it cannot reach.
    std::optional<double> cover(const std::u32string &shorter, const std::u32string &longer,
                                const std::u32string &old, const PreparedText *oldp, std::size_t k,
                                double beat) const {
        const double prefix = prefix_cover(shorter, longer);
        if (prefix >= ABSORB_MIN_COVER) {
            if (prefix > beat && within(k)) {
                return prefix;
            }
            return std::nullopt;
        }
        if (!within(k) || jaccard_below(old, oldp, nw_, ABSORB_MIN_JACCARD)) {
            return std::nullopt;
        }
        const std::size_t len = shorter.size();
        const std::size_t need = std::max(detail::least_cover_total(ABSORB_MIN_COVER, len, false),
                                          detail::least_cover_total(beat, len, true));
        if (need > len) {
            return std::nullopt;
        }
        if (detail::lcs_length(shorter.data(), len, longer.data(), longer.size()) < need) {
            return std::nullopt;
        }
        const std::size_t m =
            detail::matching_total(shorter.data(), len, longer.data(), longer.size(), false, need);
        if (m < need) {
            return std::nullopt;
        }
        return static_cast<double>(m) / static_cast<double>(len);  // absorb_cover(shorter, longer)
    }

    std::optional<DedupeDecision> absorb() const {
        const std::size_t n = nw_.text.size();
        std::optional<std::size_t> best;
        double best_cover = 0.0;
        for (std::size_t k = 0; k < src_.size(); ++k) {
            const std::u32string &old = src_.text(k);
            const std::size_t m = old.size();
            if (m < static_cast<std::size_t>(ABSORB_MIN_LEN)) {
                continue;
            }
            if (n > m) {
                const double growth = static_cast<double>(n) / static_cast<double>(m);
                if (growth < ABSORB_MIN_GROWTH || growth > ABSORB_MAX_RATIO) {
                    continue;
                }
                const auto c = cover(old, nw_.text, old, src_.prepared(k), k, best_cover);
                if (c && *c >= ABSORB_MIN_COVER && *c > best_cover) {
                    best = k;
                    best_cover = *c;
                }
            } else if (n >= static_cast<std::size_t>(ABSORB_MIN_LEN) && m > n) {
                const double growth = static_cast<double>(m) / static_cast<double>(n);
                if (growth < ABSORB_MIN_GROWTH || growth > ABSORB_MAX_RATIO) {
                    continue;
                }
                const auto c = cover(nw_.text, old, old, src_.prepared(k), k, -1.0);
                if (c && *c >= ABSORB_MIN_COVER) {
                    return DedupeDecision{Deduper::SKIP_CONTAINED, src_.id(k)};
                }
            }
        }
        if (best) {
            return DedupeDecision{Deduper::UPGRADE_ABSORB, src_.id(*best)};
        }
        return std::nullopt;
    }

    std::optional<DedupeDecision> similar() const {
        const std::size_t n = nw_.text.size();
        const double threshold = rules_.threshold;
        std::optional<std::size_t> best;
        double best_ratio = 0.0;
        int taken = 0;
        for (std::size_t k = 0; k < src_.size() && taken < max_candidates_; ++k) {
            const std::u32string &old = src_.text(k);
            if (!detail::in_band(old.size(), n)) {
                continue;
            }
            ++taken;
            // Skip a candidate that can neither reach the threshold nor beat the best so far.
            const PreparedText *oldp = src_.prepared(k);
            const double upper =
                oldp ? similarity_upper(oldp->char_buckets, old.size(), nw_.char_buckets, n)
                     : similarity_upper(char_buckets_of(old), old.size(), nw_.char_buckets, n);
            if (upper < threshold || (best && upper < best_ratio)) {
                continue;
            }
            // Only a ratio at or above the threshold and above the best so far can change the
            // outcome: a lower one may be left uncomputed.
            const auto r = similarity_reaching(old, oldp, threshold, best ? best_ratio : -1.0);
            if (r) {
                best = k;
                best_ratio = *r;
            }
        }
        if (!best) {
            return std::nullopt;
        }
        const qint64 id = src_.id(*best);
        std::size_t longest = 0;
        for (std::size_t k = 0; k < src_.size(); ++k) {
            if (src_.id(k) == id) {
                longest = std::max(longest, src_.text(k).size());
            }
        }
        return DedupeDecision{n > longest ? Deduper::UPGRADE : Deduper::SKIP_SIMILAR, id};
    }

    // similarity(old, new) when it is at least threshold and above beat, else no value.
    std::optional<double> similarity_reaching(const std::u32string &old, const PreparedText *oldp,
                                              double threshold, double beat) const {
        const auto keep = [&](double r) {
            return r >= threshold && r > beat ? std::optional<double>(r) : std::nullopt;
        };
        const std::u32string &b = nw_.text;
        if (old == b) {
            return keep(1.0);
        }
        if (old.empty() || b.empty() || !detail::in_band(old.size(), b.size())) {
            return keep(0.0);
        }
        if (std::max(old.size(), b.size()) > detail::FULL_COMPARE_MAX &&
            jaccard_below(old, oldp, nw_, detail::SIMILAR_GRAM_MIN)) {
            return keep(0.0);
        }
        const std::size_t t = old.size() + b.size();
        const std::size_t need = std::max(detail::least_ratio_total(threshold, t, false),
                                          detail::least_ratio_total(beat, t, true));
        if (need > std::min(old.size(), b.size())) {
            return std::nullopt;
        }
        if (detail::lcs_length(old.data(), old.size(), b.data(), b.size()) < need) {
            return std::nullopt;
        }
        const std::size_t m = detail::matching_total(old.data(), old.size(), b.data(), b.size(), true, need);
        if (m < need) {
            return std::nullopt;
        }
        return keep(2.0 * static_cast<double>(m) / static_cast<double>(t));  // sequence_ratio(old, b)
    }

    const DedupeRules &rules_;
    const PreparedText &nw_;
    const Source &src_;
    int max_candidates_;
    qint64 new_secs_;
    std::optional<double> window_;
};

}  // namespace

// ---- prepared texts -------------------------------------------------------------------------------

PreparedText prepare_normalized(std::u32string normalized) {
    PreparedText p;
    p.text = std::move(normalized);
    p.hash = norm_hash_of_normalized(p.text);
    const std::u32string &t = p.text;
    if (t.size() <= 2) {
        p.grams.push_back(detail::short_text_key(t.data(), t.size()));
    } else {
        p.grams.reserve(t.size() - 1);
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            p.grams.push_back(detail::gram_key(t[i], t[i + 1]));
        }
        std::sort(p.grams.begin(), p.grams.end());
        p.grams.erase(std::unique(p.grams.begin(), p.grams.end()), p.grams.end());
    }
    int bits = 0;
    for (const std::uint64_t g : p.grams) {
        const unsigned bit = detail::sig_bit(g);
        p.sig[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    for (const std::uint64_t w : p.sig) {
        bits += static_cast<int>(detail::pop64(w));
    }
    p.sig_collisions = static_cast<int>(p.grams.size()) - bits;
    for (const char32_t c : t) {
        ++p.char_buckets[detail::char_bucket(c)];
    }
    return p;
}

PreparedText prepare(const QString &raw) {
    std::u32string norm;
    detail::normalize_into(raw, norm);
    return prepare_normalized(std::move(norm));
}

double jaccard(const PreparedText &a, const PreparedText &b) {
    // Merge of two sorted key lists, written without branches on the comparison.
    std::size_t shared = 0;
    const std::uint64_t *i = a.grams.data(), *const ia = i + a.grams.size();
    const std::uint64_t *j = b.grams.data(), *const jb = j + b.grams.size();
    while (i != ia && j != jb) {
        const std::uint64_t x = *i, y = *j;
        shared += x == y;
        i += x <= y;
        j += y <= x;
    }
    return detail::jaccard_of(a.grams.size(), b.grams.size(), shared);
}

PreparedCandidate prepare_candidate(const DedupeCandidate &candidate) {
    PreparedCandidate c;
    c.id = candidate.id;
    c.text = prepare(candidate.content);
    c.norm_hash = candidate.norm_hash;
    c.created_secs = parse_ts(candidate.created_at);
    return c;
}

NormalizedCandidate normalize_candidate(const DedupeCandidate &candidate) {
    NormalizedCandidate c;
    c.id = candidate.id;
    detail::normalize_into(candidate.content, c.text);
    c.norm_hash = candidate.norm_hash;
    c.created_at = candidate.created_at;
    return c;
}

double similarity(const PreparedText &a, const PreparedText &b) {
    if (a.text == b.text) {
        return 1.0;
    }
    if (a.text.empty() || b.text.empty() || !detail::in_band(a.size(), b.size())) {
        return 0.0;
    }
    if (std::max(a.size(), b.size()) > detail::FULL_COMPARE_MAX &&
        (jaccard_upper(a, b) < detail::SIMILAR_GRAM_MIN || jaccard(a, b) < detail::SIMILAR_GRAM_MIN)) {
        return 0.0;
    }
    return sequence_ratio(a.text, b.text, true);
}

Deduper::Deduper(DedupeRules rules) : rules_(rules) {}

namespace {

// The decision for a raw new text against existing records that Source serves.
template <class Source, class Existing>
DedupeDecision decide_raw(const DedupeRules &rules, const QString &new_text, const Existing &existing,
                          int max_candidates, const QString &new_ts) {
    if (!rules.exact && !rules.containment && !rules.similar) {
        return {Deduper::ADD, std::nullopt};
    }
    const PreparedText nw = prepare(new_text);
    if (nw.text.empty()) {
        return {Deduper::ADD, std::nullopt};
    }
    const Source src(existing);
    return Decision<Source>(rules, nw, src, max_candidates, parse_ts(new_ts)).run();
}

}  // namespace

DedupeDecision Deduper::decide(const QString &new_text, const QString &new_source,
                               const std::vector<DedupeCandidate> &existing, int max_candidates,
                               const QString &new_ts) const {
    Q_UNUSED(new_source);
    return decide_raw<RawSource>(rules_, new_text, existing, max_candidates, new_ts);
}

DedupeDecision Deduper::decide(const QString &new_text, std::span<const NormalizedCandidate> existing,
                               int max_candidates, const QString &new_ts) const {
    return decide_raw<NormalizedSource>(rules_, new_text, existing, max_candidates, new_ts);
}

DedupeDecision Deduper::decide(const PreparedText &new_text, std::span<const PreparedCandidate> existing,
                               int max_candidates, qint64 new_ts_secs) const {
    const PreparedSource src(existing);
    return Decision<PreparedSource>(rules_, new_text, src, max_candidates, new_ts_secs).run();
}

}  // namespace dedupe
