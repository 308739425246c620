// The settings side of the application: a settings result applied at once, and moving the library to
// another data directory.
#include "app/application.h"
#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/settings/autostart_setting.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace app {

namespace {

// Copies `from` to `to` with its file times. The copy goes to a temporary name first, so a failure
// never leaves a partial library under the final name (which a later move would then use unchanged).
void copy_library(const QString &from, const QString &to) {
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    QFile source(from);
    if (!source.copy(partial)) {
        throw std::runtime_error(source.errorString().toStdString());
    }
    QFile copy(partial);
    if (copy.open(QIODevice::ReadWrite)) {
        const QFileInfo info(from);
        copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
        copy.close();
    }
    if (!QFile::rename(partial, to)) {
        const QString why = copy.errorString();
        QFile::remove(partial);
        throw std::runtime_error(why.toStdString());
    }
}

}  // namespace

void Application::apply_settings(const app_settings::Settings &shown, const app_settings::Settings &result) {
    const auto [min_chars, max_chars] = result.capture_range();
    capture_worker_->set_min_chars(min_chars);
    capture_worker_->set_max_chars(max_chars);

    // The data directory is stored by the move, once it has succeeded.
    app_settings::Settings written = result;
    written.data_dir = shown.data_dir;
    settings_->write(shown, written);

    apply_dedupe_rules();
    const app_settings::Settings &now = settings_->values();
    active_capture_->set_capture_all(now.capture_all_apps, now.capture_include_excluded);
    remake_syncer();
    try {
        autostart::sync_with_setting(now.autostart);
    } catch (const std::exception &) {
        // Start at login is a convenience; the other settings stand.
    }

    if (result.data_dir != shown.data_dir) {
        migrate_data_dir(result.data_dir);
    }

    if (settings_->values().sync_enabled && !settings_->values().sync_dir.trimmed().isEmpty()) {
        QTimer::singleShot(SETTINGS_SYNC_DELAY_MS, this, &Application::sync_now);
    }
}

void Application::migrate_data_dir(const QString &wanted) {
    // A pass under way writes into the library that is about to move.
    wait_for_sync();
    const QString old_path = storage_->db_path();
    const QString target = app_settings::resolve_data_dir(wanted);
    const QString new_path = QDir(target).filePath(QStringLiteral("prompts.db"));
    if (QFileInfo(old_path).absoluteFilePath() == QFileInfo(new_path).absoluteFilePath()) {
        settings_->set(&app_settings::Settings::data_dir, wanted);
        return;
    }

    const qint64 old_count = storage_->total_count();
    try {
        storage_->close();
    } catch (const std::exception &) {
        // The file is copied as it stands; SQLite keeps it consistent.
    }

    // The sync engine and the holders of the library move with it, whatever happens.
    try {
        if (!QDir().mkpath(target)) {
            throw std::runtime_error(QStringLiteral("cannot create %1").arg(target).toStdString());
        }
        if (!QFileInfo::exists(new_path) && QFileInfo::exists(old_path)) {
            copy_library(old_path, new_path);
        }
        open_library(new_path);
        settings_->set(&app_settings::Settings::data_dir, wanted);
        remake_syncer();
        Q_EMIT library_replaced();
        Q_EMIT library_moved(new_path, storage_->total_count(), old_count);
    } catch (const std::exception &e) {
        // The setting keeps its earlier value unless the new place was already stored.
        try {
            open_library(old_path);
        } catch (const std::exception &) {
            // Nothing more to fall back to; the warning names the first failure.
        }
        remake_syncer();
        Q_EMIT library_replaced();
        Q_EMIT library_move_failed(QString::fromUtf8(e.what()));
    }
}

}  // namespace app
