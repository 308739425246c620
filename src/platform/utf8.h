#pragma once

#include <cstddef>
#include <string>

// UTF-8 and code-point helpers in plain C++ for the code that must build without Qt (the capture engine
// and the backends). Lengths, cuts and trims count code points, like `text::` on the Qt side, and
// white space is the same Unicode set.
namespace utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes UTF-8. A malformed or overlong sequence, a surrogate or a value above U+10FFFF gives one
// U+FFFD per offending byte and clears *valid when given.
inline std::u32string decode(const std::string &s, bool *valid = nullptr) {
    std::u32string out;
    out.reserve(s.size());
    if (valid != nullptr) {
        *valid = true;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        std::size_t len = 0;
        char32_t c = 0;
        char32_t min = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, c = b & 0x07, min = 0x10000;
        }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = (c << 6) | (p[i + k] & 0x3F);
            }
        }
        ok = ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (ok) {
            out.push_back(c);
            i += len;
        } else {
            out.push_back(REPLACEMENT);
            if (valid != nullptr) {
                *valid = false;
            }
            ++i;
        }
    }
    return out;
}

inline void append(std::string &out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        append(out, REPLACEMENT);
    }
}

inline std::string encode(const std::u32string &s) {
    std::string out;
    out.reserve(s.size());
    for (const char32_t c : s) {
        append(out, c);
    }
    return out;
}

// Number of code points (a malformed byte counts as one).
inline std::size_t length(const std::string &s) {
    return decode(s).size();
}

// The first n code points of s (all of s when it is shorter); never splits a character.
inline std::string left(const std::string &s, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) {
                return s.substr(0, i);
            }
            ++count;
        }
    }
    return s;
}

// White space in the Unicode sense (what Python's str.isspace() accepts); zero-width characters are not.
inline bool is_space(char32_t c) {
    switch (c) {
        case U' ':
        case U'\t':
        case U'\n':
        case 0x0B:
        case 0x0C:
        case U'\r':
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

inline std::u32string trimmed(const std::u32string &s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && is_space(s[begin])) {
        ++begin;
    }
    while (end > begin && is_space(s[end - 1])) {
        --end;
    }
    return s.substr(begin, end - begin);
}

// Whether a typed character may enter a text: not a control, format, surrogate, private-use or
// non-character code point, and no separator other than the plain space.
inline bool is_printable(char32_t c) {
    if (c == U' ') {
        return true;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_space(c)) {
        return false;  // controls; separators and other spaces
    }
    if ((c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000) {
        return false;  // surrogates, private use (also planes 15 and 16), out of range
    }
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) {
        return false;  // non-characters
    }
    struct Range {
        char32_t from;
        char32_t to;
    };
    static constexpr Range FORMAT[] = {
        {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
        {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const Range &r : FORMAT) {
        if (c >= r.from && c <= r.to) {
            return false;
        }
    }
    return true;
}

// ASCII letters in lower case; other bytes as they are (image names are compared so).
inline std::string ascii_lower(std::string s) {
    for (char &ch : s) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return s;
}

}  // namespace utf8
