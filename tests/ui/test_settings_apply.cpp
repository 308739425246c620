// Applying the settings dialog's result to the running window, and moving the library to another data
// directory: what reaches the settings file, the polling thread and the library, the sync that follows
// the dialog, the clear that replaces the reload, and every way a move can end.

#include "app_fixture.h"
#include "core/capture/capture_worker.h"
#include "core/settings/app_settings.h"
#include "core/settings/lang.h"
#include "platform/null/null_desktop.h"
#include "scripted_presenter.h"
#include "ui/main_window.h"
#include "ui/presenter.h"
#include "ui/prompt_list_view.h"
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Empty bytes for a missing or unreadable file, so comparisons need no extra branch.
QByteArray file_bytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Texts differ only in the number; make_library uses 1000 and up, and init uses 0 to 2.
QString text_prompt(int i) {
    return QStringLiteral("Prompt number %1 asks for a careful review of the attached design notes.").arg(i);
}

// A dialog's result: what it was shown with a few changes.
app_settings::Settings dialog_result(const app_settings::Settings &shown) {
    app_settings::Settings result = shown;
    // 5 and 20000 lie within the clamped range, 5 to 50000 in the out-of-range row below, so the
    // result is stored as given.
    result.capture_min_chars = 5;
    result.capture_max_chars = 20000;
    result.autostart = false;
    result.dedupe_similar = true;
    return result;
}

// A library of `n` records at `dir`/prompts.db, made and closed.
void make_library(const QString &dir, int n) {
    QDir().mkpath(dir);
    // The library closes when this object leaves scope at the end of the function, before any app
    // opens the file.
    PromptStorage library(QDir(dir).filePath(QStringLiteral("prompts.db")));
    for (int i = 0; i < n; ++i) {
        library.save_prompt(text_prompt(1000 + i), QStringLiteral("Other"));
    }
}

}  // namespace

// Each test gets a fresh app and window over an emptied settings sandbox and a library of three
// prompts, with every dialog captured by presenter_.
class TestSettingsApply : public QObject {
    Q_OBJECT

    platform::NullDesktop desktop_;
    std::unique_ptr<app::Application> app_;
    // Refers to app_, so it is always reset before app_.
    std::unique_ptr<MainWindow> window_;
    ui::ScriptedPresenter presenter_;
    // Rebuilt in every init so it installs the freshly assigned presenter_.
    std::unique_ptr<ui::PresenterScope> scope_;
    // Folders used as move targets and sync folders, kept apart from the app's own data folder.
    QTemporaryDir places_;

    QString place(const QString &name) const { return places_.filePath(name); }
    // Reads the settings file afresh, so it shows what was written rather than what the window
    // holds. Strings come back bare; numbers and booleans come back as JSON text such as 12, false
    // or 0.85.
    QString stored(const char *key) const {
        const app_settings::Map value = app_settings::load().value(key, app_settings::Map());
        return value.is_string() ? QString::fromStdString(value.get<std::string>())
                                 : QString::fromStdString(value.dump());
    }
    // Texts of every dialog request in order, so a test can compare the whole sequence at once.
    QStringList messages() const {
        QStringList out;
        for (const auto &request : presenter_.requests) {
            out << request.text;
        }
        return out;
    }
    // Uses the window's translations, so expected texts follow its language.
    QString tr(const char *key, const i18n::Args &args = {}) const { return window_->i18n().tr(key, args); }

private Q_SLOTS:
    void init() {
        // The window goes before the app it uses.
        window_.reset();
        app_.reset();
        // Fails unless the APPDATA sandbox exists, so the user's real settings are never cleared.
        QVERIFY2(clear_appdata_sandbox(), "run through ctest, which gives APPDATA a sandbox folder");
        lang::reset();
        // A fresh presenter drops earlier requests and queued answers.
        presenter_ = ui::ScriptedPresenter();
        scope_ = std::make_unique<ui::PresenterScope>(presenter_);
        app_ = make_test_app(desktop_);
        window_ = std::make_unique<MainWindow>(*app_);
        // Three records give the list one day header and three rows.
        for (int i = 0; i < 3; ++i) {
            window_->storage().save_prompt(text_prompt(i), QStringLiteral("ChatApp"));
        }
    }
    void cleanup() {
        // Reverse of init; the scope goes last so dialogs raised while the window closes are still
        // captured.
        window_.reset();
        app_.reset();
        scope_.reset();
    }

