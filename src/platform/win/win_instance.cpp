#include "platform/instance.h"
#include "platform/win/instance.h"
#include "platform/win/shell.h"

namespace platform {

namespace {

// The mutex handle is kept open by create_instance_mutex for the life of the process.
class MutexLock final : public InstanceLock {};

}  // namespace

InstanceResult acquire_instance_lock(const std::string &name) {
    InstanceResult result;
    const win::InstanceMutex mutex = win::create_instance_mutex(name);
    switch (mutex.state) {
    case win::MutexState::created:
        result.check = InstanceCheck::only_instance;
        result.lock = std::make_unique<MutexLock>();
        break;
    case win::MutexState::already_exists:
        result.check = InstanceCheck::already_running;
        break;
    case win::MutexState::failed:
        result.check = InstanceCheck::check_failed;
        result.error = "CreateMutexW failed, error " + std::to_string(mutex.error);
        break;
    }
    return result;
}

bool activate_existing_window() { return win::activate_other_instance_window({"笔巢", "quillnest"}); }

// Local socket names on Windows are named pipes of the session already.
std::string wake_channel_name(const std::string &base) { return base; }

bool open_folder(const std::string &path) { return win::open_folder(path); }

}  // namespace platform
