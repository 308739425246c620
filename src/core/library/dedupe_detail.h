#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

// Internals of the dedupe measures shared by the measures and the decision: the sequence matcher and
// the 2-gram set arithmetic on plain code-point arrays, the normaliser and the length band. Each thread keeps
// its own working buffers, so repeated calls allocate nothing once the buffers have grown to the largest text
// seen.
namespace dedupe::detail {

// The normalised form of s written into out (its capacity is reused).
void normalize_into(const QString &s, std::u32string &out);
void normalize_into(const std::u32string &s, std::u32string &out);

// similarity compares texts up to this length without the 2-gram pre-check, longer ones only when
// their 2-gram Jaccard index reaches SIMILAR_GRAM_MIN.
inline constexpr std::size_t FULL_COMPARE_MAX = 200;
inline constexpr double SIMILAR_GRAM_MIN = 0.25;

// a / b between 1/1.35 and 1.35, both included; false when either is 0.
bool in_band(std::size_t a, std::size_t b);

// Jaccard index of the 2-gram sets of two texts.
double gram_jaccard(const std::u32string &a, const std::u32string &b);

// Summed length of all matching blocks of a against b: the M of the Ratcliff/Obershelp ratio, found
// exactly as the reference matcher finds it (see docs/dedupe.md). popular_rule drops every character
// of b that occurs more than lb/100+1 times from the index when lb >= 200.
// need > 0: the caller only wants totals of at least need; the matcher may then stop early and give
// any value below need once the windows left cannot bring the total up to it.
std::size_t matching_total(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb,
                           bool popular_rule, std::size_t need = 0);

// Length of a longest common subsequence of a and b. The matching blocks of a against b form a common
// subsequence, so this bounds matching_total from above whatever the popular-character rule.
std::size_t lcs_length(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb);

// The least M for which the ratio 2*M/t, as doubles compute it, is at least `ratio` (above it when
// exclusive); t + 1 when no M up to t qualifies. least_cover_total: the same for the cover M/len.
std::size_t least_ratio_total(double ratio, std::size_t t, bool exclusive);
std::size_t least_cover_total(double cover, std::size_t len, bool exclusive);

// Key of one member of a 2-gram set. A text of at most two characters is its own single member: a
// two-character text shares the key of the same 2-gram; one character and the empty text get keys
// with the top bit set, which no 2-gram of code points (below 2^31) can have.
inline std::uint64_t gram_key(char32_t x, char32_t y) {
    return (static_cast<std::uint64_t>(x) << 32) | static_cast<std::uint64_t>(y);
}
inline std::uint64_t short_text_key(const char32_t *s, std::size_t n) {
    if (n == 2) {
        return gram_key(s[0], s[1]);
    }
    return n == 1 ? (std::uint64_t{1} << 63) | s[0] : (std::uint64_t{1} << 63) | (std::uint64_t{1} << 62);
}

struct GramCounts {
    std::size_t a = 0;       // distinct members of a's set
    std::size_t b = 0;       // distinct members of b's set
    std::size_t shared = 0;  // members of both
};
GramCounts gram_counts(const char32_t *a, std::size_t la, const char32_t *b, std::size_t lb);

// shared / (a + b - shared), 0 when nothing is shared: the Jaccard index as the reference computes it.
inline double jaccard_of(std::size_t a, std::size_t b, std::size_t shared) {
    if (a == 0 || b == 0 || shared == 0) {
        return 0.0;
    }
    return static_cast<double>(shared) / static_cast<double>(a + b - shared);
}

// Bits set in x. std::popcount becomes a library call on baseline x86-64; this stays inline.
inline std::size_t pop64(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// Bucket of a code point in the 64-bucket character histogram of a prepared text.
inline unsigned char_bucket(char32_t c) {
    return static_cast<unsigned>((static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 26);
}
// Bit of a 2-gram key in the 2048-bit signature of a prepared text.
inline unsigned sig_bit(std::uint64_t key) {
    return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 53);
}

}  // namespace dedupe::detail
