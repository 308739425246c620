#pragma once

#include <string>

// Last-resort reporting of faults that end the process, and the stack traces the log shows.
// Plain C++ (UTF-8 std::string), no Qt.
namespace platform {

// The calling thread's stack, one frame a line, innermost first after `skip` frames of its own;
// empty where the platform gives none.
std::string stack_trace(int skip = 0);

// A readable form of a compiler's type name (typeid(...).name()); the name itself where there is none.
std::string demangle(const char *name);

// Installs the handler of fatal faults (Linux: SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT; Windows:
// unhandled structured exceptions). It appends one log entry, "[local time] [pid=N] message" with the
// fault and a stack trace, to `log_path`, or to `fallback_path` when that cannot be opened, then lets the
// process end as it would have. The handler only writes; it allocates nothing.
void install_fatal_handler(const std::string &log_path, const std::string &fallback_path);

// Switches the fatal-fault handler off for an abort that has already been logged (std::terminate).
void fatal_handler_will_abort();

}  // namespace platform
