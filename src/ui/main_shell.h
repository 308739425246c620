#pragma once

#include "app/application.h"
#include "ui/main_window.h"
#include "ui/presenter.h"
#include "ui/record_actions.h"
#include "ui/startup.h"
#include "ui/tray_controller.h"

#include <QPointer>

class QPushButton;
class StatsView;

// The running program: the application (every long-lived object), the library window that displays it and
// the helpers that act on it: the tray and its lifecycle, the record actions, the settings and the small
// dialogs. The program runs one; the picture tool makes its own.
class MainShell final : public StartupWindow {
public:
    explicit MainShell(app::Application::Options options = {});

    app::Application &application() { return app_; }
    MainWindow &window() { return window_; }
    TrayController &tray() { return tray_; }
    RecordActions &actions() { return actions_; }

    QWidget *widget() override { return &window_; }
    void show_from_tray() override { tray_.show_from_tray(); }
    void ensure_visible_if_offscreen() override { tray_.ensure_visible_if_offscreen(); }
    void show_tray_message(const char *title_key, const char *text_key, int ms) override;
    void shut_down() override { tray_.shutdown(); }
    void save_input_in_progress() override { app_.save_input_in_progress(); }
    void take_wake_request(const QByteArray &request) override { app_.take_wake_request(request); }

    // The AI analysis dialog, modal, over the chosen records (the first is the current one).
    void show_analysis(const std::vector<PromptRecord> &records);
    // The statistics view under the window's current filters, made or brought to the front.
    void show_stats();
    StatsView *stats_view() const;

private:
    // The window's keyboard: Ctrl+F to the search, Escape clears it; in the list Delete, Ctrl+C, Enter
    // and Ctrl+A act on the records as the buttons and the row menu do.
    void install_shortcuts();
    // Asks for a chat export and imports it, showing the progress and the result.
    void import_history();
    // Turns on a button that waited for its action, and connects it.
    template <typename Fn>
    void enable(QPushButton *button, Fn fn);

    app::Application app_;
    MainWindow window_;
    // Message boxes captioned in the window's language, which follows every switch; installed for
    // the shell's life.
    ui::QtPresenter presenter_{window_.i18n()};
    ui::PresenterScope presenter_scope_{presenter_};
    TrayController tray_;
    RecordActions actions_;
    QPointer<StatsView> stats_;
};
