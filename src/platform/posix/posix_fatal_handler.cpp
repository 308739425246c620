#include "platform/fatal_handler.h"

#include "platform/durable_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QUILLNEST_HAVE_BACKTRACE 1
#endif
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUILLNEST_HAVE_CXXABI 1
#endif

namespace platform {

namespace {

// Everything the signal handler needs is prepared at installation: it may only call functions that
// are safe in a signal handler, so it formats numbers itself and touches no heap.
constexpr size_t PATH_MAX_BYTES = 4096;
char g_log_path[PATH_MAX_BYTES];
char g_fallback_path[PATH_MAX_BYTES];
long g_utc_offset_seconds = 0;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
alignas(16) char g_alt_stack[64 * 1024];

struct Buffer {
    char data[512];
    size_t used = 0;
    void put(const char *text) {
        while (*text != '\0' && used < sizeof(data)) {
            data[used++] = *text++;
        }
    }
    void put_number(long long value, int min_digits = 1) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long long v =
            negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 && n < 23);
        while (n < min_digits && n < 23) {
            digits[n++] = '0';
        }
        if (negative) {
            put("-");
        }
        while (n > 0 && used < sizeof(data)) {
            data[used++] = digits[--n];
        }
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil_from_days(long long z, long long *y, unsigned *m, unsigned *d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

const char *signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV (segmentation fault)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGFPE:
            return "SIGFPE (arithmetic fault)";
        case SIGABRT:
            return "SIGABRT (abort)";
        default:
            return "fatal signal";
    }
}

void on_fatal_signal(int sig) {
    const int saved_errno = errno;
    int fd = ::open(g_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        fd = ::open(g_fallback_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd >= 0) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const long long local = static_cast<long long>(now.tv_sec) + g_utc_offset_seconds;
        long long days = local / 86400;
        long long seconds = local % 86400;
        if (seconds < 0) {
            seconds += 86400;
            --days;
        }
        long long year = 0;
        unsigned month = 0;
        unsigned day = 0;
        civil_from_days(days, &year, &month, &day);
        Buffer line;
        line.put("[");
        line.put_number(year, 4);
        line.put("-");
        line.put_number(month, 2);
        line.put("-");
        line.put_number(day, 2);
        line.put(" ");
        line.put_number(seconds / 3600, 2);
        line.put(":");
        line.put_number(seconds / 60 % 60, 2);
        line.put(":");
        line.put_number(seconds % 60, 2);
        const long micros = now.tv_nsec / 1000;
        if (micros != 0) {
            line.put(".");
            line.put_number(micros, 6);
        }
        line.put("] [pid=");
        line.put_number(::getpid());
        line.put("] 致命错误: ");
        line.put(signal_name(sig));
        line.put("\n");
        durable_file::write_all(fd, std::string_view(line.data, line.used));
#ifdef QUILLNEST_HAVE_BACKTRACE
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        const char header[] = "Traceback:\n";
        durable_file::write_all(fd, std::string_view(header, sizeof(header) - 1));
        ::backtrace_symbols_fd(frames, count, fd);
#endif
        ::close(fd);
    }
    errno = saved_errno;
    // Let the process end as it would have without us: default action, signal again.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void copy_path(char *target, const std::string &path) {
    const size_t n = std::min(path.size(), PATH_MAX_BYTES - 1);
    std::memcpy(target, path.data(), n);
    target[n] = '\0';
}

}  // namespace

std::string stack_trace(int skip) {
    std::string text;
#ifdef QUILLNEST_HAVE_BACKTRACE
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    std::unique_ptr<char *, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    if (!symbols) {
        return text;
    }
    for (int i = skip + 1; i < count; ++i) {
        // "binary(mangled+0x12) [0x...]": show the function's readable name where there is one.
        std::string frame = symbols.get()[i];
        const size_t open = frame.find('(');
        const size_t plus = frame.find('+', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
            const std::string mangled = frame.substr(open + 1, plus - open - 1);
            frame.replace(open + 1, plus - open - 1, demangle(mangled.c_str()));
        }
        text += "  ";
        text += frame;
        text += '\n';
    }
#else
    (void)skip;
#endif
    return text;
}

void install_fatal_handler(const std::string &log_path, const std::string &fallback_path) {
    copy_path(g_log_path, log_path);
    copy_path(g_fallback_path, fallback_path);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    g_utc_offset_seconds = local.tm_gmtoff;
#ifdef QUILLNEST_HAVE_BACKTRACE
    // The first call loads the unwinder; do it now rather than inside the handler.
    void *warm[2];
    ::backtrace(warm, 2);
#endif
    stack_t alt{};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof(g_alt_stack);
    ::sigaltstack(&alt, nullptr);
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int sig : FATAL_SIGNALS) {
        ::sigaction(sig, &action, nullptr);
    }
}

void fatal_handler_will_abort() {
    ::signal(SIGABRT, SIG_DFL);
}

}  // namespace platform
