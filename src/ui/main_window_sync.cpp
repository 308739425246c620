// Sync glue of the main window: the sync button, and a pass's outcome shown.
#include "core/sync/sync.h"
#include "ui/main_window.h"

void MainWindow::sync_now() {
    app_.sync_now();
}

void MainWindow::show_sync_result(const SyncResult &result) {
    load_data();
    refresh_sources();
    if (result.ok) {
        set_status(
            i18n().tr("sync_result",
                      {{"added", result.added}, {"updated", result.updated}, {"pushed", result.pushed}}));
    } else {
        set_status(i18n().tr("sync_failed", {{"msg", result.msg}}));
    }
}