    void resultReachesSettingsWorkerAndList() {
        app_settings::Settings result = dialog_result(app_->settings().values());
        result.capture_min_chars = 12;
        result.capture_max_chars = 640;
        result.capture_block_sensitive = false;
        result.dedupe_threshold = 0.85;
        result.dedupe_cross_source = true;
        // The current settings as the old ones and false as the last argument: no clear is
        // requested, unlike the true case in confirmedClearReplacesTheReload.
        window_->apply_settings(app_->settings().values(), result, false);

        // The polling thread's worker takes the new limits at once.
        QCOMPARE(window_->capture_worker().min_chars(), 12);
        QCOMPARE(window_->capture_worker().max_chars(), 640);
        // Numbers and booleans are compared as unquoted JSON text.
        QCOMPARE(stored("capture_min_chars"), QStringLiteral("12"));
        QCOMPARE(stored("capture_max_chars"), QStringLiteral("640"));
        QCOMPARE(stored("capture_block_sensitive"), QStringLiteral("false"));
        QCOMPARE(stored("dedupe_threshold"), QStringLiteral("0.85"));
        QCOMPARE(stored("dedupe_cross_source"), QStringLiteral("true"));
        // The result's keys are the stored ones; nothing else is written.
        QVERIFY(!app_settings::load().contains("min_chars"));
        // Not a move: the library stays where it was and nothing was asked.
        QVERIFY(presenter_.requests.empty());
        QCOMPARE(window_->widgets().prompt_list->count(), 4);  // one day header and three rows
    }

