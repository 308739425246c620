#pragma once

#include <cstddef>
#include <string>

// UTF-8 at the boundary of the backend, UTF-16 inside: the Windows calls all take wide strings.
namespace platform::win {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::wstring widen(const std::string &utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(const wchar_t *text, std::size_t length);
std::string narrow(const std::wstring &text);

// The first `max_chars` code points of a UTF-16 text (a surrogate pair counts once, and is never split).
std::wstring left_code_points(const std::wstring &text, std::size_t max_chars);

// Lower case in the Unicode sense of the system (image names are compared so).
std::wstring lower(std::wstring text);

// The last component of a path (after the last backslash or slash).
std::wstring file_name_of(const std::wstring &path);

}  // namespace platform::win
