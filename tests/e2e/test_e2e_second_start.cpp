// A second start of the program on a real X display with a window manager: whatever state the first
// copy's window is in (closed to the tray, minimised, or behind another program's window), the second
// start brings that very window back to the front and ends. Runs inside tests/e2e/run_in_session.sh,
// which provides Xvfb, a D-Bus session and temporary home folders.

#include "core/library/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestE2eSecondStart : public QObject {
    Q_OBJECT

    std::unique_ptr<QProcess> wm_;
    std::unique_ptr<QProcess> first_;
    QString window_;  // the first copy's main window, as xdotool names it

    static QString xdotool(const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static bool visible(const QString &window) {
        const QStringList shown = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral(".")})
                                      .split(QLatin1Char('\n'));
        return shown.contains(window);
    }
    static QString active() { return xdotool({QStringLiteral("getactivewindow")}); }

    // "source|content" of every live record in the library the program keeps.
    static QStringList library() {
        const QString path =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/data/prompts.db"));
        QStringList out;
        if (!QFile::exists(path)) {
            return out;
        }
        try {
            PromptStorage storage(path, system_clock(), PromptStorage::OpenMode::ReadOnly);
            for (const PromptRecord &record : storage.all_prompts()) {
                out << record.source_app + QStringLiteral("|") + record.content;
            }
        } catch (const StorageError &) {
        }
        return out;
    }

    // Starts the program a second time and waits for it to end.
    static int second_start() {
        QProcess second;
        second.start(QStringLiteral(QUILLNEST_EXE), {});
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QUILLNEST_E2E_ROOT")) {
            QSKIP("runs inside tests/e2e/run_in_session.sh only");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            QSKIP("needs openbox (scripts/install-deps.sh installs it)");
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        // Capture in every application: even so, the program's own windows are never a source.
        QDir().mkpath(QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest")));
        QFile settings(
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/app_settings.json")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"capture_all_apps": true, "autostart": false})");
        settings.close();
        wm_ = std::make_unique<QProcess>();
        wm_->start(QStringLiteral("openbox"), {});
        QVERIFY(wm_->waitForStarted(10000));
        QTest::qWait(1000);

        first_ = std::make_unique<QProcess>();
        first_->start(QStringLiteral(QUILLNEST_EXE), {});
        QVERIFY(first_->waitForStarted(10000));
        const QString pid = QString::number(first_->processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window_ =
                  xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           pid, QStringLiteral("--name"), QStringLiteral("Quillnest|笔巢")}))
                 .isEmpty(),
            30000);
        QVERIFY2(!window_.contains(QLatin1Char('\n')), qPrintable(window_));
    }

    void cleanupTestCase() {
        for (auto *p : {first_.get(), wm_.get()}) {
            if (p != nullptr && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    void itsOwnSearchBoxIsNeverASourceAnotherProgramIs() {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
        QTRY_COMPARE_WITH_TIMEOUT(active(), window_, 10000);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")});
        const QString searched = QStringLiteral("looking for the note about the heating repair last winter");
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), searched});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTest::qWait(1000);

        QProcess other;  // another program, typed into the same way: captured
        other.start(QStringLiteral("zenity"),
                    {QStringLiteral("--entry"), QStringLiteral("--title=Other Entry")});
        QVERIFY(other.waitForStarted(10000));
        QString entry;
        QTRY_VERIFY_WITH_TIMEOUT(!(entry = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral("Other Entry")}))
                                      .isEmpty(),
                                 20000);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                 entry.section(QLatin1Char('\n'), 0, 0)});
        QTest::qWait(500);
        const QString prompt = QStringLiteral("Explain how a heat pump works in winter, in plain words");
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), prompt});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!library().isEmpty(), 15000);
        QCOMPARE(library(), QStringList{QStringLiteral("Zenity|") + prompt});
        other.kill();
        other.waitForFinished();
    }

    void closedToTheTray() {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});  // the window manager's close
        QTRY_VERIFY_WITH_TIMEOUT(!visible(window_), 10000);
        QCOMPARE(first_->state(), QProcess::Running);  // hidden, not ended

        QCOMPARE(second_start(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(visible(window_), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(active(), window_, 10000);
    }

    void minimised() {
        xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window_});
        QTRY_VERIFY_WITH_TIMEOUT(!visible(window_), 10000);

        QCOMPARE(second_start(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(visible(window_), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(active(), window_, 10000);
    }

    void behindAnotherWindow() {
        QProcess other;
        other.start(QStringLiteral("zenity"),
                    {QStringLiteral("--entry"), QStringLiteral("--title=In front")});
        QVERIFY(other.waitForStarted(10000));
        QString front;
        QTRY_VERIFY_WITH_TIMEOUT(!(front = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral("In front")}))
                                      .isEmpty(),
                                 20000);
        front = front.section(QLatin1Char('\n'), 0, 0);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), front});
        QTRY_COMPARE_WITH_TIMEOUT(active(), front, 10000);

        QCOMPARE(second_start(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(active(), window_, 10000);
        QVERIFY(visible(window_));
        other.kill();
        other.waitForFinished();
    }

    // Logout or a quit, and a start right after: the copy on its way out lets its lock go first, ends
    // in an orderly way within a few seconds, and the new start shows its own window instead of ending
    // silently.
    void aStartRightAfterTheRunningCopyWasToldToEndShowsItsWindow() {
        // A prompt being typed, not yet sent, when the session ends: it is saved on the way out.
        QProcess other;
        other.start(QStringLiteral("zenity"),
                    {QStringLiteral("--entry"), QStringLiteral("--title=Unsent Entry")});
        QVERIFY(other.waitForStarted(10000));
        QString entry;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(entry = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("Unsent Entry")}))
                 .isEmpty(),
            20000);
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                 entry.section(QLatin1Char('\n'), 0, 0)});
        QTest::qWait(500);
        const QString unsent = QStringLiteral("Summarise the minutes of the meeting in five short points");
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), unsent});
        QTest::qWait(500);
        const QStringList before = library();
        QVERIFY(!before.contains(QStringLiteral("Zenity|") + unsent));

        first_->terminate();  // SIGTERM, as the session sends at logout
        QTest::qWait(200);
        auto next = std::make_unique<QProcess>();
        next->start(QStringLiteral(QUILLNEST_EXE), {});
        QVERIFY(next->waitForStarted(10000));
        QVERIFY(first_->state() == QProcess::NotRunning || first_->waitForFinished(10000));
        QCOMPARE(first_->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first_->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(library().contains(QStringLiteral("Zenity|") + unsent), 5000);
        other.kill();
        other.waitForFinished();
        const QString pid = QString::number(next->processId());
        QString shown;
        QTRY_VERIFY_WITH_TIMEOUT(!(shown = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--pid"), pid, QStringLiteral("--name"),
                                                    QStringLiteral("Quillnest|笔巢")}))
                                      .isEmpty(),
                                 30000);
        QCOMPARE(next->state(), QProcess::Running);
        first_ = std::move(next);  // ended by cleanupTestCase
    }
};

QTEST_GUILESS_MAIN(TestE2eSecondStart)
#include "test_e2e_second_start.moc"
