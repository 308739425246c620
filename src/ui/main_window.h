#pragma once

#include "app/application.h"
#include "ui/prompt_list.h"

#include <QMainWindow>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>

class CheckTracker;
class PromptDelegate;
class PromptListView;
class SourceManager;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The program's one window. It displays what app::Application owns: the library grouped by day, each
// saved capture shown without rebuilding the list, and a live line of what is being typed where. It
// turns the user's actions (filters, language, settings, sync) into calls on the application.
//
// The code is split by concern: construction, layout and texts here and in main_window.cpp; the list,
// its filters and the display of a saved capture in main_window_list.cpp; the settings dialog in
// main_window_settings.cpp; sync in main_window_sync.cpp.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int STATUS_INTERVAL_MS = 5000;
    static constexpr int LIVE_INTERVAL_MS = 1000;
    static constexpr int LIVE_TEXT_CHARS = 30;
    // Data of the source entries that stand for applications without records: no source name is NUL.
    static inline const QString NO_DATA_MARKER = QString(QChar(u'\0'));

    explicit MainWindow(app::Application &app, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The widgets, for the helpers that act on them and for tests.
    struct Widgets {
        QLabel *title_label = nullptr;
        QLineEdit *search_input = nullptr;
        QLabel *src_label = nullptr;
        QComboBox *source_combo = nullptr;
        QLabel *date_label = nullptr;
        QPushButton *date_btn = nullptr;
        QLabel *lang_label = nullptr;
        QPushButton *lang_btn = nullptr;
        QPushButton *import_btn = nullptr;
        QPushButton *help_btn = nullptr;
        QPushButton *share_btn = nullptr;
        QPushButton *stats_btn = nullptr;
        QPushButton *settings_btn = nullptr;
        PromptListView *prompt_list = nullptr;
        QPushButton *export_all_btn = nullptr;
        QPushButton *export_sel_btn = nullptr;
        QPushButton *ai_btn = nullptr;
        QPushButton *sel_all_btn = nullptr;
        QPushButton *sel_none_btn = nullptr;
        QPushButton *del_btn = nullptr;
        QPushButton *sync_btn = nullptr;
        QLabel *status_label = nullptr;
        QLabel *live_label = nullptr;
        QLabel *sel_label = nullptr;
        QLabel *count_label = nullptr;
    };
    const Widgets &widgets() const { return w_; }

    // What the window shows, all owned by the application.
    app::Application &application() { return app_; }
    I18n &i18n() { return app_.i18n(); }
    const I18n &i18n() const { return app_.i18n(); }
    app_settings::AppSettings &settings() { return app_.settings(); }
    PromptStorage &storage() { return app_.storage(); }
    SourceManager &source_manager() { return app_.source_manager(); }
    CaptureWorker &capture_worker() { return app_.capture_worker(); }
    PromptDelegate &delegate() { return *delegate_; }

    const prompt_list::Filters &filters() const { return filters_; }
    int capture_count() const { return app_.capture_count(); }
    int checked_count() const;
    CheckTracker &checks() { return *checks_; }
    qint64 loaded_max_id() const { return loaded_max_id_; }

    // The day picker behind the date button: given the per-day counts and the current day, the chosen
    // day (empty for any day) or no value when cancelled. Until one is installed the button is off.
    using DatePicker = std::function<std::optional<QString>(
        QWidget *parent, const I18n &i18n, const QMap<QString, qint64> &counts, const QString &current)>;
    void set_date_picker(DatePicker picker);

    // Every text of the window in the current language; then the tray menu (language_applied), the
    // source filter and the list.
    void apply_language();
    // True from the start of a library with more records than a screen shows until the list, the
    // source filter and the status line have been filled in full (right after the list is first
    // painted); until then the list holds the newest FIRST_SCREEN_ROWS records.
    bool showing_first_screen() const { return start_pending_; }
    static constexpr int FIRST_SCREEN_ROWS = 100;
    void refresh_sources();
    // Rebuilds the list from the library under the current filters.
    void load_data();
    void set_status(const QString &text);
    QString status_text() const;

    // The filters: each sets its part and reloads.
    void on_search(const QString &text);
    void on_source_changed();
    void pick_date();
    void set_date_filter(const QString &day);
    void toggle_language();

    // Check bookkeeping (the list's model counts, CheckTracker keeps the selection label).
    void set_all_checked(bool checked);
    void refresh_sel_label();

    // A capture the application saved as record `id`: shown in place, with the sources and the status.
    void show_capture(qint64 id);
    void capture_incremental(qint64 id);
    bool insert_prompt_item(const PromptRecord &record);
    // The first record row holding the id, or -1.
    int find_row(qint64 id) const;
    bool matches_filters(const PromptRecord &record) const;

    void refresh_live();
    void refresh_status();

    // One sync pass now (the sync button); its outcome reaches the status line and the list.
    void sync_now();
    void show_sync_started();

    // Settings: the dialog, modal; an accepted result is applied at once.
    void show_settings();
    // Applies a settings result (the dialog's current_settings and wants_clear_all) through the
    // application, then asks for the clearing or reloads the list.
    void apply_settings(const app_settings::Settings &shown, const app_settings::Settings &result,
                        bool wants_clear_all);
    // Opens the help over the settings dialog (installed by the shell that owns the help).
    void set_help_opener(std::function<void(QWidget *)> opener) { help_opener_ = std::move(opener); }

Q_SIGNALS:
    // The window's texts were switched to the current language (the tray rebuilds its menu).
    void language_applied();
    // The library object was replaced (moved to another data directory): holders of storage() refetch it.
    void library_replaced();
    // The settings' danger zone confirmed clearing the library.
    void clear_all_requested();

private:
    void build_widgets();
    // The texts of apply_language, without the source filter and the list.
    void apply_texts();
    // The first load: the newest screenful alone when the library holds more, the rest (finish_start)
    // once the list has been painted.
    void start_list();
    void finish_start();
    // Shows the records of a load made at `stamp` under the current filters.
    void show_loaded(std::vector<PromptRecord> records, const sqlite::ChangeStamp &stamp);
    void build_top_row(QHBoxLayout *row);
    void build_bottom_row(QHBoxLayout *row);
    void mark_coming(QPushButton *button);
    QString date_button_text() const;
    // `wanted`, made smaller where the screen's free area is smaller (a small laptop at 125 %).
    QSize fitted_size(QSize wanted) const;
    // The records of the current filters taken from the rows the list holds, when those are every
    // record of a search the current one narrows and the library has not changed since; no value
    // otherwise (the library is asked).
    std::optional<std::vector<PromptRecord>> narrowed_rows(const sqlite::ChangeStamp &stamp);
    // The status line after a full load of `loaded` rows; when the list is capped it says by how much.
    QString load_status(qint64 loaded);
    // The application's signals, shown.
    void connect_application();
    void show_sync_result(const SyncResult &result);
    void show_library_moved(const QString &path, qint64 count, qint64 before);

    app::Application &app_;
    prompt_list::Filters filters_;
    CheckTracker *checks_ = nullptr;
    qint64 loaded_max_id_ = 0;
    bool start_pending_ = false;
    // What the list's rows were loaded for: the library, its state, the filters, and whether the rows
    // are all the records (the load stopped short of its limit).
    struct LoadedFor {
        const PromptStorage *library = nullptr;
        sqlite::ChangeStamp stamp;
        prompt_list::Filters filters;
        bool complete = false;
    } loaded_for_;

    Widgets w_;
    PromptDelegate *delegate_ = nullptr;
    DatePicker date_picker_;
    std::function<void(QWidget *)> help_opener_;
    QTimer *refresh_timer_ = nullptr;
    QTimer *live_timer_ = nullptr;
};
