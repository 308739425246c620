#include "app/application.h"

#include "app/platform_services.h"
#include "app/sync_identity.h"
#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/capture/source_manager.h"
#include "core/common/single_instance.h"
#include "core/common/version.h"
#include "core/settings/autostart_setting.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace app {

namespace {

// The capture facade's hooks: the guard against secrets follows the settings file at every text.
ActiveCapture::Options capture_options() {
    ActiveCapture::Options options;
    options.block_sensitive = [] { return app_settings::block_sensitive(); };
    return options;
}

}  // namespace

Application::Application(Options options, QObject *parent) : QObject(parent), options_(options) {
    desktop_ = options_.desktop;
    if (!desktop_) {
        own_desktop_ = make_desktop();
        desktop_ = own_desktop_.get();
    }
    // 1. i18n_ is made with the start-up language as a member.
    settings_ = std::make_unique<app_settings::AppSettings>();
    device_id_ = app_settings::device_id();
    damaged_settings_copy_ = app_settings::take_damaged_copy();

    // 2.
    const app_settings::Map moved = app_settings::migrate_legacy_data_dir();
    if (moved.value("moved", false)) {
        migration_notice_ =
            i18n_.tr("data_migrated", {{"path", QString::fromStdString(moved.value("to", std::string()))},
                                       {"n", moved.value("count", qint64{0})}});
    }

    // 3.
    open_library(settings_->db_path());

    // 4.
    source_manager_ = std::make_unique<SourceManager>();
    active_capture_ = std::make_unique<ActiveCapture>(*desktop_, source_manager_.get(), capture_options());
    active_capture_->set_capture_all(settings_->values().capture_all_apps,
                                     settings_->values().capture_include_excluded);
    // 5.
    autostart::sync_with_setting(settings_->values().autostart);
    // 6.
    remake_syncer();

    // 7.
    const auto [min_chars, max_chars] = settings_->values().capture_range();
    capture_worker_ = std::make_unique<CaptureWorker>(active_capture_.get(), min_chars, max_chars);
    connect(capture_worker_.get(), &CaptureWorker::captured, this, &Application::take_capture);
    connect(capture_worker_.get(), &CaptureWorker::capture_failed, this, &Application::report_capture_error);

    sync_runner_ = new SyncRunner(this);
    connect(sync_runner_, &SyncRunner::finished, this, &Application::finish_sync);
    connect(sync_runner_, &SyncRunner::failed, this, &Application::sync_failed);

    sync_timer_ = new QTimer(this);
    connect(sync_timer_, &QTimer::timeout, this, &Application::auto_sync);
}

Application::~Application() {
    // A pass under way uses the settings file and the library: it ends first.
    disconnect(sync_runner_, nullptr, this, nullptr);
    sync_runner_->wait();
    // The polling thread and the key source end before the objects they use go away.
    if (capture_worker_) {
        capture_worker_->stop();
    }
    if (active_capture_) {
        active_capture_->stop_keyboard_capture();
    }
}

void Application::start() {
    if (options_.start_capture) {
        capture_worker_->start();
        active_capture_->start_keyboard_capture();
    }
    if (settings_->values().sync_enabled && syncer_->active()) {
        QTimer::singleShot(START_SYNC_DELAY_MS, this, &Application::sync_now);
    }
    sync_timer_->start(settings_->values().sync_interval_min * 60000);
}

void Application::save_input_in_progress() {
    active_capture_->keyboard().flush_now();
    capture_worker_->drain();
}

void Application::stop_capture_and_save() {
    capture_worker_->stop();
    active_capture_->stop_keyboard_capture();  // flushes the input in progress into the queue
    capture_worker_->drain();
}

void Application::shut_down(const std::function<void()> &before_library_closes) {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    // Each step runs on its own: a failing one never blocks the next or the exit.
    const auto step = [this](const char *name, const std::function<void()> &run) {
        try {
            if (run) {
                run();
            }
        } catch (...) {
        }
        Q_EMIT shut_down_step(QLatin1String(name));
    };
    // The instance lock and the wake channel first, so a new start need not wait for the rest.
    step("instance", [] { single_instance::release(); });
    step("polling", [this] { capture_worker_->stop(); });
    step("keyboard", [this] { stop_capture_and_save(); });
    step("windows", before_library_closes);
    step("library", [this] { storage_->close(); });
}

void Application::take_wake_request(const QByteArray &request) {
    if (request.trimmed() == QByteArray(single_instance::QUIT_REQUEST)) {
        Q_EMIT quit_requested();
    } else {
        Q_EMIT show_requested();
    }
}

void Application::open_library(const QString &path) {
    std::unique_ptr<PromptStorage> library;
    try {
        library = std::make_unique<PromptStorage>(path, options_.clock ? *options_.clock : system_clock());
    } catch (const StorageError &error) {
        throw LibraryUnavailable(path, error);
    }
    library->set_device_id(device_id_);
    storage_ = std::move(library);
    apply_dedupe_rules();
}

void Application::apply_dedupe_rules() {
    storage_->set_dedupe_rules(settings_->values().dedupe_rules(), device_id_);
}

// ---- capture intake ---------------------------------------------------------------------------

void Application::take_capture(const QString &text, const QString &source_name) {
    qint64 id = 0;
    try {
        id = storage_->save_prompt(text, source_name);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Saving a capture failed: %s\n", e.what());
        Q_EMIT capture_save_failed(QString::fromUtf8(e.what()));
        return;
    }
    if (id == 0) {
        Q_EMIT capture_deduplicated();
        return;
    }
    ++capture_count_;
    Q_EMIT capture_saved(id);
}

void Application::report_capture_error(const QString &text) {
    std::fprintf(stdout, "[Capture Error] %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// ---- sync -------------------------------------------------------------------------------------

void Application::remake_syncer() {
    syncer_ = std::make_unique<CloudFolderSync>(*storage_, device_id_, settings_->values().sync_dir.trimmed(),
                                                true, QString::fromUtf8(version::VERSION));
    syncer_->set_identity(settings_sync_identity());
}

void Application::auto_sync() {
    if (settings_->values().sync_enabled && settings_->values().sync_auto && syncer_->active() &&
        !sync_running()) {
        sync_now();
    }
}

void Application::sync_now() {
    if (!app_settings::device_id_saved()) {
        Q_EMIT sync_failed(i18n_.tr("sync_no_device_id",
                                    {{"path", QDir::toNativeSeparators(app_settings::settings_path())}}));
        return;
    }
    SyncRunner::Job job;
    job.library_path = storage_->db_path();
    job.device_id = device_id_;
    job.sync_dir = settings_->values().sync_dir.trimmed();
    job.app_version = QString::fromUtf8(version::VERSION);
    job.clock = options_.clock;
    if (sync_runner_->start(job)) {
        Q_EMIT sync_started();
    }
}

bool Application::sync_running() const {
    return sync_runner_->running();
}

void Application::wait_for_sync() {
    sync_runner_->wait();
}

void Application::finish_sync(const SyncResult &result) {
    if (!result.new_device_id.isEmpty()) {
        // Another computer used this device's id; records saved from now on carry the new one.
        device_id_ = result.new_device_id;
        storage_->set_device_id(device_id_);
        remake_syncer();
    }
    settings_->set(&app_settings::Settings::sync_last_time, result.msg);
    Q_EMIT synced(result);
}

}  // namespace app
