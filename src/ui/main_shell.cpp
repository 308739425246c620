#include "ui/main_shell.h"

#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "ui/date_pick_dialog.h"
#include "ui/help_dialog.h"
#include "ui/history_import_dialog.h"
#include "ui/llm_dialog.h"
#include "ui/presenter.h"
#include "ui/prompt_list_view.h"
#include "ui/stats_view.h"

#include <QDir>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <utility>

template <typename Fn>
void MainShell::enable(QPushButton *button, Fn fn) {
    button->setEnabled(true);
    button->setProperty("quillnest_coming", false);
    button->setToolTip(QString());
    QObject::connect(button, &QPushButton::clicked, &window_, fn);
}

StatsView *MainShell::stats_view() const {
    return stats_;
}

MainShell::MainShell(app::Application::Options options)
    : app_(options),
      window_(app_),
      tray_(&window_, window_.i18n()),
      actions_(window_.widgets().prompt_list, window_.checks(), window_.storage(), window_.i18n(), &window_) {
    const MainWindow::Widgets &w = window_.widgets();
    tray_.set_search_box(w.search_input);
    tray_.set_source_manager(&window_.source_manager());
    tray_.set_settings_available(true);
    tray_.set_shutdown([this](const std::function<void()> &hide_tray) { app_.shut_down(hide_tray); });
    QObject::connect(&app_, &app::Application::show_requested, &window_, [this] { tray_.show_from_tray(); });
    QObject::connect(&app_, &app::Application::quit_requested, &window_, [this] { tray_.on_exit(); });
    QObject::connect(&tray_, &TrayController::language_switch_requested, &window_,
                     &MainWindow::toggle_language);
    QObject::connect(&window_, &MainWindow::language_applied, &tray_, &TrayController::build_tray_menu);

    window_.set_date_picker(
        [](QWidget *parent, const I18n &i18n, const QMap<QString, qint64> &counts, const QString &current) {
            return DatePickDialog::pick(parent, i18n, counts, current);
        });
    window_.set_help_opener([this](QWidget *parent) {
        HelpDialog dialog(parent, window_.i18n(), &window_.source_manager());
        dialog.exec();
    });
    QObject::connect(&tray_, &TrayController::settings_requested, &window_, &MainWindow::show_settings);
    enable(w.settings_btn, [this] { window_.show_settings(); });
    enable(w.help_btn, [this] { tray_.show_help(); });
    enable(w.import_btn, [this] { import_history(); });
    QObject::connect(&tray_, &TrayController::import_history_requested, &window_,
                     [this] { import_history(); });
    enable(w.share_btn, [this] { tray_.show_share(); });
    enable(w.stats_btn, [this] { show_stats(); });
    QObject::connect(&tray_, &TrayController::stats_requested, &window_, [this] { show_stats(); });
    enable(w.export_all_btn, [this] { actions_.export_all(); });
    enable(w.export_sel_btn, [this] { actions_.export_selected(); });
    enable(w.del_btn, [this] { actions_.delete_selected(); });
    enable(w.ai_btn, [this] { actions_.ai_analyze(); });
    QObject::connect(&actions_, &RecordActions::analysis_requested, &window_,
                     [this](const std::vector<PromptRecord> &records) { show_analysis(records); });
    QObject::connect(&actions_, &RecordActions::status_message, &window_, &MainWindow::set_status);
    QObject::connect(&actions_, &RecordActions::records_changed, &window_, [this] {
        window_.refresh_sources();
        window_.load_data();
    });
    QObject::connect(&window_, &MainWindow::library_replaced, &actions_,
                     [this] { actions_.set_storage(window_.storage()); });
    QObject::connect(&window_, &MainWindow::clear_all_requested, &actions_, &RecordActions::clear_all);
    QObject::connect(&actions_, &RecordActions::cleared, &window_,
                     [this](int) { app_.set_capture_count(0); });
    install_shortcuts();
    tray_.create_tray();
    // The window and its helpers stand: capture, the first sync and the sync timer may begin.
    app_.start();
}

