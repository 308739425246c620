#pragma once

#include "app/sync_runner.h"
#include "core/library/database.h"
#include "core/settings/app_settings.h"
#include "core/settings/i18n.h"
#include "core/sync/sync.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ActiveCapture;
class CaptureWorker;
class SourceManager;
class QTimer;

namespace platform {
class Desktop;
}

namespace app {

// The program without its widgets: the owner of every long-lived object. The constructor builds them in
// this order, and start() sets them going:
//   1. the translations (start-up language) and the settings file, with this device's id;
//   2. a library left by an earlier version moved into the default data directory (once);
//   3. the library on the settings' data directory, with the de-duplication rules;
//   4. the capture sources and the capture facade on the desktop, with the capture scope;
//   5. start at login made to match its setting;
//   6. the sync engine on the sync folder setting;
//   7. the polling thread, with the capture length bounds (not yet running);
//   start(): the polling thread and the keyboard capture, the first sync a few seconds later, the sync timer.
// A finished capture is saved here and then announced (capture_saved), so a window only shows it.
class Application : public QObject {
    Q_OBJECT
public:
    static constexpr int START_SYNC_DELAY_MS = 3000;
    static constexpr int DEFAULT_SYNC_INTERVAL_MIN = app_settings::DEFAULT_SYNC_INTERVAL_MIN;
    static constexpr int SETTINGS_SYNC_DELAY_MS = 300;

    struct Options {
        // The desktop capture watches; none: the platform's own (app::make_desktop()).
        platform::Desktop *desktop = nullptr;
        // The library's clock (it must outlive the application); none: the system clock.
        const Clock *clock = nullptr;
        // False keeps the polling thread and the keyboard capture stopped (tests drive the intake).
        bool start_capture = true;
    };

    // Throws LibraryUnavailable when the library cannot be opened.
    explicit Application(Options options, QObject *parent = nullptr);
    Application() : Application(Options{}) {}
    ~Application() override;

    void start();

    // The way out, in bounded time, whatever ends the program (the tray's exit, the session's end, a
    // termination signal, a quit request): the instance lock and wake channel let go, the polling thread
    // and the keyboard capture stopped, the input in progress flushed and every pending capture saved,
    // `before_library_closes` (the windows' own part), and the library closed; each step announced by
    // shut_down_step. No sync pass is started or waited for. Runs once; later calls do nothing.
    void shut_down(const std::function<void()> &before_library_closes = {});
    // A request that came through the wake channel: "quit" asks for quit_requested, anything else for
    // show_requested.
    void take_wake_request(const QByteArray &request);
    // The parts of it: capture stopped (waiting a bounded time for its threads) with what it held saved;
    // the library stays open.
    void stop_capture_and_save();
    // Saves the input in progress and every pending capture now, capture going on: the session may end
    // next, or the user may cancel that.
    void save_input_in_progress();
    bool shut_down_done() const { return shut_down_; }

    I18n &i18n() { return i18n_; }
    platform::Desktop &desktop() { return *desktop_; }
    app_settings::AppSettings &settings() { return *settings_; }
    PromptStorage &storage() { return *storage_; }
    SourceManager &source_manager() { return *source_manager_; }
    ActiveCapture &active_capture() { return *active_capture_; }
    CaptureWorker &capture_worker() { return *capture_worker_; }
    CloudFolderSync &syncer() { return *syncer_; }
    const QString &device_id() const { return device_id_; }
    QTimer *sync_timer() const { return sync_timer_; }
    // Where an unreadable settings file was kept at start-up (empty: none), for the user to be told once.
    const QString &damaged_settings_copy() const { return damaged_settings_copy_; }
    // The status line that tells of a library moved from an earlier version's folder; empty: none moved.
    const QString &migration_notice() const { return migration_notice_; }

    // Captures saved in this run (reset when the library is cleared).
    int capture_count() const { return capture_count_; }
    void set_capture_count(int n) { capture_count_ = n; }

    // Capture intake: saves the text, then tells what became of it.
    void take_capture(const QString &text, const QString &source_name);

    // The sync timer's check: one pass when sync is on, automatic and has a folder.
    void auto_sync();
    // One pass now, on a worker thread: sync_started at once, then synced or sync_failed. A request while
    // a pass is under way is dropped; that pass reports.
    void sync_now();
    bool sync_running() const;
    // Returns once no pass is under way (its outcome is announced first).
    void wait_for_sync();
    // A new sync engine on the current library, device id and sync folder setting.
    void remake_syncer();
    // The settings' de-duplication rules and this device's id, handed to the library.
    void apply_dedupe_rules();

    // Applies a settings result (`shown` is what the dialog was given, `result` what it returned): capture
    // bounds and scope, the keys that changed written to the settings file, de-duplication, sync engine,
    // start at login, the data directory, and a sync 300 ms later when sync is on with a folder.
    void apply_settings(const app_settings::Settings &shown, const app_settings::Settings &result);
    // Moves the library to the data directory `wanted` (empty: the default one). The library is copied
    // only into a folder without one; the old file is never deleted; on failure the old one is reopened.
    void migrate_data_dir(const QString &wanted);

Q_SIGNALS:
    // A step of shut_down is done: "instance", "polling", "keyboard", "windows", "library".
    void shut_down_step(const QString &name);
    // The wake channel asked to show the window / to end the program in order.
    void show_requested();
    void quit_requested();
    // A sync pass began on its worker; synced or sync_failed follows.
    void sync_started();
    // A capture was saved as record `id` (new, or an existing record that changed).
    void capture_saved(qint64 id);
    // A capture added nothing: the library already held it.
    void capture_deduplicated();
    void capture_save_failed(const QString &why);
    // A sync pass ran (result.ok tells whether it succeeded); the library may have changed.
    void synced(const SyncResult &result);
    // A sync pass could not run; `why` is for the user.
    void sync_failed(const QString &why);
    // The library object was replaced (moved to another data directory): holders of storage() refetch it.
    void library_replaced();
    // The library now lives at `path` with `count` live records; it had `before` at the old place.
    void library_moved(const QString &path, qint64 count, qint64 before);
    void library_move_failed(const QString &why);

private:
    // Opens the library file at `path` with this device's id and the de-duplication rules.
    void open_library(const QString &path);
    void report_capture_error(const QString &text);
    void finish_sync(const SyncResult &result);

    Options options_;
    std::unique_ptr<platform::Desktop> own_desktop_;
    platform::Desktop *desktop_ = nullptr;
    I18n i18n_;
    std::unique_ptr<app_settings::AppSettings> settings_;
    QString device_id_;
    QString damaged_settings_copy_;
    QString migration_notice_;
    std::unique_ptr<PromptStorage> storage_;
    std::unique_ptr<SourceManager> source_manager_;
    std::unique_ptr<ActiveCapture> active_capture_;
    std::unique_ptr<CloudFolderSync> syncer_;
    SyncRunner *sync_runner_ = nullptr;
    std::unique_ptr<CaptureWorker> capture_worker_;
    QTimer *sync_timer_ = nullptr;
    int capture_count_ = 0;
    bool shut_down_ = false;
};

}  // namespace app
