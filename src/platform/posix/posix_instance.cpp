#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

class FileLock : public InstanceLock {
public:
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock() override { ::close(fd_); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int fd_;
};

std::string lock_folder() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && std::filesystem::is_directory(runtime)) {
        return runtime;
    }
    return std::filesystem::temp_directory_path().string();
}

bool on_path(const char *program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

InstanceResult acquire_instance_lock(const std::string &name) {
    InstanceResult result;
    // The runtime folder belongs to the user; in the shared temp folder the user id keeps users apart.
    const std::string path = lock_folder() + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = path + ": " + std::strerror(errno);
        return result;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            result.check = InstanceCheck::already_running;
        } else {
            result.error = path + ": " + std::strerror(err);
        }
        return result;
    }
    result.check = InstanceCheck::only_instance;
    result.lock = std::make_unique<FileLock>(fd);
    return result;
}

std::string wake_channel_name(const std::string &base) {
    return base + "-" + std::to_string(::getuid());
}

bool open_folder(const std::string &path) {
    if (!on_path("xdg-open")) {
        return false;
    }
    // The path goes to xdg-open as one argument of its own: no shell ever sees it.
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // Detach so the file manager outlives nothing of ours and leaves no zombie behind.
        if (::fork() == 0) {
            ::execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char *>(nullptr));
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return true;
}

}  // namespace platform