    // Whatever the file holds, the dialog opens on the values the guard and capture use, and leaving it
    // (OK without a change, or Cancel) writes nothing: the file stays as it was, byte for byte.
    void dialogShowsWhatIsUsedAndLeavesTheFile_data() {
        QTest::addColumn<QString>("keys");  // JSON object text merged into the file
        QTest::addColumn<bool>("guard");
        QTest::addColumn<int>("shortest");
        QTest::addColumn<int>("longest");
        QTest::addColumn<bool>("accept");
        // Each row holds a tag, the JSON merged in, the guard as used (1 on, 0 off), and the
        // shortest and longest lengths as used. Only false and 0 turn the guard off; empty, null,
        // a list, an object or the text false keep it on. A length given as text with spaces is
        // read, so " 40 " gives 40. Lengths of the wrong kind fall back to 30 and 2000, while 1
        // and 999999 clamp to 5 and 50000. A longest of 250 below a shortest of 300 becomes 3000.
        const QString rows[][4] = {
            {QStringLiteral("missing key"), QStringLiteral("{}"), QStringLiteral("1"),
             QStringLiteral("30 2000")},
            {QStringLiteral("guard as empty text"), QStringLiteral(R"({"capture_block_sensitive": ""})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
            {QStringLiteral("guard as null"), QStringLiteral(R"({"capture_block_sensitive": null})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
            {QStringLiteral("guard as empty list"), QStringLiteral(R"({"capture_block_sensitive": []})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
            {QStringLiteral("guard as empty object"), QStringLiteral(R"({"capture_block_sensitive": {}})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
            {QStringLiteral("guard as text false"), QStringLiteral(R"({"capture_block_sensitive": "false"})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
            {QStringLiteral("guard off as 0"), QStringLiteral(R"({"capture_block_sensitive": 0})"),
             QStringLiteral("0"), QStringLiteral("30 2000")},
            {QStringLiteral("guard off"), QStringLiteral(R"({"capture_block_sensitive": false})"),
             QStringLiteral("0"), QStringLiteral("30 2000")},
            {QStringLiteral("lengths as text"),
             QStringLiteral(R"({"capture_min_chars": " 40 ", "capture_max_chars": "900"})"),
             QStringLiteral("1"), QStringLiteral("40 900")},
            {QStringLiteral("lengths of the wrong kind"),
             QStringLiteral(R"({"capture_min_chars": true, "capture_max_chars": [3]})"), QStringLiteral("1"),
             QStringLiteral("30 2000")},
            {QStringLiteral("lengths out of range"),
             QStringLiteral(R"({"capture_min_chars": 1, "capture_max_chars": 999999})"), QStringLiteral("1"),
             QStringLiteral("5 50000")},
            {QStringLiteral("longest below shortest"),
             QStringLiteral(R"({"capture_min_chars": 300, "capture_max_chars": 250})"), QStringLiteral("1"),
             QStringLiteral("300 3000")},
            {QStringLiteral("threshold as text and odd switches"),
             QStringLiteral(R"({"dedupe_threshold": "0.875", "autostart": "yes", "sync_auto": 0})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
            {QStringLiteral("unknown keys"), QStringLiteral(R"({"my_note": [1, {"a": "b"}], "zz": null})"),
             QStringLiteral("1"), QStringLiteral("30 2000")},
        };
        // Each row yields two cases, OK and Cancel: 14 rows, 28 cases.
        for (const auto &row : rows) {
            const QStringList range = row[3].split(QLatin1Char(' '));
            for (const bool accept : {true, false}) {
                const QString tag = row[0] + (accept ? QStringLiteral(", OK") : QStringLiteral(", Cancel"));
                QTest::newRow(qPrintable(tag)) << row[1] << (row[2] == QStringLiteral("1"))
                                               << range[0].toInt() << range[1].toInt() << accept;
            }
        }
    }
    void dialogShowsWhatIsUsedAndLeavesTheFile() {
        QFETCH(QString, keys);
        QFETCH(bool, guard);
        QFETCH(int, shortest);
        QFETCH(int, longest);
        QFETCH(bool, accept);
        // The app is rebuilt after the file is written, so it starts from that file.
        window_.reset();
        app_.reset();
        // Defaults without the guard key, so only the row's keys can set the guard.
        app_settings::Map file = app_settings::to_map(app_settings::Settings{});
        file.erase("capture_block_sensitive");
        // Stamped with the current defaults version, as a file the program wrote would be.
        file["_defaults_version"] = app_settings::DEFAULTS_VERSION;
        // The row's keys override the defaults, and unknown keys are added as they are.
        file.update(app_settings::Map::parse(keys.toStdString()));
        QFile out(app_settings::settings_path());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray::fromStdString(file.dump(2)));
        out.close();
        app_ = make_test_app(desktop_);
        window_ = std::make_unique<MainWindow>(*app_);
        // Taken after startup, so the check covers only what the dialog does.
        const QByteArray before = file_bytes(app_settings::settings_path());

        // What the guard (read afresh for every text) and the polling thread use.
        QCOMPARE(app_settings::block_sensitive(), guard);
        QCOMPARE(window_->capture_worker().min_chars(), shortest);
        QCOMPARE(window_->capture_worker().max_chars(), longest);
        bool shown = false;
        // show_settings blocks in the modal dialog's loop; a zero timer fires inside that loop,
        // once the dialog is the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->findChild<QCheckBox *>(QStringLiteral("block_sensitive"))->isChecked(), guard);
            QCOMPARE(dialog->findChild<QSpinBox *>(QStringLiteral("min_chars"))->value(), shortest);
            QCOMPARE(dialog->findChild<QSpinBox *>(QStringLiteral("max_chars"))->value(), longest);
            shown = true;
            accept ? dialog->accept() : dialog->reject();
        });
        window_->show_settings();
        // Proves the checks inside the timer actually ran.
        QVERIFY(shown);

        // Byte equality, so even a rewrite with the same values in another order or layout fails.
        QCOMPARE(file_bytes(app_settings::settings_path()), before);
        QCOMPARE(app_settings::block_sensitive(), guard);
        QCOMPARE(window_->capture_worker().min_chars(), shortest);
        QCOMPARE(window_->capture_worker().max_chars(), longest);
    }

    void dialogAppliesOnlyWhenAccepted() {
        const auto run_dialog = [this](bool accept) {
            QTimer::singleShot(0, this, [accept] {
                auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog != nullptr);
                dialog->findChild<QSpinBox *>()->setValue(7);  // the first spin box: shortest capture
                accept ? dialog->accept() : dialog->reject();
            });
            window_->show_settings();
        };
        // Cancel after an edit: the worker keeps the default minimum.
        run_dialog(false);
        QCOMPARE(window_->capture_worker().min_chars(), app_settings::DEFAULT_MIN_CHARS);
        // OK applies the same edit, and 7 reaches both the worker and the file.
        run_dialog(true);
        QCOMPARE(window_->capture_worker().min_chars(), 7);
        QCOMPARE(stored("capture_min_chars"), QStringLiteral("7"));
    }

    void syncFollowsTheDialog_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("with_folder");
        QTest::addColumn<bool>("syncs");
        QTest::newRow("on with a folder") << true << true << true;
        QTest::newRow("on without a folder") << true << false << false;
        QTest::newRow("off with a folder") << false << true << false;
    }
    void syncFollowsTheDialog() {
        QFETCH(bool, enabled);
        QFETCH(bool, with_folder);
        QFETCH(bool, syncs);
        // One folder per data tag, so cases never share sync output.
        const QString cloud =
            place(QStringLiteral("cloud-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        QDir().mkpath(cloud);
        app_settings::Settings result = dialog_result(app_->settings().values());
        result.sync_enabled = enabled;
        // An empty folder stands for no folder at all.
        result.sync_dir = with_folder ? cloud : QString();
        window_->apply_settings(app_->settings().values(), result, false);

        // The sync waits for the dialog to be gone.
        QVERIFY(stored("sync_last_time").isEmpty());
        // Waits out the delay with a 200 ms margin, then for any pass already running to end.
        QTest::qWait(app::Application::SETTINGS_SYNC_DELAY_MS + 200);
        app_->wait_for_sync();
        // A pass sets sync_last_time and fills the folder only in the first case.
        QCOMPARE(!stored("sync_last_time").isEmpty(), syncs);
        QCOMPARE(QDir(cloud).isEmpty(), !syncs);
    }

    void timerSyncsOnlyWhenOnButtonAlways() {
        // Sync off: the timer's check passes, the button runs anyway and shows why nothing happened.
        app_->auto_sync();
        // With sync off the timer's check stores nothing.
        QVERIFY(stored("sync_last_time").isEmpty());
        window_->widgets().sync_btn->click();
        // The pass runs on its own thread: the status line says so and the button waits for it.
        QCOMPARE(window_->status_text(), window_->i18n().t("sync_running"));
        QVERIFY(!window_->widgets().sync_btn->isEnabled());
        app_->wait_for_sync();
        QVERIFY(window_->widgets().sync_btn->isEnabled());
        // The button's pass fails with sync off, and the shown text carries the value then stored
        // under sync_last_time.
        QCOMPARE(window_->status_text(), tr("sync_failed", {{"msg", stored("sync_last_time")}}));
        QVERIFY(!stored("sync_last_time").isEmpty());

        // Sync on with a folder: the timer's check runs it and reports the counts.
        const QString cloud = place(QStringLiteral("timer-cloud"));
        QDir().mkpath(cloud);
        app_settings::Settings result = dialog_result(app_->settings().values());
        result.sync_enabled = true;
        result.sync_dir = cloud;
        window_->apply_settings(app_->settings().values(), result, false);
        app_->auto_sync();
        app_->wait_for_sync();
        // The folder started empty, so the three records from init are all pushed and nothing
        // comes back.
        QCOMPARE(window_->status_text(), tr("sync_result", {{"added", 0}, {"updated", 0}, {"pushed", 3}}));
        QVERIFY(!QDir(cloud).isEmpty());
    }

    void confirmedClearReplacesTheReload() {
        app_settings::Settings result = dialog_result(app_->settings().values());
        result.capture_min_chars = 9;
        QString min_at_clear;
        // Reads the file when the clear is emitted, to prove the new minimum was already stored.
        connect(window_.get(), &MainWindow::clear_all_requested, this,
                [&] { min_at_clear = stored("capture_min_chars"); });
        QSignalSpy clears(window_.get(), &MainWindow::clear_all_requested);
        // true asks for a clear in place of the reload: exactly one emission.
        window_->apply_settings(app_->settings().values(), result, true);
        QCOMPARE(clears.count(), 1);
        QCOMPARE(min_at_clear, QStringLiteral("9"));  // the other settings came first

        // false asks for none, so the count stays at 1.
        window_->apply_settings(app_->settings().values(), dialog_result(app_->settings().values()), false);
        QCOMPARE(clears.count(), 1);
    }

    void moveIntoEmptyFolderCopiesTheLibrary() {
        const QString old_path = window_->storage().db_path();
        QSignalSpy replaced(window_.get(), &MainWindow::library_replaced);
        app_settings::Settings result = dialog_result(app_->settings().values());
        result.data_dir = place(QStringLiteral("moved"));
        // A new data_dir moves the library while the settings are applied.
        window_->apply_settings(app_->settings().values(), result, false);

        const QString new_path = QDir(place(QStringLiteral("moved"))).filePath(QStringLiteral("prompts.db"));
        QCOMPARE(window_->storage().db_path(), new_path);
        QCOMPARE(window_->storage().total_count(), qint64{3});
        QVERIFY(QFile::exists(old_path));  // never deleted
        // No file with a .part suffix is left next to the moved library.
        QVERIFY(!QFile::exists(new_path + QStringLiteral(".part")));
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(stored("data_dir"), place(QStringLiteral("moved")));
        QCOMPARE(messages(), QStringList{tr("storage_moved", {{"path", new_path}, {"n", 3}})});
        // The moved library takes new records.
        QVERIFY(window_->storage().save_prompt(text_prompt(50), QStringLiteral("ChatApp")) > 0);
        // The new record went only to the moved library; the old file still holds 3.
        QCOMPARE(PromptStorage(old_path).total_count(), qint64{3});
    }

    void moveOntoSmallerLibraryUsesItAndWarns() {
        // The target already holds a library of one record.
        make_library(place(QStringLiteral("theirs")), 1);
        app_->migrate_data_dir(place(QStringLiteral("theirs")));

        QCOMPARE(window_->storage().total_count(), qint64{1});  // used as it was, nothing merged
        // Two requests; the second is a warning naming both counts, 3 and 1.
        QCOMPARE(presenter_.requests.size(), std::size_t{2});
        QCOMPARE(presenter_.requests[1].icon, ui::MessageIcon::Warning);
        QCOMPARE(presenter_.requests[1].text, tr("storage_move_warn", {{"old", 3}, {"new", 1}}));
    }

    void unwritableFolderFallsBackToDefault() {
        // A first move to a custom folder copies the same 3 records.
        app_->migrate_data_dir(place(QStringLiteral("custom")));
        QCOMPARE(window_->storage().total_count(), qint64{3});
        const QString default_db =
            QDir(app_settings::default_data_dir()).filePath(QStringLiteral("prompts.db"));
        window_->storage().save_prompt(text_prompt(60), QStringLiteral("ChatApp"));  // only the copy has it

        // A plain file where a folder is needed makes any path under it impossible to create.
        QFile blocker(place(QStringLiteral("plain-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString unwritable = place(QStringLiteral("plain-file/sub"));
        app_->migrate_data_dir(unwritable);

        // The fallback is the default library, not the custom copy, so it shows 3 rather than 4.
        QCOMPARE(window_->storage().db_path(), default_db);
        QCOMPARE(window_->storage().total_count(), qint64{3});  // the default library, unchanged
        // The requested folder is still what gets stored.
        QCOMPARE(stored("data_dir"), unwritable);
    }

    void failedMoveReopensTheOldLibrary() {
        const QString old_path = window_->storage().db_path();
        // A folder where the library file should be: the target is writable, opening it fails.
        QDir().mkpath(QDir(place(QStringLiteral("broken"))).filePath(QStringLiteral("prompts.db")));
        QSignalSpy replaced(window_.get(), &MainWindow::library_replaced);
        app_->migrate_data_dir(place(QStringLiteral("broken")));

        // Back on the old library, open and with its 3 records.
        QCOMPARE(window_->storage().db_path(), old_path);
        QVERIFY(window_->storage().is_open());
        QCOMPARE(window_->storage().total_count(), qint64{3});
        // library_replaced still fires once, for the reopened library.
        QCOMPARE(replaced.count(), 1);
        // data_dir is left unset.
        QVERIFY(stored("data_dir").isEmpty());
        QCOMPARE(presenter_.requests.size(), std::size_t{1});
        QCOMPARE(presenter_.requests[0].icon, ui::MessageIcon::Warning);
        // Only the start is compared, since the error text that follows depends on the failure.
        QVERIFY(presenter_.requests[0].text.startsWith(tr("storage_move_fail", {{"err", QString()}})));
    }
};

// A full application object, since the window and the dialog are widgets.
QTEST_MAIN(TestSettingsApply)
#include "test_settings_apply.moc"
