// Everything a session writes holds what the user typed, so every file the program creates is 0600
// and every folder 0700, whatever the umask: the settings, the library, the logs, a command-line
// export and the sync folder's files, walked after a session that wrote them all.

#include "core/common/app_paths.h"
#include "core/common/crash_log.h"
#include "core/settings/app_settings.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

int mode_of(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

}  // namespace

class TestFileModes : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;

    // Runs the command line as a user would, in this test's application-data folder and umask.
    QByteArray cli(const QStringList &args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), tmp_.filePath(QStringLiteral("appdata")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLNEST_CLI_PATH), args);
        process.waitForFinished(60000);
        const QByteArray err = process.readAllStandardError();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            return "failed: " + args.join(QLatin1Char(' ')).toUtf8() + ": " + err;
        }
        return {};
    }

private Q_SLOTS:
    void everythingASessionWritesIsTheOwnersOnly() {
        QVERIFY(tmp_.isValid());
        // The loosest umask: every mode below is the program's own doing.
        const mode_t before = ::umask(0);
        const QString appdata = tmp_.filePath(QStringLiteral("appdata"));
        const QString cloud = tmp_.filePath(QStringLiteral("cloud"));
        const QString exports = tmp_.filePath(QStringLiteral("exports"));
        qputenv("APPDATA", QFile::encodeName(appdata));
        QVERIFY(QDir().mkpath(cloud) && QDir().mkpath(exports));

        QVERIFY(app_settings::save(app_settings::Map{{"lang", "en"}}));
        crash_log::write(QStringLiteral("a line in the log"));
        QCOMPARE(cli({QStringLiteral("add"), QStringLiteral("--"),
                      QStringLiteral("Explain how a hash map resolves collisions")}),
                 QByteArray());
        const QString exported = QDir(exports).filePath(QStringLiteral("prompts.md"));
        QCOMPARE(cli({QStringLiteral("export"), QStringLiteral("-o"), exported}), QByteArray());
        QCOMPARE(cli({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json"),
                      QStringLiteral("-o"), exported}),
                 QByteArray());  // replacing an export keeps it private too
        QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("--dir"), cloud}), QByteArray());
        QCOMPARE(cli({QStringLiteral("add"), QStringLiteral("--"),
                      QStringLiteral("A second prompt for the sync")}),
                 QByteArray());
        QCOMPARE(cli({QStringLiteral("sync"), QStringLiteral("--dir"), cloud}),
                 QByteArray());  // and a backup
        ::umask(before);
        qunsetenv("APPDATA");

        QStringList seen;
        QStringList wrong;
        const auto check = [&](const QString &path) {
            const QFileInfo info(path);
            const int expected = info.isDir() ? 0700 : 0600;
            seen << QDir(tmp_.path()).relativeFilePath(path);
            if (mode_of(path) != expected) {
                wrong
                    << QStringLiteral("%1 is %2").arg(seen.last()).arg(mode_of(path), 4, 8, QLatin1Char('0'));
            }
        };
        for (const QString &root : {QDir(appdata).filePath(QLatin1String(app_paths::APP_DIR_NAME)),
                                    QDir(cloud).filePath(QStringLiteral("QuillnestSync"))}) {
            check(root);
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                check(it.next());
            }
        }
        check(exported);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        // The walk met what a session writes.
        for (const QString &kind :
             {QStringLiteral("app_settings.json"), QStringLiteral("prompts.db"), crash_log::file_name(),
              QStringLiteral(".json.bak"), QStringLiteral("prompts.md")}) {
            QVERIFY2(!seen.filter(kind).isEmpty(),
                     qPrintable(kind + QStringLiteral(" not in ") + seen.join(QStringLiteral(", "))));
        }
        QCOMPARE(QDir(exports).entryList(QDir::Files), QStringList{QStringLiteral("prompts.md")});
    }
};

QTEST_GUILESS_MAIN(TestFileModes)
#include "test_file_modes.moc"
