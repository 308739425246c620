#pragma once

// Writing a file so that it survives a crash, replacing one file by another in one step, appending to a
// file that several processes write, and opening a file that others may have planted. Every file the
// program creates is created here, for its owner only (0600 where the system has modes) and never
// through a link. Header only and free of Qt, so the core and the command line use it without linking a
// desktop implementation.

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

#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include <atomic>
#include <string>

namespace durable_file {

#ifdef _WIN32
using Handle = HANDLE;
using FileTime = FILETIME;
inline const Handle NO_HANDLE = INVALID_HANDLE_VALUE;
#else
using Handle = int;
using FileTime = struct timespec;
inline constexpr Handle NO_HANDLE = -1;
#endif

// Why a file was not opened for reading.
enum class Refusal {
    none,         // opened
    missing,      // nothing has that name
    link,         // a symbolic link or another reparse point: never followed
    folder,       // a folder
    not_regular,  // a pipe, a device or a socket
    failed,       // the system refused (rights, a lock, an I/O error)
};

// What went wrong last on this thread, and whether it was a full disk or an exhausted quota. Only
// meaningful right after a call of this file reported a failure.
inline int last_error() {
#ifdef _WIN32
    return static_cast<int>(GetLastError());
#else
    return errno;
#endif
}
inline bool is_disk_full(int error) {
#ifdef _WIN32
    constexpr DWORD QUOTA_EXCEEDED = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from older headers
    const auto code = static_cast<DWORD>(error);
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == QUOTA_EXCEEDED;
#else
    return error == ENOSPC || error == EDQUOT;
#endif
}
// The error as a short text in UTF-8.
inline std::string describe_error(int error) {
#ifdef _WIN32
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text != nullptr) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(size > 0 ? size : 0));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), size, nullptr, nullptr);
        while (!out.empty() &&
               (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
            out.pop_back();
        }
    }
    LocalFree(text);
    return out.empty() ? "error " + std::to_string(error) : out;
#else
    return std::strerror(error);
#endif
}

inline bool close(Handle file) {
#ifdef _WIN32
    return CloseHandle(file) != 0;
#else
    return ::close(file) == 0;
#endif
}

// Creates `path` as a new file open for writing, readable and writable by its owner only (0600; on
// Windows the folder's rights, which in the user's profile are the user's own). Fails when anything at
// all stands at that name, a link included, so nothing written here ever lands elsewhere: the one way
// this program creates a file. NO_HANDLE on failure.
inline Handle create_new(const std::filesystem::path &path) {
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return h;
    }
    // A name that became a reparse point between the check and the creation is not ours to write.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    return h;
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
#endif
}

// Creates the folder `path` (not its parents) for its owner only (0700). True when it was created here;
// false when it was not (it may already exist: the caller checks what stands there).
inline bool create_folder(const std::filesystem::path &path) {
#ifdef _WIN32
    return CreateDirectoryW(path.c_str(), nullptr) != 0;
#else
    return ::mkdir(path.c_str(), 0700) == 0;
#endif
}

// Removes the name `path` when it is not a folder: a link goes, what it points to stays. True when
// nothing stands at that name any more, or only a folder.
inline bool remove_name(const std::filesystem::path &path) {
#ifdef _WIN32
    if (DeleteFileW(path.c_str()) != 0) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
#else
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
#endif
}

// A file opened for reading by open_regular.
struct Opened {
    Handle handle = NO_HANDLE;
    Refusal refusal = Refusal::failed;
    FileTime modified{};
    long long size = 0;
};

// Opens `path` for reading only when it is a regular file, never through a link, and without waiting
// for a pipe's writer or a device: a name planted by another program can neither point the reader
// elsewhere nor block it.
inline Opened open_regular(const std::filesystem::path &path) {
    Opened out;
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        out.refusal = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Refusal::missing
                                                                                     : Refusal::failed;
        return out;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) == 0) {
        out.refusal = Refusal::failed;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        out.refusal = Refusal::link;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        out.refusal = Refusal::folder;
    } else if (GetFileType(h) != FILE_TYPE_DISK) {
        out.refusal = Refusal::not_regular;
    } else {
        out.refusal = Refusal::none;
        out.modified = info.ftLastWriteTime;
        out.size = (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        out.handle = h;
        return out;
    }
    CloseHandle(h);
    return out;
#else
    // O_NONBLOCK: opening a pipe without a writer would wait for ever; on a regular file it changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        out.refusal = errno == ENOENT || errno == ENOTDIR ? Refusal::missing
                      : errno == ELOOP                    ? Refusal::link
                                                          : Refusal::failed;
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        out.refusal = Refusal::failed;
    } else if (S_ISDIR(info.st_mode)) {
        out.refusal = Refusal::folder;
    } else if (!S_ISREG(info.st_mode)) {
        out.refusal = Refusal::not_regular;
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        out.refusal = Refusal::none;
        out.modified = info.st_mtim;
        out.size = static_cast<long long>(info.st_size);
        out.handle = fd;
        return out;
    }
    ::close(fd);
    return out;
#endif
}

// Hands an open handle over to a C runtime descriptor (what QFile::open(int) and the C library take);
// the descriptor then owns it. -1 on failure, the handle then closed.
inline int to_descriptor(Handle file) {
#ifdef _WIN32
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
    }
    return fd;
#else
    return file;
#endif
}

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

// Writes `bytes` whole to the new file `path` and flushes them to the disk before it returns; with
// `modified`, the file then carries that modification time. For a program's own temporary names: whatever
// stands at `path` first (a stale copy, or a link that someone planted) is removed, never followed, and
// the file is made anew by create_new. False on any failure, with last_error() telling why; the file may
// then hold part of the bytes.
inline bool write_synced(const std::filesystem::path &path, std::string_view bytes,
                         const FileTime *modified = nullptr) {
    if (!remove_name(path)) {
        return false;
    }
    const Handle file = create_new(path);
    if (file == NO_HANDLE) {
        return false;
    }
#ifdef _WIN32
    bool ok = write_all(file, bytes) && FlushFileBuffers(file) != 0;
    if (ok && modified != nullptr) {
        ok = SetFileTime(file, nullptr, nullptr, modified) != 0;
    }
    const DWORD error = GetLastError();
    const bool closed = CloseHandle(file) != 0;
    SetLastError(error);
#else
    bool ok = write_all(file, bytes);
    if (ok && modified != nullptr) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
        ok = ::futimens(file, times) == 0;
    }
    ok = ok && ::fsync(file) == 0;
    const int error = errno;
    const bool closed = ::close(file) == 0;
    if (!ok) {
        errno = error;
    }
#endif
    return closed && ok;
}

// Replaces `path` with a file that holds `bytes`, in one step: the bytes go to a new temporary file
// beside it (created by create_new), are flushed to the disk and then renamed over `path`, so a crash
// leaves either the old file or the new one, and the new one is the owner's only. A link at `path` is
// replaced, not followed. False on any failure, with last_error() telling why; `path` is then as it was.
inline bool replace(const std::filesystem::path &from, const std::filesystem::path &to);
inline bool write_replacing(const std::filesystem::path &path, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(::getpid());
#endif
    std::filesystem::path part = path;
    // Formatted in place: MinGW's GCC 12 warns falsely on a std::string sum here.
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%lu-%u.part", process, serial++);
    part += suffix;
    if (!write_synced(part, bytes) || !replace(part, path)) {
        const int error = last_error();
        remove_name(part);
#ifdef _WIN32
        SetLastError(static_cast<DWORD>(error));
#else
        errno = error;
#endif
        return false;
    }
    return true;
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
