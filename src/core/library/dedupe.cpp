#include "core/library/dedupe.h"

#include "platform/utf8.h"

#include "core/common/text_utils.h"
#include "core/library/dedupe_detail.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace dedupe {
namespace {

constexpr double BAND_HI = 1.35;
constexpr double BAND_LO = 1.0 / 1.35;  // 0.7407407407407407

}  // namespace

namespace detail {

bool in_band(std::size_t a, std::size_t b) {
    if (a == 0 || b == 0) {
        return false;
    }
    const double r = static_cast<double>(a) / static_cast<double>(b);
    return r >= BAND_LO && r <= BAND_HI;
}

namespace {

// text::is_space with the common answers first: most characters of a prompt are neither control
// characters nor in the few blocks that hold spaces.
// The test is written without short-circuits so that mixed Chinese and Latin text, which
// alternates between the two common cases, costs one well-predicted branch per character.
inline bool space(char32_t c) {
    const bool outside_latin = static_cast<std::uint32_t>(c) - 0x21u >= 0x85u - 0x21u;
    const bool below_cjk = c <= 0x3000;
    if (!(outside_latin & below_cjk)) {
        return false;
    }
    return text::is_space(c);
}

// Writes the normalised form of n code points delivered by next() into out.
template <class Next>
void collapse(std::size_t n, std::u32string &out, Next next) {
    out.resize(n);
    char32_t *const begin = out.data();
    char32_t *w = begin;
    bool pending_blank = false;
    for (char32_t c; next(c);) {
        if (space(c)) {
            pending_blank = w != begin;
            continue;
        }
        if (pending_blank) {
            *w++ = U' ';
            pending_blank = false;
        }
        *w++ = c;
    }
    out.resize(static_cast<std::size_t>(w - begin));
}

}  // namespace

// Runs of white space become one blank, none at either end.
void normalize_into(const QString &s, std::u32string &out) {
    const auto *data = reinterpret_cast<const char16_t *>(s.utf16());
    const qsizetype n = s.size();
    qsizetype i = 0;
    collapse(static_cast<std::size_t>(n), out, [&](char32_t &c) {
        if (i >= n) {
            return false;
        }
        c = data[i++];
        if (QChar::isHighSurrogate(c) && i < n && QChar::isLowSurrogate(data[i])) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), data[i++]);
        }
        return true;
    });
}

void normalize_into(const std::u32string &s, std::u32string &out) {
    std::size_t i = 0;
    if (&s == &out) {
        // Reading and writing the same string: work from a copy of the input.
        const std::u32string copy = s;  // NOLINT(performance-unnecessary-copy-initialization)
        normalize_into(copy, out);
        return;
    }
    collapse(s.size(), out, [&](char32_t &c) {
        if (i >= s.size()) {
            return false;
        }
        c = s[i++];
        return true;
    });
}

double gram_jaccard(const std::u32string &a, const std::u32string &b) {
    const auto c = gram_counts(a.data(), a.size(), b.data(), b.size());
    return jaccard_of(c.a, c.b, c.shared);
}

}  // namespace detail

