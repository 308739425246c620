// The application without a window: what it builds from the settings file, the capture intake (save,
// then announce), a settings result applied to the file, the polling thread and the library, the sync
// timer, and a move of the library.

#include "app/application.h"
#include "app_fixture.h"
#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/settings/app_settings.h"
#include "core/settings/lang.h"
#include "core/sync/sync.h"
#include "fake_desktop.h"
#include "manual_clock.h"
#include "platform/null/null_desktop.h"
#include "platform/utf8.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QString long_text(const QString &tag) {
    return tag +
           QStringLiteral(": a prompt long enough to be kept, asking for a careful review of the notes.");
}

QString stored(const char *key) {
    return QString::fromStdString(app_settings::load().value(key, app_settings::Map()).dump());
}

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT

    platform::NullDesktop desktop_;
    ManualClock clock_{QDateTime(QDate(2025, 3, 1), QTime(10, 0))};
    std::unique_ptr<app::Application> app_;

    app::Application &make_app() {
        app_.reset();
        app_ = make_test_app(desktop_, &clock_);
        return *app_;
    }

private Q_SLOTS:
    void init() {
        app_.reset();
        QVERIFY2(clear_appdata_sandbox(), "run through ctest, which gives APPDATA a sandbox folder");
        lang::reset();
        make_app();
    }
    void cleanup() { app_.reset(); }

    // Whatever ends the program (the tray's exit, the session's end, a termination signal), the text
    // being typed and the captures still waiting for the polling thread reach the library.
    void theWayOutSavesTheInputInProgress_data() {
        QTest::addColumn<bool>("shut_down");  // false: the session is about to end, capture goes on
        QTest::newRow("shut down") << true;
        QTest::newRow("session end asked") << false;
    }
    void theWayOutSavesTheInputInProgress() {
        QFETCH(bool, shut_down);
        app_.reset();
        fake::FakeDesktop desktop;
        desktop.set_foreground("claude.exe", "Claude", 4242);
        app_ = make_test_app(desktop, &clock_);
        app::Application &app = *app_;
        const QString waiting = long_text(QStringLiteral("waiting"));
        app.active_capture().enqueue(waiting.toStdString(), "Cursor");  // finished, not yet picked up
        const QString typing = long_text(QStringLiteral("typing"));
        for (const char32_t c : utf8::decode(typing.toStdString())) {
            app.active_capture().keyboard().feed_key(platform::vk::PACKET, c);
        }
        const QString path = app.storage().db_path();
        if (shut_down) {
            app.shut_down();
            QVERIFY(!app.storage().is_open());
            app.shut_down();  // once only
        } else {
            app.save_input_in_progress();
            QVERIFY(app.storage().is_open());
            QCOMPARE(app.active_capture().live_buffer(), QString());
        }
        PromptStorage library(path, clock_);
        QStringList saved;
        for (const PromptRecord &record : library.all_prompts()) {
            saved << record.source_app + QStringLiteral("|") + record.content;
        }
        saved.sort();
        QCOMPARE(saved,
                 (QStringList{QStringLiteral("Claude|") + typing, QStringLiteral("Cursor|") + waiting}));
        QCOMPARE(app.capture_count(), 2);
    }

    void buildsFromTheSettingsFile() {
        app_.reset();
        QVERIFY(app_settings::save({{"capture_min_chars", 12}, {"capture_max_chars", 700}}));
        app::Application &app = make_app();
        QCOMPARE(app.capture_worker().min_chars(), 12);
        QCOMPARE(app.capture_worker().max_chars(), 700);
        QCOMPARE(app.storage().db_path(), app.settings().db_path());
        QCOMPARE(app.device_id(), app_settings::device_id());
        QVERIFY(!app.capture_worker().isRunning());
    }

    void intakeSavesThenAnnounces() {
        QSignalSpy saved(app_.get(), &app::Application::capture_saved);
        QSignalSpy deduplicated(app_.get(), &app::Application::capture_deduplicated);
        // The record is in the library by the time it is announced.
        QString seen;
        connect(app_.get(), &app::Application::capture_saved, this,
                [this, &seen](qint64 id) { seen = app_->storage().prompt_by_id(id)->content; });

        app_->take_capture(long_text(QStringLiteral("first")), QStringLiteral("ChatApp"));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(seen, long_text(QStringLiteral("first")));
        QCOMPARE(app_->capture_count(), 1);

        clock_.set(clock_.time.addSecs(30));
        app_->take_capture(long_text(QStringLiteral("first")), QStringLiteral("ChatApp"));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(deduplicated.count(), 1);
        QCOMPARE(app_->capture_count(), 1);
    }

    void failedSaveIsReportedNotCounted() {
        QSignalSpy saved(app_.get(), &app::Application::capture_saved);
        QSignalSpy failed(app_.get(), &app::Application::capture_save_failed);
        app_->storage().close();
        app_->take_capture(long_text(QStringLiteral("lost")), QStringLiteral("ChatApp"));
        QCOMPARE(saved.count(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QCOMPARE(app_->capture_count(), 0);
    }

    void settingsResultReachesFileWorkerAndLibrary() {
        const app_settings::Settings shown = app_->settings().values();
        app_settings::Settings result = shown;
        result.capture_min_chars = 9;
        result.capture_max_chars = 900;
        result.dedupe_enabled = false;
        result.autostart = false;
        app_->apply_settings(shown, result);
        QCOMPARE(app_->capture_worker().min_chars(), 9);
        QCOMPARE(app_->capture_worker().max_chars(), 900);
        QCOMPARE(stored("capture_min_chars"), QStringLiteral("9"));
        QCOMPARE(stored("capture_max_chars"), QStringLiteral("900"));
        QCOMPARE(stored("dedupe_enabled"), QStringLiteral("false"));
        // De-duplication is off: the same text saved again is a record of its own.
        QSignalSpy saved(app_.get(), &app::Application::capture_saved);
        app_->take_capture(long_text(QStringLiteral("twice")), QStringLiteral("ChatApp"));
        app_->take_capture(long_text(QStringLiteral("twice")), QStringLiteral("ChatApp"));
        QCOMPARE(saved.count(), 2);
    }

    void syncTimerFollowsTheSetting_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("minutes");
        QTest::newRow("missing") << QString() << app::Application::DEFAULT_SYNC_INTERVAL_MIN;
        QTest::newRow("zero") << QStringLiteral("0") << app::Application::DEFAULT_SYNC_INTERVAL_MIN;
        QTest::newRow("text") << QStringLiteral("\" 3 \"") << 3;
        QTest::newRow("number") << QStringLiteral("25") << 25;
        QTest::newRow("negative") << QStringLiteral("-5") << 1;
        QTest::newRow("garbage") << QStringLiteral("\"soon\"") << app::Application::DEFAULT_SYNC_INTERVAL_MIN;
    }
    void syncTimerFollowsTheSetting() {
        QFETCH(QString, stored);
        QFETCH(int, minutes);
        app_.reset();
        if (!stored.isEmpty()) {
            QVERIFY(
                app_settings::set_value("sync_interval_min", app_settings::Map::parse(stored.toStdString())));
        }
        make_app();
        QVERIFY(!app_->sync_timer()->isActive());
        app_->start();
        QVERIFY(app_->sync_timer()->isActive());
        QCOMPARE(app_->sync_timer()->interval(), minutes * 60000);
    }

    void syncPassIsAnnounced() {
        QTemporaryDir cloud;
        app_->take_capture(long_text(QStringLiteral("shared")), QStringLiteral("ChatApp"));
        app_settings::Settings result = app_->settings().values();
        result.sync_enabled = true;
        result.sync_dir = cloud.path();
        app_->apply_settings(app_->settings().values(), result);
        int pushed = -1;
        connect(app_.get(), &app::Application::synced, this,
                [&pushed](const SyncResult &result) { pushed = result.ok ? result.pushed : -2; });
        QSignalSpy started(app_.get(), &app::Application::sync_started);
        QSignalSpy synced(app_.get(), &app::Application::synced);
        app_->auto_sync();
        // The pass runs on its own thread: the call returns at once and the outcome arrives later.
        QCOMPARE(started.count(), 1);
        QVERIFY(app_->sync_running());
        QCOMPARE(synced.count(), 0);
        app_->sync_now();  // asked again meanwhile: the pass under way answers for both
        QVERIFY(synced.wait(30000));
        QCOMPARE(pushed, 1);
        QCOMPARE(started.count(), 1);
        QVERIFY(!app_->sync_running());
        QVERIFY(!QDir(cloud.path()).isEmpty());
        QCOMPARE(stored("sync_last_time"), QStringLiteral("\"新增 0，更新 0，上传 1 条\""));
    }

    void moveReplacesTheLibraryAndKeepsItsRecords() {
        app_->take_capture(long_text(QStringLiteral("moved")), QStringLiteral("ChatApp"));
        QTemporaryDir target;
        QSignalSpy replaced(app_.get(), &app::Application::library_replaced);
        QSignalSpy moved(app_.get(), &app::Application::library_moved);
        app_->migrate_data_dir(target.path());
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(app_->storage().db_path(), QDir(target.path()).filePath(QStringLiteral("prompts.db")));
        QCOMPARE(app_->storage().total_count(), qint64(1));
        QCOMPARE(moved.first().at(1).toLongLong(), qint64(1));
        QCOMPARE(stored("data_dir"),
                 QString::fromStdString(app_settings::Map(target.path().toStdString()).dump()));
        // Records saved from now on go to the moved library.
        app_->take_capture(long_text(QStringLiteral("after")), QStringLiteral("ChatApp"));
        QCOMPARE(app_->storage().total_count(), qint64(2));
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "test_application.moc"
