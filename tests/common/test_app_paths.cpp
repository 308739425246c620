/*
 * Checks how app_paths picks its application-data folder from the environment. APPDATA wins when
 * set and non-empty, and the folder is created if missing. Otherwise Windows uses the home folder
 * and other systems use XDG_CONFIG_HOME, then home/.config. The single test changes the variables
 * step by step and compares against paths under a temporary folder.
 */
#include "core/common/app_paths.h"
#include "on_windows.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestAppPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsEnvironment() {
        QTemporaryDir dir;
        // Both values are saved first so the end of the test can write them back after changing
        // this process's environment.
        const QByteArray appdata = qgetenv("APPDATA");
        const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");

        qputenv("APPDATA", QFile::encodeName(dir.filePath(QStringLiteral("roaming"))));
        QCOMPARE(app_paths::app_data_dir(), dir.filePath(QStringLiteral("roaming/Quillnest")));
        QVERIFY(QDir(app_paths::app_data_dir()).exists());  // created when missing
        QCOMPARE(app_paths::app_data_file(QStringLiteral("x.json")),
                 dir.filePath(QStringLiteral("roaming/Quillnest/x.json")));

        // Without APPDATA: the home folder on Windows, else the XDG configuration folder.
        const bool windows = on_windows();
        qunsetenv("APPDATA");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cfg"))));
        // Windows ignores XDG_CONFIG_HOME here, so the expectation there is home plus /Quillnest
        // even though cfg was just set.
        const QString without_appdata = windows ? QDir::homePath() + QStringLiteral("/Quillnest")
                                                : dir.filePath(QStringLiteral("cfg/Quillnest"));
        QCOMPARE(app_paths::app_data_dir(), without_appdata);

        qputenv("APPDATA", "");  // empty counts as unset
        QCOMPARE(app_paths::app_data_dir(), without_appdata);

        qunsetenv("XDG_CONFIG_HOME");
        // With neither variable set, other systems fall back to home plus /.config/Quillnest.
        QCOMPARE(app_paths::app_data_dir(),
                 QDir::homePath() +
                     (windows ? QStringLiteral("/Quillnest") : QStringLiteral("/.config/Quillnest")));

        qputenv("APPDATA", appdata);
        qputenv("XDG_CONFIG_HOME", xdg);
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
