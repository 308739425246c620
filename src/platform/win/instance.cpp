#include "platform/win/instance.h"

#include "platform/win/processes.h"
#include "platform/win/wide.h"
#include "platform/win/win32.h"
#include "platform/win/windows_info.h"

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform::win {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user of a process's token: the TOKEN_USER buffer (its SID points inside it), empty on failure.
std::vector<unsigned char> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &raw) == FALSE) {
        return {};
    }
    const Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE) {
        return {};
    }
    return buffer;
}

PSID sid_of(std::vector<unsigned char> &user) {
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
}

// A security descriptor whose list grants everything to this user and nothing to anyone else.
struct OwnerOnly {
    std::vector<unsigned char> user = token_user(GetCurrentProcess());
    std::vector<unsigned char> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};

    bool build() {
        PSID sid = sid_of(user);
        if (sid == nullptr) {
            return false;
        }
        acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        auto *list = reinterpret_cast<PACL>(acl.data());
        if (InitializeAcl(list, DWORD(acl.size()), ACL_REVISION) == FALSE ||
            AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, sid) == FALSE ||
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) == FALSE ||
            SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) == FALSE) {
            return false;
        }
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
        return true;
    }
};

}  // namespace

std::string current_user_sid() {
    std::vector<unsigned char> user = token_user(GetCurrentProcess());
    LPWSTR text = nullptr;
    if (sid_of(user) == nullptr || ConvertSidToStringSidW(sid_of(user), &text) == FALSE) {
        return {};
    }
    const std::string sid = narrow(text);
    LocalFree(text);
    return sid;
}

std::uint32_t current_session_id() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

bool pipe_server_is_same_user(void *pipe) {
    ULONG pid = 0;
    if (GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &pid) == FALSE) {
        return false;
    }
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return false;  // a process we may not even look at is not ours
    }
    std::vector<unsigned char> server = token_user(process.get());
    std::vector<unsigned char> own = token_user(GetCurrentProcess());
    return sid_of(server) != nullptr && sid_of(own) != nullptr &&
           EqualSid(sid_of(server), sid_of(own)) != FALSE;
}

InstanceMutex create_instance_mutex(const std::string &name) {
    InstanceMutex result;
    const std::wstring wide = widen(name);
    OwnerOnly security;
    if (!security.build()) {
        result.error = GetLastError();
        return result;
    }
    HANDLE mutex = CreateMutexW(&security.attributes, FALSE, wide.c_str());
    result.error = GetLastError();
    if (mutex == nullptr) {
        result.state = MutexState::failed;
    } else if (result.error == ERROR_ALREADY_EXISTS) {
        result.state = MutexState::already_exists;
        CloseHandle(mutex);
    } else {
        result.state = MutexState::created;
        result.handle = mutex;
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
