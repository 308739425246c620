#include "platform/win/installed_apps.h"

#include "platform/win/registry.h"
#include "platform/win/shell.h"
#include "platform/win/wide.h"
#include "platform/win/win32.h"

#include <cstdio>
#include <functional>

namespace platform::win {

namespace {

std::wstring join(const std::wstring &folder, const std::wstring &name) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') {
        return folder + name;
    }
    return folder + L"\\" + name;
}

bool is_file(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_folder(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ends_with(const std::wstring &text, const std::wstring &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::wstring remove_all(std::wstring text, const std::wstring &part) {
    for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

std::wstring trim(const std::wstring &text) {
    const wchar_t *blank = L" \t\r\n\v\f\u00a0\u3000";
    const std::size_t begin = text.find_first_not_of(blank);
    if (begin == std::wstring::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(blank) - begin + 1);
}

// Calls `visit` for every entry directly in `folder` (not "." and ".."). False when the listing failed
// before its end; a folder that cannot be opened at all also answers false.
bool list_folder(const std::wstring &folder, const std::function<void(const WIN32_FIND_DATAW &)> &visit) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(join(folder, L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    bool complete = true;
    for (;;) {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") {
            visit(data);
        }
        if (FindNextFileW(find, &data) == 0) {
            complete = GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    }
    FindClose(find);
    return complete;
}

bool is_directory(const WIN32_FIND_DATAW &data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void scan_registry(ExecutableScan &scan) {
    std::string error;
    for (const UninstallEntry &entry : user_uninstall_entries(&error)) {
        const std::wstring display = widen(entry.display_name);
        const std::wstring path = join(widen(entry.install_location), display + L".exe");
        if (is_file(path)) {
            const std::wstring name = trim(display);
            scan.apps.push_back({narrow(name), narrow(path), narrow(lower(name + L".exe"))});
        }
    }
    if (!error.empty()) {
        std::fprintf(stderr, "[SourceManager] 注册表扫描失败: %s\n", error.c_str());
    }
}

void scan_program_folders(ExecutableScan &scan) {
    for (const std::string &root_utf8 : program_folders()) {
        const std::wstring root = widen(root_utf8);
        if (!is_folder(root)) {
            continue;
        }
        list_folder(root, [&](const WIN32_FIND_DATAW &sub) {
            if (!is_directory(sub)) {
                return;
            }
            const std::wstring folder = join(root, sub.cFileName);
            list_folder(folder, [&](const WIN32_FIND_DATAW &file) {
                const std::wstring name = file.cFileName;
                if (is_directory(file) || !ends_with(lower(name), L".exe")) {
                    return;
                }
                scan.apps.push_back(
                    {narrow(remove_all(name, L".exe")), narrow(join(folder, name)), narrow(lower(name))});
            });
        });
    }
}

void scan_shortcuts(ExecutableScan &scan) {
    for (const std::string &folder_utf8 : shortcut_folders()) {
        const std::wstring folder = widen(folder_utf8);
        if (!is_folder(folder)) {
            continue;
        }
        const bool listed = list_folder(folder, [&](const WIN32_FIND_DATAW &entry) {
            const std::wstring name = entry.cFileName;
            if (!ends_with(name, L".lnk")) {
                return;
            }
            const auto target = shortcut_target(narrow(join(folder, name)));
            if (!target) {
                return;
            }
            const std::wstring wide_target = widen(*target);
            if (!ends_with(lower(wide_target), L".exe")) {
                return;
            }
            scan.apps.push_back(
                {narrow(remove_all(name, L".lnk")), *target, narrow(lower(file_name_of(wide_target)))});
        });
        if (!listed && scan.error.empty()) {
            scan.error = "cannot list the shortcut folder " + folder_utf8;
        }
    }
}

}  // namespace

std::vector<std::string> program_folders() {
    return {
        "C:\\Program Files",
        "C:\\Program Files (x86)",
        "C:\\Users\\" + environment("USERNAME") + "\\AppData\\Local\\Programs",
        "D:\\Program Files",
        "D:\\Program Files (x86)",
    };
}

std::vector<std::string> shortcut_folders() {
    const std::string home = home_folder();
    if (home.empty()) {
        return {};
    }
    return {home + "\\Desktop", home + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"};
}

ExecutableScan scan_installed_executables() {
    ExecutableScan scan;
    scan_registry(scan);
    scan_program_folders(scan);
    scan_shortcuts(scan);
    return scan;
}

}  // namespace platform::win
