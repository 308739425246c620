#include "core/library/dedupe_detail.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace dedupe::detail {
namespace {

std::size_t table_capacity(std::size_t n) {
    std::size_t cap = 64;
    while (cap < 2 * n + 2) {
        cap <<= 1;
    }
    return cap;
}

// Open-addressing index from a character of b to a dense slot number. Entries of earlier calls are
// told apart by a generation number, so the table is never cleared.
class CharIndex {
public:
    void reset(std::size_t n) {
        const std::size_t cap = table_capacity(n);
        if (keys_.size() < cap) {
            keys_.assign(cap, 0);
            slots_.assign(cap, 0);
            gens_.assign(cap, 0);
            gen_ = 0;
        }
        mask_ = static_cast<std::uint32_t>(cap - 1);
        if (++gen_ == 0) {
            std::fill(gens_.begin(), gens_.end(), 0);
            gen_ = 1;
        }
        used_ = 0;
    }
    // Slot of c, inserting it when it is new.
    std::uint32_t insert(char32_t c) {
        std::uint32_t h = hash(c);
        while (gens_[h] == gen_) {
            if (keys_[h] == c) {
                return slots_[h];
            }
            h = (h + 1) & mask_;
        }
        gens_[h] = gen_;
        keys_[h] = c;
        slots_[h] = used_;
        return used_++;
    }
    // Slot of c, or -1 when c is not in b.
    std::int32_t find(char32_t c) const {
        std::uint32_t h = hash(c);
        while (gens_[h] == gen_) {
            if (keys_[h] == c) {
                return static_cast<std::int32_t>(slots_[h]);
            }
            h = (h + 1) & mask_;
        }
        return -1;
    }
    std::uint32_t size() const { return used_; }

private:
    std::uint32_t hash(char32_t c) const {
        return ((static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 7) & mask_;
    }
    std::vector<char32_t> keys_;
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint32_t> gens_;
    std::uint32_t gen_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t used_ = 0;
};

struct Window {
    std::size_t alo, ahi, blo, bhi;
};

class Matcher {
public:
    std::size_t total(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb, bool popular,
                      std::size_t need) {
        if (la == 0 || lb == 0 || std::min(la, lb) < need) {
            return 0;
        }
        a_ = a;
        b_ = b;
        la_ = la;
        lb_ = lb;
        index_b(popular);
        if (j2len_.size() < lb) {
            j2len_.assign(lb, 0);
            stamp_ = 0;
        }

        // pending: the most the windows still on the stack can add (the shorter side of each).
        std::size_t sum = 0;
        std::size_t pending = std::min(la, lb);
        stack_.clear();
        stack_.push_back({0, la, 0, lb});
        while (!stack_.empty()) {
            const Window w = stack_.back();
            stack_.pop_back();
            pending -= std::min(w.ahi - w.alo, w.bhi - w.blo);
            std::size_t i = 0, j = 0, k = 0;
            longest(w, i, j, k);
            if (k == 0) {
                continue;
            }
            sum += k;
            if (w.alo < i && w.blo < j) {
                stack_.push_back({w.alo, i, w.blo, j});
                pending += std::min(i - w.alo, j - w.blo);
            }
            if (i + k < w.ahi && j + k < w.bhi) {
                stack_.push_back({i + k, w.ahi, j + k, w.bhi});
                pending += std::min(w.ahi - i - k, w.bhi - j - k);
            }
            if (sum + pending < need) {
                return sum;  // the total cannot reach need any more
            }
        }
        return sum;
    }

private:
    // b2j: for every character of b the ascending list of its positions, laid out flat by slot.
    // Popular characters keep their slot with an empty list, and a[i] maps to -1 when its
    // character has no list.
    void index_b(bool popular) {
        index_.reset(lb_);
        b_slot_.resize(lb_);
        for (std::size_t j = 0; j < lb_; ++j) {
            b_slot_[j] = index_.insert(b_[j]);
        }
        const std::uint32_t slots = index_.size();
        count_.assign(slots, 0);
        for (std::size_t j = 0; j < lb_; ++j) {
            ++count_[b_slot_[j]];
        }
        start_.resize(slots);
        std::uint32_t at = 0;
        for (std::uint32_t s = 0; s < slots; ++s) {
            start_[s] = at;
            at += count_[s];
        }
        pos_.resize(lb_);
        fill_.assign(start_.begin(), start_.end());
        for (std::size_t j = 0; j < lb_; ++j) {
            pos_[fill_[b_slot_[j]]++] = static_cast<std::uint32_t>(j);
        }
        if (popular && lb_ >= 200) {
            const std::uint32_t ntest = static_cast<std::uint32_t>(lb_ / 100 + 1);
            for (std::uint32_t s = 0; s < slots; ++s) {
                if (count_[s] > ntest) {
                    count_[s] = 0;
                }
            }
        }
        a_slot_.resize(la_);
        for (std::size_t i = 0; i < la_; ++i) {
            const std::int32_t s = index_.find(a_[i]);
            a_slot_[i] = (s >= 0 && count_[static_cast<std::uint32_t>(s)] > 0) ? s : -1;
        }
    }

