#pragma once

// Writing a file so that it survives a crash, replacing one file by another in one step, and appending to
// a file that several processes write. Header only and free of Qt, so the core can use it without linking
// a desktop implementation.

#include <filesystem>
#include <string_view>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace durable_file {

#ifdef _WIN32
using Handle = HANDLE;
#else
using Handle = int;
#endif

// Writes `bytes` whole to an open file, in as few calls as the system allows. It allocates nothing and
// keeps to calls that are safe in a signal handler, so the fatal handlers write with it too.
inline bool write_all(Handle file, std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        const DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
        DWORD written = 0;
        if (WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
#else
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
#endif
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Creates or truncates `path`, writes `bytes` whole and flushes them to the disk before it returns.
// False on any failure; the file may then hold part of the bytes.
inline bool write_synced(const std::filesystem::path &path, std::string_view bytes) {
#ifdef _WIN32
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = write_all(h, bytes) && FlushFileBuffers(h) != 0;
    return CloseHandle(h) != 0 && ok;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
#endif
}

// Adds `bytes` at the end of `path` (created, for its owner only where the system has such modes, if
// missing). Copies of the program writing the same file side by side never overwrite each other's lines:
// the file is opened for appending only, where the system puts every write at the end as the file is then
// (a seek to the end before writing promises nothing of the kind). Wine's append handles are not atomic,
// and a file system may not be either, so on Windows the writers also take turns through a lock on one
// byte far beyond any log's end; a writer that cannot have it within a second writes all the same.
// False on any failure.
inline bool append(const std::filesystem::path &path, std::string_view bytes) {
#ifdef _WIN32
    // Reading rights are what a lock asks for; without the right to write data anywhere, writes still
    // go to the end.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED turn{};
    turn.Offset = 0xFFFFFFFEu;
    turn.OffsetHigh = 0x7FFFFFFFu;
    const auto take_turn = [&] {
        return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn) != 0;
    };
    bool locked = take_turn();
    const ULONGLONG give_up = GetTickCount64() + 1000;
    while (!locked && GetLastError() == ERROR_LOCK_VIOLATION && GetTickCount64() < give_up) {
        Sleep(1);
        locked = take_turn();
    }
    const bool ok = write_all(h, bytes);
    if (locked) {
        UnlockFileEx(h, 0, 1, 0, &turn);
    }
    return CloseHandle(h) != 0 && ok;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = write_all(fd, bytes);
    return ::close(fd) == 0 && ok;
#endif
}

// Moves `from` onto `to`, replacing an existing `to` in one step: at no moment is `to` missing.
// False when the move failed (for example because another program holds `to` open); both files
// are then as they were.
inline bool replace(const std::filesystem::path &from, const std::filesystem::path &to) {
#ifdef _WIN32
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // Make the new directory entry durable too; a failure here does not undo the rename.
    const int dir =
        ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
#endif
}

}  // namespace durable_file
