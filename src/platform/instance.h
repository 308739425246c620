#pragma once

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

// Tests the named instance lock (Windows: a named mutex; Linux: a locked file in the user's runtime folder).
InstanceResult acquire_instance_lock(const std::string &name);

// Brings a window of another running copy of this program (same executable name) to the front.
// True when one was found.
bool activate_existing_window();

// The name of the local wake channel for this user: the base name on Windows (per-session already),
// the base name with the user id on Linux, where local socket names are shared by all users.
std::string wake_channel_name(const std::string &base);

// Opens a folder in the desktop's file manager. False when nothing could be started.
bool open_folder(const std::string &path);

}  // namespace platform
