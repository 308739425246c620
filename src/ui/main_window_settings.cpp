// Settings glue of the main window: the settings dialog, its result handed to the application, and
// what a move of the library ended in.
#include "ui/main_window.h"
#include "ui/presenter.h"
#include "ui/settings_dialog.h"

// Keeps the values from before the dialog opens so that apply_settings gets both what was shown
// and what was chosen. exec() blocks until the dialog closes, and a rejected dialog changes
// nothing.
void MainWindow::show_settings() {
    const app_settings::Settings shown = settings().values();
    SettingsDialog dialog(this, i18n(), source_manager(), app_.desktop(), shown, storage().db_path(),
                          app_.device_id(), &storage());
    if (help_opener_) {
        dialog.set_help_opener(help_opener_);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    apply_settings(shown, dialog.current_settings(), dialog.wants_clear_all());
}

void MainWindow::apply_settings(const app_settings::Settings &shown, const app_settings::Settings &result,
                                bool wants_clear_all) {
    app_.apply_settings(shown, result);
    // The clearing itself is left to whoever listens for clear_all_requested; the list is not
    // reloaded on that path.
    if (wants_clear_all) {
        Q_EMIT clear_all_requested();
    } else {
        // Reloads only after the application has applied the result, so the list and the source
        // filter read the library as it now stands.
        load_data();
        refresh_sources();
    }
}

void MainWindow::show_library_moved(const QString &path, qint64 count, qint64 before) {
    ui::presenter().message(this, ui::MessageIcon::Information, i18n().tr("dlg_info"),
                            i18n().tr("storage_moved", {{"path", path}, {"n", count}}));
    // A second box follows the first, to warn that fewer records arrived than were there before
    // the move.
    if (count < before) {
        ui::presenter().message(this, ui::MessageIcon::Warning, i18n().tr("dlg_warning"),
                                i18n().tr("storage_move_warn", {{"old", before}, {"new", count}}));
    }
}
