#include "platform/instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A folder that belongs to this user and that nobody else may enter: a real folder (no link), owned by
// this user, with no rights for group or others. With `tighten`, a folder of our own with looser rights
// is closed; without, it is refused.
bool private_folder(const std::string &path, bool tighten, std::string *why) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = path + ": not a folder";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *why = path + ": owned by another user (uid " + std::to_string(info.st_uid) + ")";
        return false;
    }
    if ((info.st_mode & 077) != 0 && (!tighten || ::chmod(path.c_str(), 0700) != 0)) {
        *why = path + ": open to other users and cannot be closed: " + std::strerror(errno);
        return false;
    }
    return true;
}

// <cache>/quillnest-run-<uid>, made 0700, in the user's own cache folder ($XDG_CACHE_HOME, else
// ~/.cache): a place no other user can take first.
std::string cache_folder(std::string *why) {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    std::string base;
    if (xdg != nullptr && *xdg == '/') {
        base = xdg;
    } else if (home != nullptr && *home == '/') {
        base = std::string(home) + "/.cache";
    } else {
        *why = "no cache folder (HOME is not set)";
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(base, error);
    const std::string own = base + "/quillnest-run-" + std::to_string(::getuid());
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = own + ": " + std::strerror(errno);
        return {};
    }
    return private_folder(own, true, why) ? own : std::string();
}

// The user's runtime folder when the session has a proper one, else <temp>/quillnest-<uid>, made 0700;
// when another user holds that name (anyone may create names in the shared temporary folder), a folder
// in the user's own cache folder. Never none because of someone else.
std::string runtime_folder(std::string *why) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string ignored;
    if (runtime != nullptr && *runtime == '/' && private_folder(runtime, false, &ignored)) {
        return runtime;
    }
    std::error_code error;
    std::string own =
        (std::filesystem::temp_directory_path(error) / ("quillnest-" + std::to_string(::getuid()))).string();
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = own + ": " + std::strerror(errno);
    } else if (private_folder(own, true, why)) {
        return own;
    }
    std::string cache_why;
    std::string cache = cache_folder(&cache_why);
    if (cache.empty()) {
        *why += "; " + cache_why;
    }
    return cache;
}

// The termination pipe: the handler writes one byte, the event loop reads it.
int g_termination_pipe[2] = {-1, -1};

void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_termination_pipe[1], &byte, 1);
    errno = saved;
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
    // Only in a folder nobody else may enter: a lock that another user can take or hold would keep
    // this user's program from starting.
    const std::string folder = runtime_folder(&result.error);
    if (folder.empty()) {
        return result;
    }
    const std::string path = folder + "/" + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        result.error = path + ": " + std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid() || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.error = path + ": not a file of this user";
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
    std::string why;
    const std::string folder = runtime_folder(&why);
    return folder.empty() ? std::string() : folder + "/" + base;
}

std::string private_runtime_folder() {
    std::string why;
    return runtime_folder(&why);
}

bool peer_is_same_user(std::intptr_t socket) {
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    return peer.uid == ::getuid();
}

int termination_request_fd() {
    if (g_termination_pipe[0] >= 0) {
        return g_termination_pipe[0];
    }
    if (::pipe2(g_termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_termination_pipe[0] = g_termination_pipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = &on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        ::sigaction(sig, &action, nullptr);
    }
    return g_termination_pipe[0];
}

void clear_termination_requests() {
    char bytes[64];
    while (g_termination_pipe[0] >= 0 && ::read(g_termination_pipe[0], bytes, sizeof bytes) > 0) {
    }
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
