#pragma once

#include "core/library/database.h"
#include "core/settings/app_settings.h"
#include "core/settings/i18n.h"
#include "ui/prompt_list.h"

#include <QMainWindow>
#include <QMap>

#include <functional>
#include <memory>
#include <optional>

class ActiveCapture;
class CaptureWorker;
class CheckTracker;
class CloudFolderSync;
class PromptDelegate;
class PromptListView;
class SourceManager;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace platform {
class Desktop;
}

// The program's one window and the owner of every long-lived object: translations, settings, the
// library, the capture sources, the capture facade with its polling thread and the sync engine. It
// shows the library grouped by day, takes each finished capture and shows it without rebuilding the
// list, and keeps a live line of what is being typed where.
//
// The code is split by concern: construction, layout and texts here and in main_window.cpp; the list,
// its filters and the capture intake in main_window_list.cpp; sync in main_window_sync.cpp.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int STATUS_INTERVAL_MS = 5000;
    static constexpr int LIVE_INTERVAL_MS = 1000;
    static constexpr int START_SYNC_DELAY_MS = 3000;
    static constexpr int DEFAULT_SYNC_INTERVAL_MIN = 10;
    static constexpr int SETTINGS_SYNC_DELAY_MS = 300;
    static constexpr int LIVE_TEXT_CHARS = 30;
    // Data of the source entries that stand for applications without records: no source name is NUL.
    static inline const QString NO_DATA_MARKER = QString(QChar(u'\0'));

    struct Options {
        // The desktop capture watches; none: the platform's own (app::make_desktop()).
        platform::Desktop *desktop = nullptr;
        // The library's clock; empty: the system clock.
        LibraryClock clock;
        // False keeps the polling thread and the keyboard capture stopped (tests drive the intake).
        bool start_capture = true;
    };

    // Opens the library on the settings' data directory; throws StorageError when it cannot.
    explicit MainWindow(Options options, QWidget *parent = nullptr);
    MainWindow() : MainWindow(Options{}) {}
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
        QPushButton *help_btn = nullptr;
        QPushButton *share_btn = nullptr;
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

    I18n &i18n() { return i18n_; }
    app_settings::AppSettings &settings() { return *settings_; }
    PromptStorage &storage() { return *storage_; }
    SourceManager &source_manager() { return *source_manager_; }
    ActiveCapture &active_capture() { return *active_capture_; }
    CaptureWorker &capture_worker() { return *capture_worker_; }
    CloudFolderSync &syncer() { return *syncer_; }
    PromptDelegate &delegate() { return *delegate_; }
    const QString &device_id() const { return device_id_; }

    const prompt_list::Filters &filters() const { return filters_; }
    int capture_count() const { return capture_count_; }
    void set_capture_count(int n) { capture_count_ = n; }
    int checked_count() const;
    CheckTracker &checks() { return *checks_; }
    qint64 loaded_max_id() const { return loaded_max_id_; }
    QTimer *sync_timer() const { return sync_timer_; }

    // The day picker behind the date button: given the per-day counts and the current day, the chosen
    // day (empty for any day) or no value when cancelled. Until one is installed the button is off.
    using DatePicker = std::function<std::optional<QString>(
        QWidget *parent, const I18n &i18n, const QMap<QString, qint64> &counts, const QString &current)>;
    void set_date_picker(DatePicker picker);

    // Every text of the window in the current language; then the tray menu (language_applied), the
    // source filter and the list.
    void apply_language();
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

    // Capture intake (the polling thread's signals arrive here).
    void take_capture(const QString &text, const QString &source_name);
    void show_capture_error(const QString &text);
    void capture_incremental(qint64 id);
    bool insert_prompt_item(const PromptRecord &record);
    // The first record row holding the id, or -1.
    int find_row(qint64 id) const;
    bool matches_filters(const PromptRecord &record) const;

    void refresh_live();
    void refresh_status();

    // Sync: the timer's check, and one pass now.
    void auto_sync();
    void sync_now();
    // A new sync engine on the current library, device id and sync folder setting.
    void remake_syncer();
    // The settings' de-duplication rules and this device's id, handed to the library.
    void apply_dedupe_rules();

    // Settings: the dialog, modal; an accepted result is applied at once.
    void show_settings();
    // Applies a settings result (the dialog's current_settings and wants_clear_all): capture bounds and
    // scope, the settings file, de-duplication, sync engine, start at login, the data directory, then a
    // clear or a reload, and a sync 300 ms later when sync is on with a folder.
    void apply_settings(const app_settings::Map &result, bool wants_clear_all);
    // Moves the library to the data directory `wanted` (empty: the default one). The library is copied
    // only into a folder without one; the old file is never deleted; on failure the old one is reopened.
    void migrate_data_dir(const QString &wanted);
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
    void build_top_row(QHBoxLayout *row);
    void build_bottom_row(QHBoxLayout *row);
    void mark_coming(QPushButton *button);
    QString date_button_text() const;
    // `wanted`, made smaller where the screen's free area is smaller (a small laptop at 125 %).
    QSize fitted_size(QSize wanted) const;
    // The status line after a full load of `loaded` rows; when the list is capped it says by how much.
    QString load_status(qint64 loaded);
    // Opens the library file at `path` with this device's id and the de-duplication rules.
    void open_library(const QString &path);

    std::unique_ptr<platform::Desktop> own_desktop_;
    platform::Desktop *desktop_ = nullptr;
    I18n i18n_;
    std::unique_ptr<app_settings::AppSettings> settings_;
    QString device_id_;
    QString migration_notice_;
    LibraryClock clock_;
    std::unique_ptr<PromptStorage> storage_;
    std::unique_ptr<SourceManager> source_manager_;
    std::unique_ptr<ActiveCapture> active_capture_;
    std::unique_ptr<CloudFolderSync> syncer_;
    int min_chars_ = 0;
    int max_chars_ = 0;
    std::unique_ptr<CaptureWorker> capture_worker_;

    prompt_list::Filters filters_;
    int capture_count_ = 0;
    CheckTracker *checks_ = nullptr;
    qint64 loaded_max_id_ = 0;
    sqlite::ChangeStamp loaded_stamp_;  // the library's state at the last full load

    Widgets w_;
    PromptDelegate *delegate_ = nullptr;
    DatePicker date_picker_;
    std::function<void(QWidget *)> help_opener_;
    QTimer *refresh_timer_ = nullptr;
    QTimer *live_timer_ = nullptr;
    QTimer *sync_timer_ = nullptr;
};
