#include "platform/instance.h"
#include "platform/win/instance.h"
#include "platform/win/shell.h"
#include "platform/win/wide.h"
#include "platform/win/win32.h"

namespace platform {

namespace {

// Holds the mutex's name until released (or the process ends).
class MutexLock final : public InstanceLock {
public:
    explicit MutexLock(void *handle) : handle_(handle) {}
    ~MutexLock() override { CloseHandle(handle_); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    void *handle_;
};

}  // namespace

InstanceResult acquire_instance_lock(const std::string &name) {
    InstanceResult result;
    // "Local\\": the session's own namespace, so other sessions (and their users) never meet this name.
    const win::InstanceMutex mutex = win::create_instance_mutex("Local\\" + name);
    switch (mutex.state) {
        case win::MutexState::created:
            result.check = InstanceCheck::only_instance;
            result.lock = std::make_unique<MutexLock>(mutex.handle);
            break;
        case win::MutexState::already_exists:
            result.check = InstanceCheck::already_running;
            break;
        case win::MutexState::failed:
            result.check = InstanceCheck::check_failed;
            result.error = mutex.error == ERROR_ACCESS_DENIED
                               ? "the instance mutex belongs to another user"
                               : "CreateMutexW failed, error " + std::to_string(mutex.error);
            break;
    }
    return result;
}

bool activate_existing_window() {
    return win::activate_other_instance_window({"笔巢", "quillnest"});
}

// Pipe names are shared by the whole machine: the session and the user make this one ours alone.
std::string wake_channel_name(const std::string &base) {
    return base + "-" + std::to_string(win::current_session_id()) + "-" + win::current_user_sid();
}

// The temporary folder of a Windows user lies in that user's profile.
std::string private_runtime_folder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return length == 0 || length > MAX_PATH ? std::string() : win::narrow(std::wstring(buffer, length));
}

bool peer_is_same_user(std::intptr_t socket) {
    return win::pipe_server_is_same_user(reinterpret_cast<void *>(socket));
}

int termination_request_fd() {
    return -1;
}

void clear_termination_requests() {}

bool open_folder(const std::string &path) {
    return win::open_folder(path);
}

}  // namespace platform
