// Sync glue of the main window: the sync button, and a pass's outcome shown.
#include "core/sync/sync.h"
#include "ui/main_window.h"

#include <QPushButton>

void MainWindow::sync_now() {
    app_.sync_now();
}

void MainWindow::show_sync_started() {
    // The pass runs on its own thread: the window stays usable, the button waits for the outcome.
    w_.sync_btn->setEnabled(false);
    set_status(i18n().t("sync_running"));
}

void MainWindow::show_sync_result(const SyncResult &result) {
    w_.sync_btn->setEnabled(true);
    load_data();
    refresh_sources();
    if (result.ok) {
        QString counts = i18n().tr(
            "sync_result", {{"added", result.added}, {"updated", result.updated}, {"pushed", result.pushed}});
        if (!result.not_files.isEmpty()) {
            counts = i18n().tr("sync_not_files",
                               {{"msg", counts}, {"names", result.not_files.join(QStringLiteral(", "))}});
        }
        set_status(counts);
    } else {
        set_status(i18n().tr("sync_failed", {{"msg", result.msg}}));
    }
}
