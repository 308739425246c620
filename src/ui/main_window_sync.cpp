// Sync glue of the main window: the periodic check and one pass run on the GUI thread.
#include "core/common/version.h"
#include "core/sync/sync.h"
#include "ui/main_window.h"

#include <exception>

void MainWindow::remake_syncer() {
    const QString folder = QString::fromStdString(settings_->get("sync_dir", "").is_string()
                                                      ? settings_->get("sync_dir", "").get<std::string>()
                                                      : std::string());
    syncer_ = std::make_unique<CloudFolderSync>(*storage_, device_id_, folder.trimmed(), true,
                                                QString::fromUtf8(version::VERSION));
}

void MainWindow::_auto_sync() {
    if (app_settings::truthy(settings_->get("sync_enabled", false)) &&
        app_settings::truthy(settings_->get("sync_auto", true)) && syncer_->active()) {
        _sync_now();
    }
}

void MainWindow::_sync_now() {
    try {
        const SyncResult result = syncer_->sync();
        settings_->set("sync_last_time", result.msg.toStdString());
        load_data();
        refresh_sources();
        if (result.ok) {
            _set_status(
                i18n_.tr("sync_result",
                         {{"added", result.added}, {"updated", result.updated}, {"pushed", result.pushed}}));
        } else {
            _set_status(i18n_.tr("sync_failed", {{"msg", result.msg}}));
        }
    } catch (const std::exception &e) {
        _set_status(i18n_.tr("sync_failed", {{"msg", QString::fromUtf8(e.what())}}));
    }
}
