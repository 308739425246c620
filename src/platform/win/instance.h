#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One running copy per session: the named instance mutex, and bringing the running copy's window to the
// front when a second copy starts.
namespace platform::win {

enum class MutexState {
    created,         // this process holds the only instance of the name
    already_exists,  // another process created it first (ERROR_ALREADY_EXISTS)
    failed,          // the mutex could not be created; `error` says why
};

struct InstanceMutex {
    MutexState state = MutexState::failed;
    std::uint32_t error = 0;  // GetLastError after CreateMutexW
    void *handle = nullptr;   // created: the open handle, for the caller to close; else none
};

// Creates (or opens) the named mutex, not initially owned, with a security descriptor that lets only
// this user open it. A created mutex's handle is handed over: the name stays held until it is closed or
// the process ends, crashes included. The handle of one that already existed is closed at once, so a
// start that waits for a copy on its way out sees the name go. A mutex of that name made by another user
// cannot be opened: `failed` with ERROR_ACCESS_DENIED.
InstanceMutex create_instance_mutex(const std::string &name);

// The current user's security identifier as text ("S-1-5-21-..."), empty when it cannot be read.
std::string current_user_sid();

// The session this process runs in.
std::uint32_t current_session_id();

// True when the process serving the named pipe at the client end `pipe` runs as this user.
bool pipe_server_is_same_user(void *pipe);

// Finds a top-level window of another process running this same executable (same image name, in lower
// case) and brings it to the front: visible windows before hidden ones, and among each, windows whose
// title names the program (`title_marks`, compared in lower case) first. Restores the window
// (SW_RESTORE) and, when it was visible, makes it the foreground window. True when one was found.
bool activate_other_instance_window(const std::vector<std::string> &title_marks);

}  // namespace platform::win
