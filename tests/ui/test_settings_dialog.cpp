/*
 * Qt Test suite that opens SettingsDialog, drives its child widgets by object name and checks what
 * current_settings, wants_clear_all, result, the labels and the static helpers report. Every test
 * builds its dialog through make(), over a SourceManager whose file sits in a fresh temporary
 * directory and over a fake desktop that supplies the foreground window. init runs before each
 * test function to rebuild that directory and manager and to delete the settings file at
 * settings_path. Any prompt the dialog raises goes to a ScriptedPresenter installed by
 * PresenterScope, which records each request and replies from a preset answer list. Data-driven
 * tests pair a _data method that adds rows with a runner that fetches one row per run.
 */
#include "core/capture/source_manager.h"
#include "core/settings/app_settings.h"
#include "core/settings/i18n.h"
#include "fake_desktop.h"
#include "scripted_presenter.h"
#include "ui/presenter.h"
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using app_settings::Map;

class TestSettingsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Held by pointer so init can rebuild it for each test. make dereferences it, so it must not
    // be used before init has run.
    std::unique_ptr<SourceManager> sources_;
    // init never resets this, so the foreground window set by the last focusLine row stays in
    // place for any test that runs after it.
    fake::FakeDesktop desktop_;
    I18n i18n_{QStringLiteral("en")};

    // Builds a dialog with no parent over the shared sources, desktop and i18n. With no argument
    // it shows default-constructed Settings.
    std::unique_ptr<SettingsDialog> make(const app_settings::Settings &shown = {}) {
        return std::make_unique<SettingsDialog>(nullptr, i18n_, *sources_, desktop_, shown,
                                                QStringLiteral("/tmp/lib/prompts.db"),
                                                QStringLiteral("abcdef123456"));
    }
    template <typename T>
    static T *child(QWidget &w, const char *name) {
        // The lookup is by objectName. A missing widget calls qFatal, which stops the whole run
        // rather than failing one test.
        T *found = w.findChild<T *>(QString::fromUtf8(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function, so each test gets its own
    // source_settings.json and starts with no settings file at settings_path.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        sources_ = std::make_unique<SourceManager>(dir_->filePath(QStringLiteral("source_settings.json")));
        QFile::remove(app_settings::settings_path());
    }

    // A set_lo or set_hi of -1 means that spin box is left untouched. The want columns are what
    // current_settings must return afterwards.
    void captureRangeCoupling_data() {
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("set_lo");
        QTest::addColumn<int>("set_hi");
        QTest::addColumn<int>("want_lo");
        QTest::addColumn<int>("want_hi");
        // Raising the shortest to 600 over a longest of 500 makes the longest 1200, twice the new
        // shortest. An equal value of 1000 likewise gives 2000.
        QTest::newRow("shortest above longest doubles") << 30 << 500 << 600 << -1 << 600 << 1200;
        QTest::newRow("equal doubles") << 30 << 1000 << 1000 << -1 << 1000 << 2000;
        // Lowering the longest from 2000 to 250, below the shortest of 300, keeps the shortest and
        // resets the longest to 2 × 300 = 600.
        QTest::newRow("longest lowered to shortest repairs longest")
            << 300 << 2000 << -1 << 250 << 300 << 600;
        QTest::newRow("raising longest keeps shortest") << 100 << 300 << -1 << 5000 << 100 << 5000;
        // The dialog repairs a bad pair as soon as it opens: 300/250 becomes 300/600, and 1/999999
        // is clamped to 5 and 50000.
        QTest::newRow("opened with bad pair") << 300 << 250 << -1 << -1 << 300 << 600;
        QTest::newRow("opened out of range") << 1 << 999999 << -1 << -1 << 5 << 50000;
    }
    // Checks both the values returned and the range_hint label, which must mention both final
    // numbers.
    void captureRangeCoupling() {
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(int, set_lo);
        QFETCH(int, set_hi);
        QFETCH(int, want_lo);
        QFETCH(int, want_hi);
        app_settings::Settings shown;
        shown.capture_min_chars = lo;
        shown.capture_max_chars = hi;
        auto dialog = make(shown);
        if (set_lo >= 0) {
            child<QSpinBox>(*dialog, "min_chars")->setValue(set_lo);
        }
        if (set_hi >= 0) {
            child<QSpinBox>(*dialog, "max_chars")->setValue(set_hi);
        }
        const app_settings::Settings got = dialog->current_settings();
        QCOMPARE(got.capture_min_chars, want_lo);
        QCOMPARE(got.capture_max_chars, want_hi);
        const QString hint = child<QLabel>(*dialog, "range_hint")->text();
        QVERIFY2(hint.contains(QString::number(want_lo)) && hint.contains(QString::number(want_hi)),
                 qPrintable(hint));
    }

    // stored is raw JSON text, so the parser sees non-numbers such as a string or true. position
    // is the slider step in hundredths, running from 80 to 99.
    void thresholdSlider_data() {
        QTest::addColumn<QString>("stored");  // JSON text
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0.9") << QStringLiteral("0.9") << 90 << QStringLiteral("0.90");
        // A string or a boolean falls back to position 92, shown as 0.92.
        QTest::newRow("not a number") << QStringLiteral("\"high\"") << 92 << QStringLiteral("0.92");
        QTest::newRow("true is not a number") << QStringLiteral("true") << 92 << QStringLiteral("0.92");
        // Values outside the range are clamped to the slider ends: 1.0 goes to 99 and 0.5 goes to
        // 80. 0.845 lands on 84 and 0.876 rounds to 88.
        QTest::newRow("1.0 at the top") << QStringLiteral("1.0") << 99 << QStringLiteral("0.99");
        QTest::newRow("0.5 at the bottom") << QStringLiteral("0.5") << 80 << QStringLiteral("0.80");
        QTest::newRow("half to even down") << QStringLiteral("0.845") << 84 << QStringLiteral("0.84");
        QTest::newRow("rounded up") << QStringLiteral("0.876") << 88 << QStringLiteral("0.88");
    }
    void thresholdSlider() {
        QFETCH(QString, stored);
        QFETCH(int, position);
        QFETCH(QString, shown);
        const app_settings::Settings settings =
            app_settings::parse(Map{{"dedupe_threshold", Map::parse(stored.toStdString())}});
        auto dialog = make(settings);
        auto *slider = child<QSlider>(*dialog, "threshold");
        QCOMPARE(slider->value(), position);
        QCOMPARE(child<QLabel>(*dialog, "threshold_value")->text(), shown);
        // Left where it opened, the value read stands; moved, the slider's.
        QCOMPARE(dialog->current_settings().dedupe_threshold, settings.dedupe_threshold);
        // Moving the slider to 85 updates the label to 0.85 and makes current_settings return 0.85
        // in place of the parsed value.
        slider->setValue(85);
        QCOMPARE(child<QLabel>(*dialog, "threshold_value")->text(), QStringLiteral("0.85"));
        QCOMPARE(dialog->current_settings().dedupe_threshold, 0.85);
    }

    // Positive infinity maps to the top step, 99, and negative infinity to the bottom step, 80.
    void thresholdOfNonFiniteStaysInRange() {
        QCOMPARE(SettingsDialog::threshold_slider_value(std::numeric_limits<double>::infinity()), 99);
        QCOMPARE(SettingsDialog::threshold_slider_value(-std::numeric_limits<double>::infinity()), 80);
    }

    // Default Settings open with capture_all unchecked, so include_excluded starts disabled. Its
    // stored true must still come back from current_settings while the box is disabled.
    void includeExcludedFollowsCaptureAll() {
        app_settings::Settings settings;
        settings.capture_include_excluded = true;
        auto dialog = make(settings);
        auto *all = child<QCheckBox>(*dialog, "capture_all");
        auto *included = child<QCheckBox>(*dialog, "include_excluded");
        QVERIFY(!included->isEnabled());
        QVERIFY(dialog->current_settings().capture_include_excluded);
        all->setChecked(true);
        QVERIFY(included->isEnabled());
        all->setChecked(false);
        QVERIFY(!included->isEnabled());
    }

    // An untouched dialog gives back what it was given, whichever values those are (dedupe_exact
    // excepted: the dialog keeps it on).
    void untouchedResultIsWhatWasShown() {
        // Moves many fields away from their defaults. The threshold 0.8749 falls between slider
        // steps, so any value read back from the slider would fail the comparison.
        app_settings::Settings odd;
        odd.autostart = false;
        odd.capture_block_sensitive = false;
        odd.capture_all_apps = true;
        odd.dedupe_enabled = false;
        odd.dedupe_containment = false;
        odd.dedupe_similar = true;
        odd.dedupe_threshold = 0.8749;
        odd.sync_enabled = true;
        odd.sync_auto = false;
        odd.sync_dir = QStringLiteral("/mnt/cloud");
        odd.data_dir = QStringLiteral("/data/q");
        odd.capture_min_chars = 44;
        odd.capture_max_chars = 555;
        odd.device_name = QStringLiteral("desk");
        // Both the default Settings and the odd set must come back equal under Settings'
        // operator==.
        for (const app_settings::Settings &shown : {app_settings::Settings{}, odd}) {
            auto dialog = make(shown);
            QVERIFY(dialog->current_settings() == shown);
        }
        // With no last sync time, the sync_last label is empty.
        QCOMPARE(child<QLabel>(*make(), "sync_last")->text(), QString());
    }

    // Blanks around both directory paths are trimmed, dedupe_exact comes back true even though it
    // was stored false, and the last sync time appears in the sync_last label.
    void storedValuesAreShownAndTrimmed() {
        app_settings::Settings settings;
        settings.sync_dir = QStringLiteral("  /mnt/cloud  ");
        settings.data_dir = QStringLiteral(" /data/q ");
        settings.sync_last_time = QStringLiteral("2026-01-02 03:04");
        settings.dedupe_exact = false;
        auto dialog = make(settings);
        const app_settings::Settings got = dialog->current_settings();
        QCOMPARE(got.sync_dir, QStringLiteral("/mnt/cloud"));
        QCOMPARE(got.data_dir, QStringLiteral("/data/q"));
        QVERIFY(got.dedupe_exact);
        QVERIFY(child<QLabel>(*dialog, "sync_last")->text().contains(QStringLiteral("2026-01-02 03:04")));
    }

    // kinds lists the presenter request kinds in order: "message" is a plain notice and "ask" is a
    // yes/no question answered by the answer column. wants is the expected wants_clear_all.
    void clearing_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("wants");
        const QStringList warn{QStringLiteral("message")};
        const QStringList ask{QStringLiteral("ask")};
        // An unchecked box, a missing word or the word in another case only produce a notice. The
        // question is never asked.
        QTest::newRow("box unchecked") << false << QStringLiteral("DELETE") << true << warn << false;
        QTest::newRow("word missing") << true << QString() << true << warn << false;
        QTest::newRow("word in other case") << true << QStringLiteral("delete") << true << warn << false;
        QTest::newRow("answered No") << true << QStringLiteral("DELETE") << false << ask << false;
        // Blanks around the typed word are accepted, but its case must match exactly.
        QTest::newRow("blanks around the word") << true << QStringLiteral("  DELETE ") << true << ask << true;
    }
    void clearing() {
        QFETCH(bool, checked);
        QFETCH(QString, typed);
        QFETCH(bool, answer);
        QFETCH(QStringList, kinds);
        QFETCH(bool, wants);
        ui::ScriptedPresenter scripted;
        // The answer list is consumed only when the dialog asks; rows that end in a notice leave
        // it unused.
        scripted.answers = {answer};
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        child<QCheckBox>(*dialog, "clear_confirm")->setChecked(checked);
        child<QLineEdit>(*dialog, "clear_word")->setText(typed);
        child<QPushButton>(*dialog, "clear_button")->click();
        QCOMPARE(scripted.kinds(), kinds);
        QCOMPARE(dialog->wants_clear_all(), wants);
        // The dialog is accepted exactly when a full clear is wanted and rejected otherwise.
        QCOMPARE(dialog->result(), wants ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // An unchecked box gives the clear_need_check text. A notice about the word itself repeats
        // the word that must be typed.
        if (!checked) {
            QCOMPARE(scripted.requests[0].text, i18n_.tr("clear_need_check"));
        } else if (kinds == QStringList{QStringLiteral("message")}) {
            QVERIFY(scripted.requests[0].text.contains(QStringLiteral("DELETE")));
        }
    }

    // With the library path that make passes in, the tidy button shows the dedupe_tidy_no_storage
    // notice and asks nothing.
    void tidyWithoutLibrary() {
        ui::ScriptedPresenter scripted;
        ui::PresenterScope scope(scripted);
        auto dialog = make();
        child<QPushButton>(*dialog, "tidy_button")->click();
        QCOMPARE(scripted.kinds(), QStringList{QStringLiteral("message")});
        QCOMPARE(scripted.requests[0].text, i18n_.tr("dedupe_tidy_no_storage"));
    }

    // A blank path gives an empty target and an existing directory gives itself. Once the sync
    // subfolder exists inside it, that subfolder is the target, and a leading blank on the path is
    // trimmed first.
    void syncOpenTarget() {
        QCOMPARE(SettingsDialog::sync_open_target(QStringLiteral("   ")), QString());
        QCOMPARE(SettingsDialog::sync_open_target(dir_->path()), dir_->path());
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("QuillnestSync")));
        QCOMPARE(SettingsDialog::sync_open_target(QStringLiteral(" ") + dir_->path()),
                 QDir(dir_->path()).filePath(QStringLiteral("QuillnestSync")));
    }

    // own makes the foreground window report this process's pid. Having no window, or having the
    // window of this process, shows focus_unknown. Any other process name ends the focus_line
    // label, whether or not it is captured.
    void focusLine_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("expect");
        QTest::newRow("none") << QString() << false << QStringLiteral("unknown");
        QTest::newRow("own window") << QStringLiteral("quillnest") << true << QStringLiteral("unknown");
        QTest::newRow("captured") << QStringLiteral("cursor.exe") << false << QStringLiteral("cursor.exe");
        QTest::newRow("not captured") << QStringLiteral("gedit") << false << QStringLiteral("gedit");
    }
    void focusLine() {
        QFETCH(QString, process);
        QFETCH(bool, own);
        QFETCH(QString, expect);
        if (process.isEmpty()) {
            desktop_.set_foreground(std::nullopt);
        } else {
            // 4242 is only a pid that differs from this process, so the window counts as another
            // application's.
            desktop_.set_foreground(process.toStdString(), "T",
                                    own ? std::uint32_t(QCoreApplication::applicationPid()) : 4242);
        }
        auto dialog = make();
        const QString line = child<QLabel>(*dialog, "focus_line")->text();
        if (expect == QStringLiteral("unknown")) {
            QCOMPARE(line, i18n_.tr("focus_unknown"));
        } else {
            QVERIFY2(line.endsWith(QStringLiteral("\n") + expect), qPrintable(line));
        }
    }
};

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