namespace {

using detail::in_band;
using detail::normalize_into;

void append_utf8(std::string &out, char32_t c) {
    // A lone surrogate cannot be encoded; it hashes as the replacement character.
    const bool encodable = !(c >= 0xD800 && c <= 0xDFFF);
    utf8::append(out, encodable ? c : utf8::REPLACEMENT);
}

// Reads up to two digits (at least one) of a field ending at `end` or at a separator.
bool read_number(const QString &s, qsizetype &at, int min_digits, int max_digits, int &value) {
    value = 0;
    int digits = 0;
    while (at < s.size() && digits < max_digits && s[at] >= QLatin1Char('0') && s[at] <= QLatin1Char('9')) {
        value = value * 10 + (s[at].unicode() - u'0');
        ++at;
        ++digits;
    }
    return digits >= min_digits;
}

// Seconds since the epoch of a local wall-clock time. Converting local time asks the time-zone
// database, which is slow; the offset from UTC is therefore kept per local hour, for hours whose
// offset is the same at their first and last second (every hour but those of a clock change). The
// table holds 16,384 consecutive hours (almost two years): the candidates of one save, the newest
// records of a source, easily span months, and a smaller table would ask the database for most.
qint64 local_secs(const QDate &date, const QTime &time) {
    const qint64 naive = (date.toJulianDay() - 2440588) * 86400 + time.msecsSinceStartOfDay() / 1000;
    const qint64 hour_key = date.toJulianDay() * 24 + time.hour();
    struct Slot {
        qint64 key = -1;
        qint64 offset = 0;
        bool steady = false;
    };
    constexpr std::size_t HOURS = 16384;
    thread_local std::vector<Slot> cache(HOURS);
    Slot &slot = cache[static_cast<std::size_t>(hour_key) & (HOURS - 1)];
    if (slot.key != hour_key) {
        const QDateTime first(date, QTime(time.hour(), 0, 0), Qt::LocalTime);
        const QDateTime last(date, QTime(time.hour(), 59, 59), Qt::LocalTime);
        const qint64 hour_naive = naive - qint64{time.minute()} * 60 - time.second();
        slot.key = hour_key;
        slot.steady = first.isValid() && last.isValid() &&
                      first.toSecsSinceEpoch() - hour_naive == last.toSecsSinceEpoch() - (hour_naive + 3599);
        slot.offset = first.toSecsSinceEpoch() - hour_naive;
    }
    if (slot.steady) {
        return naive + slot.offset;
    }
    const QDateTime dt(date, time, Qt::LocalTime);
    return dt.isValid() ? dt.toSecsSinceEpoch() : 0;
}

bool expect(const QString &s, qsizetype &at, char16_t c) {
    if (at < s.size() && s[at].unicode() == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

// ---- normalisation and hash -----------------------------------------------------------------------

std::u32string normalize(const std::u32string &text) {
    std::u32string out;
    normalize_into(text, out);
    return out;
}

QString normalize(const QString &text) {
    std::u32string out;
    normalize_into(text, out);
    return text::from_u32(out);
}

QString norm_hash_of_normalized(const std::u32string &normalized) {
    std::string bytes;
    bytes.reserve(normalized.size() * 3);
    for (const char32_t c : normalized) {
        append_utf8(bytes, c);
    }
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                       QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

QString norm_hash(const QString &text) {
    std::u32string out;
    normalize_into(text, out);
    return norm_hash_of_normalized(out);
}

// ---- 2-grams and the length band ------------------------------------------------------------------

std::set<std::u32string> grams(const std::u32string &text, int n) {
    std::set<std::u32string> out;
    const std::size_t w = n > 0 ? static_cast<std::size_t>(n) : 1;
    if (text.size() <= w) {
        out.insert(text);
        return out;
    }
    for (std::size_t i = 0; i + w <= text.size(); ++i) {
        out.insert(text.substr(i, w));
    }
    return out;
}

double jaccard(const std::set<std::u32string> &a, const std::set<std::u32string> &b) {
    if (a.empty() || b.empty()) {
        return 0.0;
    }
    std::size_t shared = 0;
    for (const auto &g : a) {
        shared += b.count(g);
    }
    return detail::jaccard_of(a.size(), b.size(), shared);
}

double gram_jaccard(const std::u32string &a, const std::u32string &b) {
    return detail::gram_jaccard(a, b);
}

bool len_ok(qsizetype a, qsizetype b) {
    if (a <= 0 || b <= 0) {
        return false;
    }
    return in_band(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
}

// ---- ratio and covers -----------------------------------------------------------------------------

std::size_t matching_total(const std::u32string &a, const std::u32string &b, bool popular_rule) {
    return detail::matching_total(a.data(), a.size(), b.data(), b.size(), popular_rule);
}

double sequence_ratio(const std::u32string &a, const std::u32string &b, bool popular_rule) {
    const std::size_t t = a.size() + b.size();
    if (t == 0) {
        return 1.0;
    }
    return 2.0 * static_cast<double>(matching_total(a, b, popular_rule)) / static_cast<double>(t);
}

double similarity(const std::u32string &a, const std::u32string &b) {
    if (a == b) {
        return 1.0;
    }
    if (a.empty() || b.empty() || !in_band(a.size(), b.size())) {
        return 0.0;
    }
    if (std::max(a.size(), b.size()) > detail::FULL_COMPARE_MAX &&
        detail::gram_jaccard(a, b) < detail::SIMILAR_GRAM_MIN) {
        return 0.0;
    }
    return sequence_ratio(a, b, true);
}

double similarity(const QString &a, const QString &b) {
    return similarity(text::to_u32(a), text::to_u32(b));
}

double absorb_cover(const std::u32string &shorter, const std::u32string &longer) {
    if (shorter.empty() || longer.empty() || longer.size() <= shorter.size()) {
        return 0.0;
    }
    return static_cast<double>(matching_total(shorter, longer, false)) / static_cast<double>(shorter.size());
}

double prefix_cover(const std::u32string &shorter, const std::u32string &longer) {
    if (shorter.empty() || longer.empty()) {
        return 0.0;
    }
    const std::size_t n = std::min(shorter.size(), longer.size());
    const auto diff =
        std::mismatch(shorter.begin(), shorter.begin() + static_cast<std::ptrdiff_t>(n), longer.begin());
    return static_cast<double>(diff.first - shorter.begin()) / static_cast<double>(shorter.size());
}

// ---- time window ----------------------------------------------------------------------------------

qint64 parse_ts(const QString &ts) {
    if (ts.isEmpty()) {
        return 0;
    }
    QString s = text::left(ts, 19);
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    // year-month-day hour:minute:second; the year has four digits, the other fields one or two.
    qsizetype at = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!read_number(s, at, 4, 4, y) || !expect(s, at, u'-') || !read_number(s, at, 1, 2, mo) ||
        !expect(s, at, u'-') || !read_number(s, at, 1, 2, d) || !expect(s, at, u' ') ||
        !read_number(s, at, 1, 2, h) || !expect(s, at, u':') || !read_number(s, at, 1, 2, mi) ||
        !expect(s, at, u':') || !read_number(s, at, 1, 2, sec) || at != s.size()) {
        return 0;
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec);
    if (!date.isValid() || !time.isValid()) {
        return 0;
    }
    return local_secs(date, time);
}

bool within_window_secs(qint64 a, qint64 b, std::optional<double> window_min) {
    if (!window_min.has_value() || *window_min == 0.0) {
        return true;
    }
    if (a == 0 || b == 0) {
        return true;
    }
    return static_cast<double>(std::llabs(a - b)) <= *window_min * 60.0;
}

bool within_window(const QString &a, const QString &b, std::optional<double> window_min) {
    if (!window_min.has_value() || *window_min == 0.0) {
        return true;
    }
    return within_window_secs(parse_ts(a), parse_ts(b), window_min);
}

// ---- rules ----------------------------------------------------------------------------------------

DedupeRules DedupeRules::from_json(const nlohmann::ordered_json &map) {
    DedupeRules r;
    if (!map.is_object()) {
        return r;
    }
    const auto flag = [&map](const char *key, bool &out) {
        const auto it = map.find(key);
        if (it != map.end() && it->is_boolean()) {
            out = it->get<bool>();
        }
    };
    flag("exact", r.exact);
    flag("containment", r.containment);
    flag("similar", r.similar);
    flag("cross_source", r.cross_source);
    if (const auto it = map.find("absorb"); it != map.end() && it->is_boolean()) {
        r.absorb = it->get<bool>();
    }
    if (const auto it = map.find("threshold"); it != map.end() && it->is_number()) {
        r.threshold = it->get<double>();
    }
    if (const auto it = map.find("window_min"); it != map.end()) {
        if (it->is_null()) {
            r.window_min = std::optional<double>{};
        } else if (it->is_number()) {
            r.window_min = std::optional<double>{it->get<double>()};
        }
    }
    return r;
}

nlohmann::ordered_json DedupeRules::to_json() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["exact"] = exact;
    j["containment"] = containment;
    if (absorb.has_value()) {
        j["absorb"] = *absorb;
    }
    j["similar"] = similar;
    j["threshold"] = threshold;
    j["cross_source"] = cross_source;
    if (window_min.has_value()) {
        j["window_min"] = window_min->has_value() ? nlohmann::ordered_json(**window_min) : nullptr;
    }
    return j;
}

}  // namespace dedupe
