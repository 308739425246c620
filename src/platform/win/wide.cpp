#include "platform/win/wide.h"

#include "platform/win/win32.h"

#include <climits>

namespace platform::win {

std::wstring widen(const std::string &utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int in = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), n);
    return out;
}

std::string narrow(const wchar_t *text, std::size_t length) {
    if (text == nullptr || length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int in = static_cast<int>(length);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, in, out.data(), n, nullptr, nullptr);
    return out;
}

std::string narrow(const std::wstring &text) {
    return narrow(text.data(), text.size());
}

std::wstring left_code_points(const std::wstring &text, std::size_t max_chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t u = text[i];
        const bool continues_pair =
            u >= 0xDC00 && u <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
        if (continues_pair) {
            continue;
        }
        if (count == max_chars) {
            return text.substr(0, i);
        }
        ++count;
    }
    return text;
}

std::wstring lower(std::wstring text) {
    if (!text.empty() && text.size() <= static_cast<std::size_t>(MAXDWORD)) {
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

std::wstring file_name_of(const std::wstring &path) {
    const std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

}  // namespace platform::win