    // Longest matching block of a[alo:ahi] and b[blo:bhi]: the earliest in a among the longest,
    // then the earliest in b; extended by equal neighbours of any kind (popular ones included).
    void longest(const Window &w, std::size_t &besti_out, std::size_t &bestj_out, std::size_t &size_out) {
        std::size_t besti = w.alo, bestj = w.blo, bestsize = 0;
        const bool whole_b = w.blo == 0 && w.bhi == lb_;
        if (stamp_ > std::numeric_limits<std::uint32_t>::max() - la_ - 2) {
            std::fill(j2len_.begin(), j2len_.end(), 0);
            stamp_ = 0;
        }
        // j2len_[j] = (row stamp << 32) | length of the run ending at (row, j). Walking the positions
        // of one row from the highest down lets one array serve as both the previous and the current
        // row: position j reads j-1 before this row writes it.
        std::uint32_t prev = 0;  // no entry ever carries stamp 0 with a length
        for (std::size_t i = w.alo; i < w.ahi; ++i) {
            const std::uint32_t cur = ++stamp_;
            const std::int32_t s = a_slot_[i];
            if (s >= 0) {
                const std::uint32_t *p0 = pos_.data() + start_[static_cast<std::uint32_t>(s)];
                const std::uint32_t *p1 = p0 + count_[static_cast<std::uint32_t>(s)];
                if (!whole_b) {
                    p0 = std::lower_bound(p0, p1, static_cast<std::uint32_t>(w.blo));
                    p1 = std::lower_bound(p0, p1, static_cast<std::uint32_t>(w.bhi));
                }
                std::uint32_t row_best = 0, row_j = 0;
                const std::uint64_t stamp_bits = static_cast<std::uint64_t>(cur) << 32;
                for (const std::uint32_t *p = p1; p != p0;) {
                    const std::uint32_t j = *--p;
                    std::uint32_t k = 1;
                    if (j > 0) {
                        const std::uint64_t e = j2len_[j - 1];
                        if (static_cast<std::uint32_t>(e >> 32) == prev) {
                            k = static_cast<std::uint32_t>(e) + 1;
                        }
                    }
                    j2len_[j] = stamp_bits | k;
                    // Ascending, the reference keeps the first j of the row's greatest length;
                    // walking down, a later equal length is that earlier j.
                    if (k >= row_best) {
                        row_best = k;
                        row_j = j;
                    }
                }
                if (row_best > bestsize) {
                    bestsize = row_best;
                    besti = i + 1 - row_best;
                    bestj = row_j + 1 - row_best;
                }
            }
            prev = cur;
        }
        while (besti > w.alo && bestj > w.blo && a_[besti - 1] == b_[bestj - 1]) {
            --besti;
            --bestj;
            ++bestsize;
        }
        while (besti + bestsize < w.ahi && bestj + bestsize < w.bhi &&
               a_[besti + bestsize] == b_[bestj + bestsize]) {
            ++bestsize;
        }
        besti_out = besti;
        bestj_out = bestj;
        size_out = bestsize;
    }

