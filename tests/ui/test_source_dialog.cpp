/*
 * Tests the source management dialog against a SourceManager kept in a fresh JSON file in a
 * temporary directory, and against a fake desktop whose foreground window and installed-app scan
 * each test sets. Each test builds the dialog through make(), drives its fields, buttons or public
 * actions, and then checks the manager in memory. Many tests also open a second manager over the
 * same file, which proves each change was written at once. Messages and yes/no questions go
 * through a ScriptedPresenter installed by a PresenterScope: a test queues the answers its
 * questions should get and reads back what was shown. init() rebuilds this state before every
 * test.
 */
#include "core/capture/source_manager.h"
#include "core/settings/i18n.h"
#include "fake_desktop.h"
#include "on_windows.h"
#include "scripted_presenter.h"
#include "ui/presenter.h"
#include "ui/source_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Shorthand for QString::fromUtf8, so literals with non-ASCII text such as the emoji row markers
// compare correctly.
QString s(const char *text) {
    return QString::fromUtf8(text);
}

// Linear search over all_ai_apps() for an exact, case-sensitive process name. The tests call it
// both on the live manager and on a freshly built one over the same file.
bool has_source(const SourceManager &sources, const QString &process) {
    for (const SourceManager::AppEntry &entry : sources.all_ai_apps()) {
        if (entry.process_name == process) {
            return true;
        }
    }
    return false;
}

// Matches a row by its ending "(process)", so the icon and display name in front of it do not
// matter. It returns -1 when no row matches, which the tests use to prove a row is gone.
int row_of(const QListWidget &list, const QString &process) {
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->text().endsWith(QStringLiteral("(") + process + QStringLiteral(")"))) {
            return i;
        }
    }
    return -1;
}
}  // namespace

class TestSourceDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Held by pointer so that init() can build a new manager over each test's new temporary file.
    std::unique_ptr<SourceManager> sources_;
    // The fake desktop lives as long as the test object, so init() has to reset what earlier tests
    // put into it.
    fake::FakeDesktop desktop_;
    I18n i18n_{QStringLiteral("en")};

    // The dialog has no parent and borrows i18n_, *sources_ and desktop_, so it must not outlive
    // sources_. Each test owns it through the returned unique_ptr, which ends before the next
    // init().
    std::unique_ptr<SourceManagementDialog> make() {
        return std::make_unique<SourceManagementDialog>(nullptr, i18n_, *sources_, desktop_);
    }
    // Reads dir_, so it is only valid after init() has created the directory.
    QString file() const { return dir_->filePath(QStringLiteral("source_settings.json")); }

