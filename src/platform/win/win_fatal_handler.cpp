#include "platform/fatal_handler.h"

#include "platform/durable_file.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUILLNEST_HAVE_CXXABI 1
#endif

namespace platform {

namespace {

// Prepared at installation: the filter runs on a damaged process and keeps to plain Win32 calls and
// fixed buffers.
wchar_t g_log_path[MAX_PATH * 4];
wchar_t g_fallback_path[MAX_PATH * 4];

void to_wide(const std::string &utf8, wchar_t *target, int capacity) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, target, capacity);
    if (n <= 0) {
        target[0] = L'\0';
    }
}

HANDLE open_append(const wchar_t *path) {
    if (path[0] == L'\0') {
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS *info) {
    HANDLE file = open_append(g_log_path);
    if (file == INVALID_HANDLE_VALUE) {
        file = open_append(g_fallback_path);
    }
    if (file != INVALID_HANDLE_VALUE) {
        SYSTEMTIME now{};
        ::GetLocalTime(&now);
        char line[512];
        const unsigned code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
        void *address = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr;
        int n = 0;
        if (now.wMilliseconds != 0) {
            n = std::snprintf(line, sizeof(line), "[%04u-%02u-%02u %02u:%02u:%02u.%03u000] [pid=%lu] ",
                              now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                              now.wMilliseconds, ::GetCurrentProcessId());
        } else {
            n = std::snprintf(line, sizeof(line), "[%04u-%02u-%02u %02u:%02u:%02u] [pid=%lu] ", now.wYear,
                              now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                              ::GetCurrentProcessId());
        }
        if (n > 0) {
            durable_file::write_all(file, std::string_view(line, static_cast<size_t>(n)));
        }
        n = std::snprintf(line, sizeof(line), "致命错误: 未处理的结构化异常 0x%08X，地址 %p\nTraceback:\n",
                          code, address);
        if (n > 0) {
            durable_file::write_all(file, std::string_view(line, static_cast<size_t>(n)));
        }
        void *frames[62];
        const USHORT count = ::CaptureStackBackTrace(0, 62, frames, nullptr);
        for (USHORT i = 0; i < count; ++i) {
            n = std::snprintf(line, sizeof(line), "  #%u %p\n", static_cast<unsigned>(i), frames[i]);
            if (n > 0) {
                durable_file::write_all(file, std::string_view(line, static_cast<size_t>(n)));
            }
        }
        ::CloseHandle(file);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::string stack_trace(int skip) {
    void *frames[62];
    const USHORT count = ::CaptureStackBackTrace(static_cast<DWORD>(skip + 1), 62, frames, nullptr);
    std::string text;
    char line[64];
    for (USHORT i = 0; i < count; ++i) {
        const int n = std::snprintf(line, sizeof(line), "  #%u %p\n", static_cast<unsigned>(i), frames[i]);
        if (n > 0) {
            text.append(line, static_cast<size_t>(n));
        }
    }
    return text;
}

void install_fatal_handler(const std::string &log_path, const std::string &fallback_path) {
    to_wide(log_path, g_log_path, static_cast<int>(std::size(g_log_path)));
    to_wide(fallback_path, g_fallback_path, static_cast<int>(std::size(g_fallback_path)));
    ::SetUnhandledExceptionFilter(&on_unhandled_exception);
}

void fatal_handler_will_abort() {
    // abort() on Windows raises no structured exception that reaches the filter.
}

}  // namespace platform
