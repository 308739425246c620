#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
    void secondStartWakesTheFirst() {
        QTemporaryDir appdata;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        env.insert(QStringLiteral("QUILLNEST_NO_SINGLETON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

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
        QTRY_VERIFY_WITH_TIMEOUT(
            read_log(appdata.path()).contains(first_tag + QStringLiteral("[singleton] 收到唤醒请求")), 10000);
        const QString log = read_log(appdata.path());
        QVERIFY(log.contains(second_tag + QStringLiteral("检测到已有实例，已请求其显示窗口，本实例退出")));
        QVERIFY(
            !log.contains(second_tag + QStringLiteral("MainWindow 创建成功")));  // no window for the second
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_second_start.moc"
