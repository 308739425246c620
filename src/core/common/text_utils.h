#pragma once

#include <QString>

#include <string>

// Text helpers that count Unicode code points, never UTF-16 units. Every length, cut and trim of
// user text in Quillnest goes through here.
namespace text {

// White space in the Unicode sense (what Python's str.isspace() accepts); zero-width characters are not.
bool is_space(char32_t c);

std::u32string to_u32(const QString &s);
QString from_u32(const std::u32string &s);

// Number of code points.
qsizetype length(const QString &s);

// The first n code points (all of s when it is shorter).
QString left(const QString &s, qsizetype n);

// s without Unicode white space at either end.
QString trimmed(const QString &s);
std::u32string trimmed(const std::u32string &s);

}  // namespace text
