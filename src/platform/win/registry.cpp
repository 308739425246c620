#include "platform/win/registry.h"

#include "platform/win/wide.h"
#include "platform/win/win32.h"

namespace platform::win {

namespace {

class Key {
public:
    Key() = default;
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    ~Key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    HKEY *out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::optional<std::wstring> query_string(HKEY key, const std::wstring &value_name) {
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, value_name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The value may change between the two calls; a few tries settle it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE *>(data.data()), &got);
        if (status == ERROR_MORE_DATA) {
            bytes = got;
            continue;
        }
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            return std::nullopt;
        }
        data.resize(got / sizeof(wchar_t));
        // Stored strings usually end in one terminating zero, but need not: cut at the first.
        const std::size_t end = data.find(L'\0');
        if (end != std::wstring::npos) {
            data.resize(end);
        }
        return data;
    }
    return std::nullopt;
}

std::string describe(LSTATUS status) {
    wchar_t *message = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    std::wstring text = n > 0 && message != nullptr ? std::wstring(message, n) : std::wstring();
    if (message != nullptr) {
        LocalFree(message);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return "[WinError " + std::to_string(status) + "] " + narrow(text);
}

}  // namespace

std::optional<std::string> read_user_string(const std::string &key, const std::string &value_name) {
    Key opened;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, opened.out()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const auto value = query_string(opened.get(), widen(value_name));
    return value ? std::optional<std::string>(narrow(*value)) : std::nullopt;
}

bool write_user_string(const std::string &key, const std::string &value_name, const std::string &data) {
    Key opened;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        opened.out(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring wide = widen(data);
    const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(opened.get(), widen(value_name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE *>(wide.c_str()), bytes) == ERROR_SUCCESS;
}

bool delete_user_value(const std::string &key, const std::string &value_name) {
    Key opened;
    const LSTATUS open = RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_SET_VALUE, opened.out());
    if (open == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    if (open != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS status = RegDeleteValueW(opened.get(), widen(value_name).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::vector<UninstallEntry> user_uninstall_entries(std::string *error) {
    static const wchar_t *const KEYS[] = {
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
        L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    };
    std::vector<UninstallEntry> entries;
    for (const wchar_t *path : KEYS) {
        Key root;
        const LSTATUS open = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, root.out());
        if (open == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        if (open != ERROR_SUCCESS) {
            if (error != nullptr) {
                *error = describe(open);
            }
            return entries;
        }
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            DWORD length = static_cast<DWORD>(sizeof(name) / sizeof(name[0]));
            const LSTATUS status =
                RegEnumKeyExW(root.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) {
                break;
            }
            if (status != ERROR_SUCCESS) {
                if (error != nullptr) {
                    *error = describe(status);
                }
                return entries;
            }
            Key sub;
            if (RegOpenKeyExW(root.get(), name, 0, KEY_READ, sub.out()) != ERROR_SUCCESS) {
                continue;
            }
            const auto display = query_string(sub.get(), L"DisplayName");
            const auto location = query_string(sub.get(), L"InstallLocation");
            if (display && location && !display->empty() && !location->empty()) {
                entries.push_back({narrow(*display), narrow(*location)});
            }
        }
    }
    return entries;
}

}  // namespace platform::win
