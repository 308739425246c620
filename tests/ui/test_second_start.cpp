#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include "on_windows.h"

// Two real copies of the program: the second finds the first through the wake channel, asks it to show
// its window and ends; the first takes the request. Both write the same crash log.
class TestSecondStart : public QObject {
    Q_OBJECT

    static QString read_log(const QString &appdata) {
        QFile file(QDir(appdata).filePath(QStringLiteral("Quillnest/logs/笔巢_crash.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString pid_tag(const QProcess &p) {
        return QStringLiteral("[pid=") + QString::number(p.processId()) + QStringLiteral("] ");
    }

private Q_SLOTS:
    // A test's own session folder (0700, as QTemporaryDir makes it): a copy of the program that the
    // same user runs meanwhile has its lock and wake channel elsewhere.
    static QProcessEnvironment environment(const QTemporaryDir &appdata, const QTemporaryDir &runtime) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    void secondStartWakesTheFirst() {
        QTemporaryDir appdata;
        QTemporaryDir runtime;
        QProcessEnvironment env = environment(appdata, runtime);
        env.insert(QStringLiteral("QUILLNEST_NO_SINGLETON"), QStringLiteral("1"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(QUILLNEST_EXE), {});
        QVERIFY(first.waitForStarted(10000));
        const QString first_tag = pid_tag(first);
        QTRY_VERIFY_WITH_TIMEOUT(
            read_log(appdata.path()).contains(first_tag + QStringLiteral("进入主事件循环")), 30000);
        const QString started = read_log(appdata.path());
        QVERIFY(started.contains(first_tag + QStringLiteral("=== 程序启动 v")));
        QVERIFY(started.indexOf(QStringLiteral("MainWindow 创建成功")) <
                started.indexOf(QStringLiteral("单实例监听已启动")));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QUILLNEST_EXE), {});
        QVERIFY(second.waitForStarted(10000));
        const QString second_tag = pid_tag(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(
            read_log(appdata.path()).contains(first_tag + QStringLiteral("[singleton] 收到唤醒请求")),
            qPrintable(read_log(appdata.path())), 10000);
        const QString log = read_log(appdata.path());
        QVERIFY2(log.contains(second_tag + QStringLiteral("检测到已有实例，已请求其显示窗口，本实例退出")),
                 qPrintable(log));
        QVERIFY(
            !log.contains(second_tag + QStringLiteral("MainWindow 创建成功")));  // no window for the second
        QCOMPARE(first.state(), QProcess::Running);

        // On Windows terminate() asks the windows to close, which sends this one to the tray.
        if (on_windows()) {
            first.kill();
        } else {
            first.terminate();
        }
        QVERIFY(first.waitForFinished(10000));
    }

    // A library that cannot be read is reported, naming the file, and left exactly as it was: no
    // crash at login. (The offer to open its folder waits for the user; the test ends the program.)
    void damagedLibraryIsReportedNotCrashed_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a library") << QByteArray("these are not the prompts you are looking for\n");
        QByteArray header("SQLite format 3\0", 16);
        QTest::newRow("damaged library") << header + QByteArray(4096, '\x5a');
    }
    void damagedLibraryIsReportedNotCrashed() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir appdata;
        QTemporaryDir runtime;
        const QString library = QDir(appdata.path()).filePath(QStringLiteral("Quillnest/data/prompts.db"));
        QVERIFY(QDir().mkpath(QFileInfo(library).path()));
        QFile file(library);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        QProcess program;
        program.setProcessEnvironment(environment(appdata, runtime));
        program.start(QStringLiteral(QUILLNEST_EXE), {});
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(
            read_log(appdata.path())
                .contains(pid_tag(program) + QStringLiteral("[startup] 无法打开提示词库: ") + library),
            30000);
        QTest::qWait(300);
        QCOMPARE(program.state(), QProcess::Running);  // showing the message, not crashed
        const QString log = read_log(appdata.path());
        QVERIFY(!log.contains(QStringLiteral("MainWindow 创建成功")));
        QVERIFY(!log.contains(QStringLiteral("未捕获的异常")));
        program.kill();
        program.waitForFinished(10000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_second_start.moc"
