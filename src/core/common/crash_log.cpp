#include "core/common/crash_log.h"

#include "core/common/app_paths.h"
#include "platform/durable_file.h"
#include "platform/fatal_handler.h"
#include "platform/instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace crash_log {

namespace {

const QString LOG_DIR_NAME = QStringLiteral("logs");

qint64 current_pid() {
    return QCoreApplication::applicationPid();
}

QString now_entry(const QString &message) {
    const auto now = std::chrono::system_clock::now();
    const auto micros_total =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const int micros = static_cast<int>(micros_total % 1000000);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros_total / 1000);
    return format_entry(message, time, micros, current_pid());
}

QString archive_stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString archive_base() {
    return QStringLiteral("笔巢_crash_");
}

void on_terminate() {
    // One entry for the escaping exception; the abort that follows is not a second fault.
    try {
        const std::exception_ptr failure = std::current_exception();
        write(failure ? QStringLiteral("未捕获的异常: ") + describe(failure)
                      : QStringLiteral("std::terminate 被调用（无活动异常）\n") +
                            QString::fromStdString(platform::stack_trace(1)));
    } catch (...) {
    }
    platform::fatal_handler_will_abort();
    std::abort();
}

}  // namespace

QString file_name() {
    return QStringLiteral("笔巢_crash.log");
}

QString log_dir() {
    return QDir(app_paths::app_data_dir()).filePath(LOG_DIR_NAME);
}

QString log_path() {
    return QDir(log_dir()).filePath(file_name());
}

QString fallback_path() {
    const std::string folder = platform::private_runtime_folder();
    return folder.empty() ? QString() : QDir(QString::fromStdString(folder)).filePath(file_name());
}

QString format_entry(const QString &message, const QDateTime &time, int micros, qint64 pid) {
    QString stamp = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (micros != 0) {
        stamp += QLatin1Char('.') + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
    }
    return QLatin1Char('[') + stamp + QStringLiteral("] [pid=") + QString::number(pid) +
           QStringLiteral("] ") + message + QLatin1Char('\n');
}

void rotate_if_needed(const QString &path) noexcept {
    try {
        const QFileInfo info(path);
        if (!info.exists() || info.size() < ROTATE_BYTES) {
            return;
        }
        const QDir dir = info.dir();
        const QString stamp = archive_stamp();
        QString target = dir.filePath(archive_base() + stamp + QStringLiteral(".log"));
        for (int n = 1; QFileInfo::exists(target) && n < 100; ++n) {
            target = dir.filePath(archive_base() + stamp + QLatin1Char('-') + QString::number(n) +
                                  QStringLiteral(".log"));
        }
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            return;
        }
        if (!QFile::rename(path, target)) {
            return;
        }
        const QStringList archives =
            dir.entryList({archive_base() + QStringLiteral("*.log")}, QDir::Files, QDir::Name);
        for (qsizetype i = 0; i + MAX_ARCHIVES < archives.size(); ++i) {
            QFile::remove(dir.filePath(archives[i]));
        }
    } catch (...) {
    }
}

bool append_line(const QString &path, const QByteArray &bytes) noexcept {
    try {
        const QFileInfo info(path);
        if (!app_paths::make_private_dir(info.absolutePath())) {
            return false;
        }
        rotate_if_needed(path);
        const bool is_new = !QFileInfo::exists(path);
        // Both copies of the program write here while a second start hands over to the first.
        if (!durable_file::append(info.filesystemFilePath(),
                                  std::string_view(bytes.constData(), bytes.size()))) {
            return false;
        }
        if (is_new) {
            app_paths::make_owner_only(path);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void write(const QString &message) noexcept {
    try {
        QByteArray entry;
        try {
            entry = now_entry(message).toUtf8();
        } catch (...) {
            return;
        }
        const QString dir = log_dir();
        if (append_line(QDir(dir).filePath(file_name()), entry)) {
            return;
        }
        const QByteArray note =
            now_entry(QStringLiteral("[logging-fallback] 主日志目录不可写: ") + QDir::toNativeSeparators(dir))
                .toUtf8();
        const QString fallback = fallback_path();
        if (!fallback.isEmpty()) {
            append_line(fallback, note + entry);
        }
    } catch (...) {
    }
}

QString describe(const std::exception_ptr &failure) {
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        text = QString::fromStdString(platform::demangle(typeid(e).name())) + QStringLiteral(": ") +
               QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("未知异常");
    }
    const std::string trace = platform::stack_trace(1);
    if (!trace.empty()) {
        text += QStringLiteral("\nTraceback:\n") + QString::fromStdString(trace);
    }
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

void install_failure_handler() {
    std::set_terminate(&on_terminate);
    const QString dir = log_dir();
    app_paths::make_private_dir(dir);
    platform::install_fatal_handler(QDir(dir).filePath(file_name()).toStdString(),
                                    fallback_path().toStdString());
}

}  // namespace crash_log