    const char32_t *a_ = nullptr;
    const char32_t *b_ = nullptr;
    std::size_t la_ = 0, lb_ = 0;
    CharIndex index_;
    std::vector<std::uint32_t> b_slot_, count_, start_, fill_, pos_;
    std::vector<std::int32_t> a_slot_;
    std::vector<std::uint64_t> j2len_;
    std::uint32_t stamp_ = 0;
    std::vector<Window> stack_;
};

// Set of 2-gram keys with a flag per side, for counting both sets and their overlap in one pass each.
class GramTable {
public:
    GramCounts count(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb) {
        reset(la + lb);
        GramCounts out;
        if (la <= 2) {
            out.a += add(short_text_key(a, la), 1, out);
        } else {
            for (std::size_t i = 0; i + 1 < la; ++i) {
                out.a += add(gram_key(a[i], a[i + 1]), 1, out);
            }
        }
        if (lb <= 2) {
            out.b += add(short_text_key(b, lb), 2, out);
        } else {
            for (std::size_t i = 0; i + 1 < lb; ++i) {
                out.b += add(gram_key(b[i], b[i + 1]), 2, out);
            }
        }
        return out;
    }

private:
    void reset(std::size_t n) {
        const std::size_t cap = table_capacity(n);
        if (keys_.size() < cap) {
            keys_.assign(cap, 0);
            gens_.assign(cap, 0);
            flags_.assign(cap, 0);
            gen_ = 0;
        }
        mask_ = cap - 1;
        if (++gen_ == 0) {
            std::fill(gens_.begin(), gens_.end(), 0);
            gen_ = 1;
        }
    }
    // 1 when key is new to this side; counts an overlap when the other side already holds it.
    std::size_t add(std::uint64_t key, unsigned char side, GramCounts &out) {
        std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask_;
        while (gens_[h] == gen_) {
            if (keys_[h] == key) {
                if (flags_[h] & side) {
                    return 0;
                }
                flags_[h] |= side;
                ++out.shared;
                return 1;
            }
            h = (h + 1) & mask_;
        }
        gens_[h] = gen_;
        keys_[h] = key;
        flags_[h] = side;
        return 1;
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> gens_;
    std::vector<unsigned char> flags_;
    std::uint32_t gen_ = 0;
    std::size_t mask_ = 0;
};

// Length of a longest common subsequence, by the bit-parallel method (one bit per character of a,
// one pass over b with word-wide add and mask per character).
class Lcs {
public:
    std::size_t length(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb) {
        if (la == 0 || lb == 0) {
            return 0;
        }
        const std::size_t words = (la + 63) / 64;
        index_.reset(la);
        slot_of_a_.resize(la);
        for (std::size_t i = 0; i < la; ++i) {
            slot_of_a_[i] = index_.insert(a[i]);
        }
        masks_.assign(std::size_t(index_.size()) * words, 0);
        for (std::size_t i = 0; i < la; ++i) {
            masks_[slot_of_a_[i] * words + i / 64] |= std::uint64_t{1} << (i % 64);
        }
        v_.assign(words, ~std::uint64_t{0});
        for (std::size_t j = 0; j < lb; ++j) {
            const std::int32_t s = index_.find(b[j]);
            if (s < 0) {
                continue;
            }
            const std::uint64_t *m = masks_.data() + std::size_t(s) * words;
            std::uint64_t carry = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const std::uint64_t v = v_[w];
                const std::uint64_t u = v & m[w];
                const std::uint64_t t = v + u;
                const std::uint64_t sum = t + carry;
                carry = (t < v) | (sum < t);
                v_[w] = sum | (v & ~m[w]);
            }
        }
        std::size_t zeros = 0;
        for (std::size_t w = 0; w < words; ++w) {
            std::uint64_t v = ~v_[w];
            if (w + 1 == words && la % 64 != 0) {
                v &= (std::uint64_t{1} << (la % 64)) - 1;
            }
            zeros += pop64(v);
        }
        return zeros;
    }

private:
    CharIndex index_;
    std::vector<std::uint32_t> slot_of_a_;
    std::vector<std::uint64_t> masks_;
    std::vector<std::uint64_t> v_;
};

// Least M in [0, max_m] with ok(M), for ok monotone in M; max_m + 1 when there is none.
template <class Ok>
std::size_t least_total(std::size_t max_m, Ok ok) {
    std::size_t lo = 0, hi = max_m + 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (ok(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

}  // namespace

std::size_t least_ratio_total(double ratio, std::size_t t, bool exclusive) {
    const double td = static_cast<double>(t);
    return least_total(t, [&](std::size_t m) {
        const double r = 2.0 * static_cast<double>(m) / td;
        return exclusive ? r > ratio : r >= ratio;
    });
}

std::size_t least_cover_total(double cover, std::size_t len, bool exclusive) {
    const double ld = static_cast<double>(len);
    return least_total(len, [&](std::size_t m) {
        const double c = static_cast<double>(m) / ld;
        return exclusive ? c > cover : c >= cover;
    });
}

std::size_t matching_total(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb,
                           bool popular_rule, std::size_t need) {
    thread_local Matcher matcher;
    return matcher.total(a, la, b, lb, popular_rule, need);
}

std::size_t lcs_length(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb) {
    thread_local Lcs lcs;
    return lcs.length(a, la, b, lb);
}

GramCounts gram_counts(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb) {
    thread_local GramTable table;
    return table.count(a, la, b, lb);
}

}  // namespace dedupe::detail
