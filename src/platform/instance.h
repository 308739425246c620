#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One running copy per user session, and the small desktop calls that start-up and the window need.
namespace platform {

enum class InstanceCheck {
    only_instance,    // this process holds the instance lock now
    already_running,  // another process holds it
    check_failed,     // the lock could not be tested; `error` says why
};

// Held for the whole life of the process; the system releases it when the process ends, crashes included.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct InstanceResult {
    InstanceCheck check = InstanceCheck::check_failed;
    std::string error;
    std::unique_ptr<InstanceLock> lock;
};

// Tests the named instance lock. Windows: a mutex in the session's own namespace that only this user
// may open. Linux: a locked file in the user's runtime folder ($XDG_RUNTIME_DIR, else a 0700 folder of
// the user's own in the temporary folder). A lock that belongs to someone else is check_failed.
InstanceResult acquire_instance_lock(const std::string &name);

// Brings a window of another running copy of this program (same executable name) to the front.
// True when one was found.
bool activate_existing_window();

// The name of the local wake channel for this user: on Windows the base name with the session and the
// user, on Linux a socket in the same private folder as the lock. Empty when there is no such place.
std::string wake_channel_name(const std::string &base);

// A folder for this user's small run-time files that no other user may enter: on Linux the folder that
// holds the lock and the wake channel, on Windows the user's own temporary folder. Empty when there is
// no such folder (one of that name belongs to someone else).
std::string private_runtime_folder();

// True when the process at the other end of a connected local socket (a socket descriptor on Linux,
// a pipe handle on Windows) runs as this user. A wake channel served by anyone else is not ours.
bool peer_is_same_user(std::intptr_t socket);

// A descriptor that turns readable when the system asks this process to end (Linux: SIGTERM at logout
// or shutdown, SIGHUP, SIGINT), so the event loop runs the orderly shutdown instead of dying with the
// input in progress unsaved. Installs the handlers at the first call; later calls give the same one.
// -1 where the system asks otherwise (Windows ends a session through window messages) or on failure.
int termination_request_fd();
// Empties that descriptor once the request is being handled.
void clear_termination_requests();

// Opens a folder in the desktop's file manager. False when nothing could be started.
bool open_folder(const std::string &path);

}  // namespace platform
