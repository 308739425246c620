#include "platform/instance.h"

namespace platform {

// A desktop without these services: every copy runs, nothing is activated or opened.
InstanceResult acquire_instance_lock(const std::string &) {
    InstanceResult result;
    result.error = "no instance lock on this system";
    return result;
}

bool activate_existing_window() {
    return false;
}

std::string wake_channel_name(const std::string &base) {
    return base;
}

std::string private_runtime_folder() {
    return {};
}

bool peer_is_same_user(std::intptr_t) {
    return true;
}

int termination_request_fd() {
    return -1;
}

void clear_termination_requests() {}

bool open_folder(const std::string &) {
    return false;
}

}  // namespace platform
