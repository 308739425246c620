// Settings glue of the main window: the settings dialog and its result applied at once, and moving the
// library to another data directory.
#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/settings/autostart.h"
#include "core/sync/sync.h"
#include "ui/main_window.h"
#include "ui/presenter.h"
#include "ui/settings_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace {

// The keys of the dialog's result written to the settings file under their own names.
constexpr const char *APPLIED_KEYS[] = {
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

void MainWindow::show_settings() {
    SettingsDialog dialog(this, i18n_, *source_manager_, *desktop_, min_chars_, max_chars_, settings_.get(),
                          storage_->db_path(), device_id_, storage_.get());
    if (help_opener_) {
        dialog.set_help_opener(help_opener_);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    apply_settings(dialog.current_settings(), dialog.wants_clear_all());
}

void MainWindow::apply_settings(const app_settings::Map &result, bool wants_clear_all) {
    min_chars_ = result.value("min_chars", min_chars_);
    max_chars_ = result.value("max_chars", max_chars_);
    capture_worker_->set_min_chars(min_chars_);
    capture_worker_->set_max_chars(max_chars_);

    app_settings::Map keys = app_settings::Map::object();
    keys["capture_min_chars"] = min_chars_;
    keys["capture_max_chars"] = max_chars_;
    for (const char *key : APPLIED_KEYS) {
        if (result.contains(key)) {
            keys[key] = result[key];
        }
    }
    settings_->update(keys);

    apply_dedupe_rules();
    active_capture_->set_capture_all(app_settings::truthy(settings_->get("capture_all_apps", false)),
                                     app_settings::truthy(result.value("capture_include_excluded", false)));
    remake_syncer();
    try {
        autostart::sync_with_setting(app_settings::truthy(result.value("autostart", true)));
    } catch (const std::exception &) {
        // Start at login is a convenience; the other settings stand.
    }

    const QString wanted_dir = text_value(result, "data_dir");
    if (wanted_dir != text_value(settings_->all(), "data_dir")) {
        migrate_data_dir(wanted_dir);
    }

    if (wants_clear_all) {
        Q_EMIT clear_all_requested();
    } else {
        load_data();
        refresh_sources();
    }

    if (app_settings::truthy(result.value("sync_enabled", false)) &&
        !text_value(result, "sync_dir").trimmed().isEmpty()) {
        QTimer::singleShot(SETTINGS_SYNC_DELAY_MS, this, &MainWindow::sync_now);
    }
}

void MainWindow::open_library(const QString &path) {
    std::unique_ptr<PromptStorage> library;
    try {
        library = std::make_unique<PromptStorage>(path, clock_);
    } catch (const StorageError &error) {
        throw LibraryUnavailable(path, error);
    }
    library->set_device_id(device_id_);
    storage_ = std::move(library);
    apply_dedupe_rules();
}

void MainWindow::migrate_data_dir(const QString &wanted) {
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

    // The sync engine and the record actions hold the library: both move with it, whatever happens.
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
        const qint64 new_count = storage_->total_count();
        ui::presenter().message(this, ui::MessageIcon::Information, i18n_.tr("dlg_info"),
                                i18n_.tr("storage_moved", {{"path", new_path}, {"n", new_count}}));
        if (new_count < old_count) {
            ui::presenter().message(this, ui::MessageIcon::Warning, i18n_.tr("dlg_warning"),
                                    i18n_.tr("storage_move_warn", {{"old", old_count}, {"new", new_count}}));
        }
    } catch (const std::exception &e) {
        // The setting keeps its earlier value unless the new place was already stored.
        try {
            open_library(old_path);
        } catch (const std::exception &) {
            // Nothing more to fall back to; the warning below names the first failure.
        }
        remake_syncer();
        Q_EMIT library_replaced();
        ui::presenter().message(this, ui::MessageIcon::Warning, i18n_.tr("dlg_warning"),
                                i18n_.tr("storage_move_fail", {{"err", QString::fromUtf8(e.what())}}));
    }
}
