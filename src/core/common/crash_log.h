#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The program's one persistent log. The packaged program has no console, so this is where failures can
// be read. Every entry is "[local time] [pid=N] message\n"; nothing here ever throws.
namespace crash_log {

inline constexpr qint64 ROTATE_BYTES = 2097152;
inline constexpr int MAX_ARCHIVES = 3;

// "笔巢_crash.log"
QString file_name();
// <application-data folder>/logs
QString log_dir();
// <application-data folder>/logs/笔巢_crash.log
QString log_path();
// 笔巢_crash.log in the system's temporary folder.
QString fallback_path();

// One entry: "[yyyy-MM-dd HH:mm:ss.ffffff] [pid=N] message\n", the fraction left out when the
// microseconds are zero. `micros` is the sub-second part in microseconds (0..999999).
QString format_entry(const QString &message, const QDateTime &time, int micros, qint64 pid);

// Appends one entry for `message` to the primary log; when that fails, a note entry naming the primary
// folder and then the entry go to the fallback log in one write. Never fails, never throws.
void write(const QString &message) noexcept;

// Creates the folder when missing, rotates when needed, appends the bytes. False on any failure.
bool append_line(const QString &path, const QByteArray &bytes) noexcept;

// Archives the log as 笔巢_crash_<yyyyMMdd-HHmmss>[-n].log once it holds ROTATE_BYTES or more, then
// keeps only the MAX_ARCHIVES archives whose names sort last.
void rotate_if_needed(const QString &path) noexcept;

// Installs the process-wide handlers of uncaught failures: C++ exceptions that escape (std::terminate)
// and the platform's fatal faults (signals on Linux, structured exceptions on Windows). Each writes a
// description with a stack trace where the platform gives one.
void install_failure_handler();

// A description of an exception for the log: its type, its message and the current stack.
QString describe(const std::exception_ptr &failure);

}  // namespace crash_log