void MainShell::import_history() {
    const I18n &i18n = window_.i18n();
    window_.show();
    const QString file = ui::presenter().choose_open_file(&window_, i18n.t("history_pick_title"),
                                                          QDir::homePath(), i18n.t("history_filter"));
    if (file.isEmpty()) {
        return;
    }
    app_settings::AppSettings &settings = app_.settings();
    HistoryImportJob job;
    job.file = file;
    job.db_path = window_.storage().db_path();
    job.rules = window_.storage().dedupe_rules();
    job.device_id = app_.device_id();
    std::tie(job.import.min_chars, job.import.max_chars) = settings.values().capture_range();
    job.import.block_sensitive = app_settings::block_sensitive();
    HistoryImportDialog dialog(&window_, i18n, job);
    QObject::connect(&dialog, &HistoryImportDialog::import_finished, &window_, [this](qint64 added) {
        if (added > 0) {
            window_.refresh_sources();
            window_.load_data();
        }
    });
    dialog.start();
    dialog.exec();
}

void MainShell::install_shortcuts() {
    const MainWindow::Widgets &w = window_.widgets();
    const auto on = [](QWidget *owner, const QKeySequence &keys, Qt::ShortcutContext context, auto fn) {
        auto *shortcut = new QShortcut(keys, owner);
        shortcut->setContext(context);
        QObject::connect(shortcut, &QShortcut::activated, owner, fn);
    };
    // Anywhere in the window.
    on(&window_, QKeySequence::Find, Qt::WindowShortcut, [this] { tray_.focus_search(); });
    on(&window_, QKeySequence(Qt::Key_Escape), Qt::WindowShortcut, [this] {
        QLineEdit *search = window_.widgets().search_input;
        if (!search->text().isEmpty()) {
            search->clear();
        }
    });
    // In the list: the record actions on the checked rows, else the highlighted ones.
    QWidget *list = w.prompt_list;
    on(list, QKeySequence::Delete, Qt::WidgetWithChildrenShortcut, [this] { actions_.delete_selected(); });
    on(list, QKeySequence::Copy, Qt::WidgetWithChildrenShortcut, [this] { actions_.copy_selected(); });
    on(list, QKeySequence::SelectAll, Qt::WidgetWithChildrenShortcut,
       [this] { actions_.set_all_checked(true); });
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        on(list, QKeySequence(key), Qt::WidgetWithChildrenShortcut, [this] { actions_.view_selected(); });
    }
}

void MainShell::show_analysis(const std::vector<PromptRecord> &records) {
    std::optional<PromptRecord> current;
    if (!records.empty()) {
        current = records.front();
    }
    LLMDialog dialog(&window_, window_.i18n(), current, true, records, &window_.storage(),
                     app::analysis_services());
    dialog.exec();
}

void MainShell::show_stats() {
    if (!stats_) {
        stats_ = new StatsView(window_.i18n(), window_.storage(), &window_);
        stats_->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(stats_, &StatsView::day_chosen, &window_, [this](const QString &day) {
            tray_.show_from_tray();
            window_.set_date_filter(day);
        });
        // Its texts are those of one language and its figures those of one library.
        QObject::connect(&window_, &MainWindow::language_applied, stats_, &QWidget::close);
        QObject::connect(&window_, &MainWindow::library_replaced, stats_, &QWidget::close);
    }
    const prompt_list::Filters &f = window_.filters();
    stats_->load_figures({f.source, f.date, f.date, f.search});
    stats_->show();
    stats_->raise();
    stats_->activateWindow();
}

void MainShell::show_tray_message(const char *title_key, const char *text_key, int ms) {
    tray_.show_message(window_.i18n().tr(title_key), window_.i18n().tr(text_key), ms);
}
