/*
 * Counts, cuts and trims QString text by code point rather than by UTF-16 unit. A high surrogate
 * followed by a low one is one code point, and a lone surrogate is kept and counted as one, in
 * each of to_u32, length and left, so the three agree on any string. The QString trim converts to
 * UTF-32, trims with is_space and converts back, but only when an end actually holds white space.
 */
#include "core/common/text_utils.h"

#include "platform/utf8.h"

#include <algorithm>

namespace text {

bool is_space(char32_t c) {
    return utf8::is_space(c);
}

std::u32string to_u32(const QString &s) {
    std::u32string out;
    out.reserve(static_cast<size_t>(s.size()));
    const auto *data = reinterpret_cast<const char16_t *>(s.utf16());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = data[i];
        // A pair becomes one code point. E.g. "a😀" is the units {0x61, 0xD83D, 0xDE00} and becomes
        // the code points {0x61, 0x1F600}.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(data[i + 1])) {
            out.push_back(QChar::surrogateToUcs4(u, data[i + 1]));
            ++i;
        } else {
            out.push_back(u);  // a lone surrogate stays one code point, as it is
        }
    }
    return out;
}

QString from_u32(const std::u32string &s) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (const char32_t c : s) {
        // A code point above 0xFFFF becomes a surrogate pair, and anything else, lone surrogates
        // included, becomes one unit, so this undoes to_u32.
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return out;
}

qsizetype length(const QString &s) {
    qsizetype n = s.size();
    const auto *data = reinterpret_cast<const char16_t *>(s.utf16());
    // Each complete pair takes one off the unit count. E.g. "a😀" has 3 units and a length of 2.
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (QChar::isHighSurrogate(data[i]) && QChar::isLowSurrogate(data[i + 1])) {
            --n;
            ++i;
        }
    }
    return n;
}

QString left(const QString &s, qsizetype n) {
    if (n <= 0) {
        return {};
    }
    const auto *data = reinterpret_cast<const char16_t *>(s.utf16());
    qsizetype units = 0;
    // Stops after n code points or at the end of s, and never splits a pair. E.g. left("😀b", 1)
    // takes 2 units.
    for (qsizetype taken = 0; taken < n && units < s.size(); ++taken) {
        const bool pair = QChar::isHighSurrogate(data[units]) && units + 1 < s.size() &&
                          QChar::isLowSurrogate(data[units + 1]);
        units += pair ? 2 : 1;
    }
    return s.left(units);
}

std::u32string trimmed(const std::u32string &s) {
    const auto first = std::find_if_not(s.begin(), s.end(), is_space);
    // base() of the reverse iterator points just past the last character that is not space. For an
    // all-space string first is end and last is begin, so the empty string is returned.
    const auto last = std::find_if_not(s.rbegin(), s.rend(), is_space).base();
    return first < last ? std::u32string(first, last) : std::u32string();
}

QString trimmed(const QString &s) {
    // Fast path: nothing to cut at either end.
    if (s.isEmpty() || (!is_space(s.front().unicode()) && !is_space(s.back().unicode()))) {
        return s;
    }
    return from_u32(trimmed(to_u32(s)));
}

}  // namespace text
