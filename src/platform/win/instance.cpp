#include "platform/win/instance.h"

#include "platform/win/processes.h"
#include "platform/win/wide.h"
#include "platform/win/win32.h"
#include "platform/win/windows_info.h"

#include <algorithm>
#include <vector>

namespace platform::win {

InstanceMutex create_instance_mutex(const std::string &name) {
    InstanceMutex result;
    const std::wstring wide = widen(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    result.error = GetLastError();
    if (mutex == nullptr) {
        result.state = MutexState::failed;
    } else {
        // Kept open on purpose: the name must stay held until the process ends.
        result.state =
            result.error == ERROR_ALREADY_EXISTS ? MutexState::already_exists : MutexState::created;
    }
    return result;
}

namespace {

struct Candidate {
    HWND window;
    bool marked;
};

struct Search {
    DWORD pid;
    std::vector<Candidate> visible;
    std::vector<Candidate> hidden;
    const std::vector<std::wstring> *marks;
};

BOOL CALLBACK collect(HWND window, LPARAM data) {
    auto *search = reinterpret_cast<Search *>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid) {
        return TRUE;
    }
    const std::wstring title = lower(widen(window_title(window)));
    if (title.empty()) {
        return TRUE;
    }
    bool marked = false;
    for (const std::wstring &mark : *search->marks) {
        marked = marked || (!mark.empty() && title.find(mark) != std::wstring::npos);
    }
    (IsWindowVisible(window) != FALSE ? search->visible : search->hidden).push_back({window, marked});
    return TRUE;
}

HWND first_marked_first(std::vector<Candidate> &group) {
    std::stable_partition(group.begin(), group.end(), [](const Candidate &c) { return c.marked; });
    return group.empty() ? nullptr : group.front().window;
}

}  // namespace

bool activate_other_instance_window(const std::vector<std::string> &title_marks) {
    const DWORD own_pid = GetCurrentProcessId();
    const std::wstring own_name = lower(file_name_of(own_image_path()));
    if (own_name.empty()) {
        return false;
    }
    std::vector<std::wstring> marks;
    for (const std::string &mark : title_marks) {
        marks.push_back(lower(widen(mark)));
    }
    for (const ProcessEntry &process : process_list()) {
        if (process.pid == own_pid || lower(widen(process.image_name)) != own_name) {
            continue;
        }
        Search search{process.pid, {}, {}, &marks};
        EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
        if (HWND window = first_marked_first(search.visible)) {
            ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
            return true;
        }
        if (HWND window = first_marked_first(search.hidden)) {
            ShowWindow(window, SW_RESTORE);
            return true;
        }
    }
    return false;
}

}  // namespace platform::win