private Q_SLOTS:
    // Runs before every test function and every data row. dir_ must be replaced before sources_,
    // because file() reads dir_.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        sources_ = std::make_unique<SourceManager>(file());
        // Clears the foreground window that addCurrentApp rows and the last test set; otherwise
        // the state would leak into the next test.
        desktop_.set_foreground(std::nullopt);
        desktop_.set_installed_apps({});
    }

    // Columns: the text typed, the expected name when the suffix is ".exe", and the expected name
    // when the suffix is empty. For example, "foo.exe.bak" does not end in ".exe", so ".exe" is
    // appended to give "foo.exe.bak.exe", and "  Bar  " is trimmed and lowercased to "bar" or
    // "bar.exe".
    void exeRule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("on_windows");
        QTest::addColumn<QString>("elsewhere");  // Linux process names carry no extension
        QTest::newRow("upper case") << s("Foo.EXE") << s("foo.exe") << s("foo.exe");
        QTest::newRow("no extension") << s("foo") << s("foo.exe") << s("foo");
        QTest::newRow("other extension") << s("foo.exe.bak") << s("foo.exe.bak.exe") << s("foo.exe.bak");
        QTest::newRow("blanks") << s("  Bar  ") << s("bar.exe") << s("bar");
        QTest::newRow("linux name with a dash") << s("My-Tool") << s("my-tool.exe") << s("my-tool");
    }
    void exeRule() {
        QFETCH(QString, typed);
        QFETCH(QString, on_windows);
        QFETCH(QString, elsewhere);
        // Both suffixes are checked on every platform. Only the next two lines tie the suffix to
        // the platform the test runs on.
        QCOMPARE(SourceManagementDialog::normalised_exe(typed, s(".exe")), on_windows);
        QCOMPARE(SourceManagementDialog::normalised_exe(typed, QString()), elsewhere);
        QCOMPARE(SourceManagementDialog::system_suffix(), ::on_windows() ? s(".exe") : QString());
        // A throwaway dialog, built before any presenter is in scope, used only to read the
        // placeholder of the process-name field.
        QCOMPARE(make()->exe_name_field()->placeholderText().contains(s(".exe")), ::on_windows());
        // The dialog stores the variant that belongs to the running platform.
        const QString stored = ::on_windows() ? on_windows : elsewhere;
        ui::ScriptedPresenter scripted;
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        dialog->app_name_field()->setText(s(" My Tool "));
        dialog->exe_name_field()->setText(typed);
        // Called directly rather than through a button click, so the dialog's own add path is
        // checked without any layout lookup.
        dialog->add_manual();
        QVERIFY(has_source(*sources_, stored));
        QCOMPARE(sources_->display_name_for(stored), s("My Tool"));
        // Exactly one request, and it is a plain message, not a question.
        QCOMPARE(scripted.kinds(), QStringList{s("message")});
        QCOMPARE(scripted.requests[0].text, i18n_.tr("msg_source_added"));
        // Both fields are expected to be cleared after a successful add.
        QVERIFY(dialog->app_name_field()->text().isEmpty() && dialog->exe_name_field()->text().isEmpty());
        // Saved at once: a fresh manager over the same file sees it.
        QVERIFY(has_source(SourceManager(file()), stored));
        // findChild with no name relies on the dialog holding a single QListWidget.
        QVERIFY(row_of(*dialog->findChild<QListWidget *>(), stored) >= 0);
    }

    // A name made only of blanks counts as empty, just like an exe that was never typed.
    void emptyFieldsAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("exe");
        QTest::newRow("blank name") << s("   ") << s("tool.exe");
        QTest::newRow("empty exe") << s("Tool") << QString();
    }
    void emptyFieldsAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, exe);
        ui::ScriptedPresenter scripted;
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        const size_t before = sources_->all_ai_apps().size();
        dialog->app_name_field()->setText(name);
        dialog->exe_name_field()->setText(exe);
        dialog->add_manual();
        // Exactly one warning with the fill-all-fields text, and the number of sources stays
        // unchanged.
        QCOMPARE(scripted.requests.size(), size_t(1));
        QCOMPARE(int(scripted.requests[0].icon), int(ui::MessageIcon::Warning));
        QCOMPARE(scripted.requests[0].text, i18n_.tr("msg_fill_all_fields"));
        QCOMPARE(sources_->all_ai_apps().size(), before);
    }

    void aTypedNameGoesOnTheNeverCapturedListAndComesOff() {
        ui::ScriptedPresenter scripted;
        // A single yes is queued for the dialog to take.
        scripted.answers = {true};
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        dialog->exe_name_field()->setText(s(" My-Term "));
        dialog->findChild<QPushButton *>(s("add_exclusion"))->click();
        // The expected name comes from the same normaliser with its default second argument, so
        // the check holds whatever suffix the platform adds.
        const QString stored = SourceManagementDialog::normalised_exe(s("my-term"));
        QCOMPARE(sources_->custom_exclusions(), std::vector<QString>{stored});
        QCOMPARE(scripted.requests.back().text, i18n_.tr("msg_exclusion_added"));
        // The excluded name must no longer be captured, given the same fixed flags used again
        // after removal.
        QVERIFY(!sources_->should_capture(stored, QString(), true, true).yes);
        QCOMPARE(SourceManager(file()).custom_exclusions(), std::vector<QString>{stored});
        auto *list = dialog->findChild<QListWidget *>();
        // Exclusion rows read as the "🚫 " marker followed by the stored name, and exactly one such
        // row must exist.
        const auto rows = list->findItems(s("🚫 ") + stored, Qt::MatchExactly);
        QCOMPARE(rows.size(), qsizetype(1));
        // Removing the exclusion row takes the name off the list, and it is captured again.
        dialog->remove_row(list->row(rows.front()));
        QVERIFY(sources_->custom_exclusions().empty());
        QVERIFY(sources_->should_capture(stored, QString(), true, true).yes);
    }

    void removal() {
        // The custom source is added before the dialog is built, so it is already listed when the
        // dialog opens.
        QVERIFY(sources_->add_custom_source(s("mytool.exe"), s("My Tool")));
        ui::ScriptedPresenter scripted;
        // The first answer goes to the "No" removal and the second to the "Yes". The attempt on
        // the default row only shows a message.
        scripted.answers = {false, true};
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        auto *list = dialog->findChild<QListWidget *>();
        // Row 0 is a built-in source, marked with a star.
        QVERIFY(list->item(0)->text().startsWith(s("⭐ ")));
        const QString default_process = sources_->all_ai_apps().front().process_name;
        dialog->remove_row(0);
        QVERIFY(has_source(*sources_, default_process));
        QCOMPARE(scripted.requests.back().text, i18n_.tr("msg_cannot_remove_default"));

        // The index is taken once. It stays valid after the "No", because nothing is removed then.
        const int custom = row_of(*list, s("mytool.exe"));
        QVERIFY(custom >= 0);
        QVERIFY(list->item(custom)->text().startsWith(s("🔧 My Tool")));
        dialog->remove_row(custom);  // No
        QVERIFY(has_source(*sources_, s("mytool.exe")));
        // The confirmation question names the source by its display name.
        QVERIFY(scripted.requests.back().text.contains(s("My Tool")));
        dialog->remove_row(custom);  // Yes
        QVERIFY(!has_source(*sources_, s("mytool.exe")));
        QCOMPARE(row_of(*list, s("mytool.exe")), -1);
        // Reopening the file shows that the removal was saved.
        QVERIFY(!has_source(SourceManager(file()), s("mytool.exe")));
    }

    // init() left the installed-app scan empty, so the scan must ask nothing and only set the
    // status label.
    void scanFindingNothingAsksNothing() {
        ui::ScriptedPresenter scripted;
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        dialog->scan();
        QVERIFY(scripted.requests.empty());
        QCOMPARE(dialog->findChild<QLabel *>(s("status_label"))->text(), i18n_.tr("msg_no_recommendations"));
    }

    void scanImportsOnYesOnly_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void scanImportsOnYesOnly() {
        QFETCH(bool, answer);
        platform::InstalledAppScan scan;
        // One fake installed app. The expected detections are computed by the same manager calls
        // over this scan, and they must be non-empty so that the "no" row cannot pass trivially.
        scan.apps.push_back({"DeepThink AI Chat", "/opt/dt/deepthinkai.exe", "deepthinkai.exe"});
        desktop_.set_installed_apps(scan);
        const auto expected = SourceManager::auto_detect_from_scan(sources_->scan_installed_apps(desktop_));
        QVERIFY(!expected.empty());
        ui::ScriptedPresenter scripted;
        scripted.answers = {answer};
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        dialog->scan();
        // Exactly one question is asked. A yes imports the first detected app, and a no leaves it
        // out.
        QCOMPARE(scripted.kinds(), QStringList{s("ask")});
        QCOMPARE(has_source(*sources_, expected.front().process_name), answer);
    }

    // Columns: the foreground process (empty means no window), whether the window belongs to this
    // test process, whether the add-current button should be enabled, and whether a source should
    // be added.
    void addCurrentApp_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("added");
        QTest::newRow("no window") << QString() << false << false << false;
        QTest::newRow("own window") << s("quillnest") << true << false << false;
        QTest::newRow("already captured") << s("cursor.exe") << false << false << false;
        QTest::newRow("new application") << s("texteditor.exe") << false << true << true;
    }
    void addCurrentApp() {
        QFETCH(QString, process);
        QFETCH(bool, own);
        QFETCH(bool, enabled);
        QFETCH(bool, added);
        // An empty process leaves the foreground as init() set it, meaning none.
        if (!process.isEmpty()) {
            // The pid is this process's own pid for the "own" row, and a different pid otherwise.
            desktop_.set_foreground(process.toStdString(), "Window",
                                    own ? std::uint32_t(QCoreApplication::applicationPid()) : 777);
        }
        const size_t before = sources_->custom_sources().size();
        ui::ScriptedPresenter scripted;
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        auto *button = dialog->findChild<QPushButton *>(s("add_current"));
        QCOMPARE(button->isEnabled(), enabled);
        // Called even when the button is disabled, to show that the action checks the same
        // conditions on its own.
        dialog->add_current_app();  // a click that arrives anyway
        QCOMPARE(sources_->custom_sources().size(), before + (added ? 1 : 0));
        if (added) {
            QVERIFY(sources_->is_ai_app(process).yes);
            // After adding, the button turns off, because the app is now captured.
            QVERIFY(!button->isEnabled());
            QCOMPARE(dialog->findChild<QLabel *>(s("status_label"))->text(), i18n_.tr("msg_source_added"));
            dialog->add_current_app();  // twice adds nothing more
            QCOMPARE(sources_->custom_sources().size(), before + 1);
        }
    }

    // The dialog is built while another application is in front. The test's own window then comes
    // to the front, yet add_current_app still adds the application that was there before.
    void ownWindowInFrontKeepsTheLastOtherApplication() {
        desktop_.set_foreground("texteditor.exe", "Doc", 777);
        auto dialog = make();
        desktop_.set_foreground("quillnest", "Settings", std::uint32_t(QCoreApplication::applicationPid()));
        dialog->add_current_app();
        QVERIFY(sources_->is_ai_app(s("texteditor.exe")).yes);
    }
};

QTEST_MAIN(TestSourceDialog)
#include "test_source_dialog.moc"
