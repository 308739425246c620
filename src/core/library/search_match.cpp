#include "core/library/search_match.h"

#include <algorithm>

namespace search_match {
namespace {

// SQLite's default limit on the length of a LIKE pattern, in bytes.
constexpr qsizetype LIKE_PATTERN_MAX_BYTES = 50000;

constexpr char32_t fold(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}
constexpr char16_t fold16(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Code points of a text up to its first U+0000, ASCII folded.
std::u32string folded_points(QStringView text) {
    std::u32string out;
    out.reserve(std::size_t(text.size()));
    for (const char32_t c : text.toUcs4()) {
        if (c == 0) {
            break;
        }
        out.push_back(fold(c));
    }
    return out;
}

// The wildcard match: '%' any run, '_' exactly one code point, anything else itself. Greedy with
// one backtrack point, which is exact for these two wildcards.
bool wildcard_match(const std::u32string &p, const std::u32string &s) {
    std::size_t pi = 0, si = 0;
    std::size_t star = std::u32string::npos, star_s = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == U'%') {
            star = pi++;
            star_s = si;
        } else if (pi < p.size() && (p[pi] == U'_' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (star != std::u32string::npos) {
            pi = star + 1;
            si = ++star_s;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'%') {
        ++pi;
    }
    return pi == p.size();
}

}  // namespace

Fragment::Fragment(const QString &fragment) {
    // What SQLite receives: the text as UTF-8 (a lone surrogate does not survive the conversion).
    const QByteArray utf8 = fragment.toUtf8();
    if (utf8.size() + 2 > LIKE_PATTERN_MAX_BYTES) {
        usable_ = false;  // SQLite refuses the pattern
        return;
    }
    const QString sent = QString::fromUtf8(utf8);
    const qsizetype nul = sent.indexOf(QChar(u'\0'));
    wildcards_ = nul >= 0 || sent.contains(u'%') || sent.contains(u'_');
    if (wildcards_) {
        // SQLite reads the pattern as a C string: a U+0000 ends it, and the closing '%' with it.
        const std::u32string points = folded_points(sent);
        pattern_.reserve(points.size() + 2);
        pattern_.push_back(U'%');
        pattern_.append(points);
        if (nul < 0) {
            pattern_.push_back(U'%');
        }
        return;
    }
    folded_.resize(sent.size());
    std::transform(sent.begin(), sent.end(), folded_.begin(),
                   [](QChar c) { return QChar(fold16(c.unicode())); });
}

bool Fragment::matches(QStringView text) const {
    if (wildcards_) {
        return wildcard_match(pattern_, folded_points(text));
    }
    const qsizetype n = folded_.size();
    if (n == 0) {
        return true;
    }
    // A UTF-16 search of a well-formed fragment finds exactly the code-point matches.
    const char16_t *needle = reinterpret_cast<const char16_t *>(folded_.utf16());
    const char16_t *hay = text.utf16();
    const qsizetype last = text.size() - n;
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = hay[i];
        if (c == 0) {
            return false;  // SQLite's text ends here
        }
        if (fold16(c) != needle[0]) {
            continue;
        }
        qsizetype k = 1;
        while (k < n && fold16(hay[i + k]) == needle[k]) {
            ++k;
        }
        if (k == n) {
            return true;
        }
    }
    return false;
}

bool Fragment::matches(const PromptRecord &record) const {
    return matches(record.content) || matches(record.source_app) || matches(record.window_title);
}

}  // namespace search_match
