// The settings side of the application: a settings result applied at once, and moving the library to
// another data directory.
#include "app/application.h"
#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/settings/autostart.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace app {

namespace {

// The keys of a settings result written to the settings file under their own names.
constexpr const char *APPLIED_KEYS[] = {
    "capture_min_chars",
    "capture_max_chars",
    "capture_include_excluded",
    "capture_block_sensitive",
    "autostart",
    "dedupe_enabled",
    "dedupe_exact",
    "dedupe_absorb",
    "sync_enabled",
    "sync_dir",
    "sync_auto",
    "capture_all_apps",
    "dedupe_containment",
    "dedupe_similar",
    "dedupe_cross_source",
    "dedupe_threshold",
};

QString text_value(const app_settings::Map &map, const char *key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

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

void Application::apply_settings(const app_settings::Map &result) {
    const int min_chars = result.value("capture_min_chars", capture_worker_->min_chars());
    const int max_chars = result.value("capture_max_chars", capture_worker_->max_chars());
    capture_worker_->set_min_chars(min_chars);
    capture_worker_->set_max_chars(max_chars);

    app_settings::Map keys = app_settings::Map::object();
    for (const char *key : APPLIED_KEYS) {
        if (result.contains(key)) {
            keys[key] = result[key];
        }
    }
    keys["capture_min_chars"] = min_chars;
    keys["capture_max_chars"] = max_chars;
    settings_->update(keys);

    apply_dedupe_rules();
    active_capture_->set_capture_all(settings_->can_capture_all(), settings_->capture_include_excluded());
    remake_syncer();
    try {
        autostart::sync_with_setting(settings_->autostart());
    } catch (const std::exception &) {
        // Start at login is a convenience; the other settings stand.
    }

    const QString wanted_dir = text_value(result, "data_dir");
    if (wanted_dir != text_value(settings_->all(), "data_dir")) {
        migrate_data_dir(wanted_dir);
    }

    if (settings_->sync_enabled() && !settings_->sync_dir().trimmed().isEmpty()) {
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
        settings_->set("data_dir", wanted.toStdString());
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
        settings_->set("data_dir", wanted.toStdString());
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
