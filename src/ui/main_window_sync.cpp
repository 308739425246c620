// Sync glue of the main window: the periodic check and one pass run on the GUI thread.
#include "app/sync_identity.h"
#include "core/common/version.h"
#include "core/sync/sync.h"
#include "ui/main_window.h"

#include <QDir>

#include <exception>

void MainWindow::remake_syncer() {
    const QString folder = QString::fromStdString(settings_->get("sync_dir", "").is_string()
                                                      ? settings_->get("sync_dir", "").get<std::string>()
                                                      : std::string());
    syncer_ = std::make_unique<CloudFolderSync>(*storage_, device_id_, folder.trimmed(), true,
                                                QString::fromUtf8(version::VERSION));
    syncer_->set_identity(settings_sync_identity());
}

void MainWindow::auto_sync() {
    if (app_settings::truthy(settings_->get("sync_enabled", false)) &&
        app_settings::truthy(settings_->get("sync_auto", true)) && syncer_->active()) {
        sync_now();
    }
}

void MainWindow::sync_now() {
    if (!app_settings::device_id_saved()) {
        set_status(i18n_.tr(
            "sync_failed",
            {{"msg", i18n_.tr("sync_no_device_id",
                              {{"path", QDir::toNativeSeparators(app_settings::settings_path())}})}}));
        return;
    }
    try {
        const SyncResult result = syncer_->sync();
        if (!result.new_device_id.isEmpty()) {
            // Another computer used this device's id; records saved from now on carry the new one.
            device_id_ = result.new_device_id;
            storage_->set_device_id(device_id_);
        }
        settings_->set("sync_last_time", result.msg.toStdString());
        load_data();
        refresh_sources();
        if (result.ok) {
            set_status(
                i18n_.tr("sync_result",
                         {{"added", result.added}, {"updated", result.updated}, {"pushed", result.pushed}}));
        } else {
            set_status(i18n_.tr("sync_failed", {{"msg", result.msg}}));
        }
    } catch (const std::exception &e) {
        set_status(i18n_.tr("sync_failed", {{"msg", QString::fromUtf8(e.what())}}));
    }
}
