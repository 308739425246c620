/*
 * Keeps a login-start entry in line with a setting through a platform::AutostartStore. Each
 * operation comes in two forms: one takes a store, and the other uses the store installed for the
 * process, which is a null store until install_store replaces it. Reads and writes catch every
 * exception. needs_refresh compares the registered program with the running executable after
 * normalising both paths, so sync_with_setting rewrites the entry only when it is missing or
 * stale.
 */
#include "core/settings/autostart_setting.h"

#include "core/common/text_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace autostart {

namespace {

std::unique_ptr<platform::AutostartStore> &installed() {
    // A function-local static, so the null store exists before any caller, however early;
    // install_store swaps what it holds.
    static std::unique_ptr<platform::AutostartStore> store = platform::make_null_autostart_store();
    return store;
}

platform::AutostartStore &default_store() {
    return *installed();
}

// A path made absolute and written with forward slashes, so that two spellings of one path compare equal.
QString comparable_path(const QString &path) {
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

QString strip_quotes(QString value) {
    // Removes every leading and trailing double quote, so "\"C:/App/app.exe\"" becomes
    // C:/App/app.exe; quotes inside the text are kept.
    while (value.startsWith(QLatin1Char('"'))) {
        value.remove(0, 1);
    }
    while (value.endsWith(QLatin1Char('"'))) {
        value.chop(1);
    }
    return value;
}

}  // namespace

void install_store(std::unique_ptr<platform::AutostartStore> store) {
    // A null argument puts the null store back rather than leaving nothing to dereference.
    installed() = store ? std::move(store) : platform::make_null_autostart_store();
}

QString executable_path() {
    // Without a QCoreApplication the executable's path is not available, so the answer is empty
    // text.
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString current_value(const platform::AutostartStore &store) {
    try {
        return QString::fromStdString(store.read().value);
    } catch (...) {
        return {};
    }
}

bool is_enabled(const platform::AutostartStore &store) {
    return !text::trimmed(current_value(store)).isEmpty();
}

bool enable(platform::AutostartStore &store) {
    try {
        const QString exe = executable_path();
        // With no executable path, nothing is written and the answer is false.
        return !exe.isEmpty() && store.write(exe.toStdString());
    } catch (...) {
        return false;
    }
}

bool disable(platform::AutostartStore &store) {
    try {
        return store.remove();
    } catch (...) {
        return false;
    }
}

bool set_enabled(platform::AutostartStore &store, bool flag) {
    return flag ? enable(store) : disable(store);
}

bool needs_refresh(const platform::AutostartStore &store) {
    try {
        const platform::AutostartEntry entry = store.read();
        // With no entry, there is nothing to refresh.
        if (text::trimmed(QString::fromStdString(entry.value)).isEmpty()) {
            return false;
        }
        if (!entry.program) {
            // An entry whose program could not be made out counts as stale.
            return true;
        }
        const QString exe = executable_path();
        if (exe.isEmpty()) {
            // Without the program's own path there is nothing to compare with, so the entry is
            // left alone.
            return false;
        }
        const QString program = strip_quotes(QString::fromStdString(*entry.program));
        // For example, a quoted program in forward slashes and the native path of the same
        // executable become the same text and need no refresh.
        return comparable_path(program) != comparable_path(exe);
    } catch (...) {
        return false;
    }
}

bool sync_with_setting(platform::AutostartStore &store, bool flag) {
    if (!flag) {
        return disable(store);
    }
    // When the entry is already registered and current, the answer is true without any write.
    if (is_enabled(store) && !needs_refresh(store)) {
        return true;
    }
    return enable(store);
}

bool is_enabled() {
    return is_enabled(default_store());
}
QString current_value() {
    return current_value(default_store());
}
bool enable() {
    return enable(default_store());
}
bool disable() {
    return disable(default_store());
}
bool set_enabled(bool flag) {
    return set_enabled(default_store(), flag);
}
bool needs_refresh() {
    return needs_refresh(default_store());
}
bool sync_with_setting(bool flag) {
    return sync_with_setting(default_store(), flag);
}

}  // namespace autostart
