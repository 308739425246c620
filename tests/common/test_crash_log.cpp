#include "core/common/crash_log.h"
#include "on_windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

QByteArray read_all(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString &path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
}

QStringList archives(const QString &dir) {
    return QDir(dir).entryList({QStringLiteral("笔巢_crash_*.log")}, QDir::Files, QDir::Name);
}

// The entry form, anchored: local time with optional microseconds, then this process's id.
QRegularExpression entry_pattern(const QString &message) {
    return QRegularExpression(
        QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d{6})?\\] \\[pid=") +
        QString::number(QCoreApplication::applicationPid()) + QStringLiteral("\\] ") +
        QRegularExpression::escape(message) + QStringLiteral("\n"));
}

}  // namespace

class TestCrashLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // Without the sandbox ctest gives, the log folder would be the user's own.
        QVERIFY2(!qEnvironmentVariableIsEmpty("APPDATA"), "run through ctest, which sets APPDATA");
        QDir(crash_log::log_dir()).removeRecursively();
        QFile::remove(QDir(crash_log::log_dir()).absolutePath());  // a file left in the folder's place
    }

    void entryForm_data() {
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("microseconds")
            << 123 << QStringLiteral("[2026-03-04 05:06:07.000123] [pid=42] 消息\n");
        QTest::newRow("whole second") << 0 << QStringLiteral("[2026-03-04 05:06:07] [pid=42] 消息\n");
        QTest::newRow("last microsecond")
            << 999999 << QStringLiteral("[2026-03-04 05:06:07.999999] [pid=42] 消息\n");
    }
    void entryForm() {
        QFETCH(int, micros);
        QFETCH(QString, expected);
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(crash_log::format_entry(QStringLiteral("消息"), time, micros, 42), expected);
    }

    void writesUnderAppDataLogs() {
        QCOMPARE(
            crash_log::log_path(),
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/logs/笔巢_crash.log")));
        crash_log::write(QStringLiteral("first"));
        crash_log::write(QStringLiteral("trace line 1\n  trace line 2"));
        const QString text = QString::fromUtf8(read_all(crash_log::log_path()));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);  // two entries, the second spanning two lines, and the final break
        QVERIFY(entry_pattern(QStringLiteral("first")).match(lines[0] + QLatin1Char('\n')).hasMatch());
        QVERIFY(entry_pattern(QStringLiteral("trace line 1")).match(lines[1] + QLatin1Char('\n')).hasMatch());
        QCOMPARE(lines[2], QStringLiteral("  trace line 2"));
        QVERIFY(!read_all(crash_log::log_path()).startsWith("\xEF\xBB\xBF"));
    }

    // Two copies of the program write the log side by side while a second start hands over to the first:
    // no entry may overwrite another.
    void writersSideBySideKeepEveryEntry() {
        constexpr int PER_WRITER = 300;
        const auto writer = [](QChar name) {
            for (int i = 0; i < PER_WRITER; ++i) {
                crash_log::write(QStringLiteral("writer %1 entry %2").arg(name).arg(i));
            }
        };
        std::thread a(writer, QLatin1Char('a'));
        std::thread b(writer, QLatin1Char('b'));
        a.join();
        b.join();
        // Every line whole, in the entry form, and every entry there once.
        const QRegularExpression form(QStringLiteral("^\\[[^\\]]+\\] \\[pid=%1\\] (writer [ab] entry \\d+)$")
                                          .arg(QCoreApplication::applicationPid()));
        QStringList messages;
        QStringList expected;
        for (const QString &line : QString::fromUtf8(read_all(crash_log::log_path()))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = form.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            messages << match.captured(1);
        }
        for (const QChar name : {QLatin1Char('a'), QLatin1Char('b')}) {
            for (int i = 0; i < PER_WRITER; ++i) {
                expected << QStringLiteral("writer %1 entry %2").arg(name).arg(i);
            }
        }
        messages.sort();
        expected.sort();
        QCOMPARE(messages, expected);
    }

    void rotationBoundary_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("archived");
        QTest::newRow("one byte short") << crash_log::ROTATE_BYTES - 1 << false;
        QTest::newRow("exactly the limit") << crash_log::ROTATE_BYTES << true;
    }
    void rotationBoundary() {
        QFETCH(qint64, size);
        QFETCH(bool, archived);
        write_bytes(crash_log::log_path(), size);
        crash_log::write(QStringLiteral("after"));
        const QStringList names = archives(crash_log::log_dir());
        const qint64 log_size = QFileInfo(crash_log::log_path()).size();
        if (archived) {
            QCOMPARE(names.size(), 1);
            QVERIFY(QRegularExpression(QStringLiteral("^笔巢_crash_\\d{8}-\\d{6}\\.log$"))
                        .match(names[0])
                        .hasMatch());
            QCOMPARE(QFileInfo(QDir(crash_log::log_dir()).filePath(names[0])).size(), size);
            QVERIFY(log_size < 100);  // the new log holds only the new entry
        } else {
            QVERIFY(names.isEmpty());
            QVERIFY(log_size > size);
        }
    }

    void rotationKeepsLastThreeArchives() {
        const QString dir = crash_log::log_dir();
        for (const char *stamp : {"20200101-000000", "20200102-000000", "20200103-000000"}) {
            write_bytes(QDir(dir).filePath(QStringLiteral("笔巢_crash_") + QLatin1String(stamp) +
                                           QStringLiteral(".log")),
                        1);
        }
        write_bytes(crash_log::log_path(), crash_log::ROTATE_BYTES);
        crash_log::write(QStringLiteral("after"));
        const QStringList names = archives(dir);
        QCOMPARE(names.size(), 3);
        QVERIFY(!names.contains(QStringLiteral("笔巢_crash_20200101-000000.log")));
        QVERIFY(names.contains(QStringLiteral("笔巢_crash_20200102-000000.log")));
        QVERIFY(names.contains(QStringLiteral("笔巢_crash_20200103-000000.log")));
    }

    void takenArchiveNameGetsNumber() {
        const QString dir = crash_log::log_dir();
        // Occupy the plain name for this second and the next, so the rotation must add "-1" (two
        // archives only: with a fourth, "-1" would sort first and be pruned at once).
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 2; ++s) {
            write_bytes(QDir(dir).filePath(QStringLiteral("笔巢_crash_") +
                                           now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                           QStringLiteral(".log")),
                        1);
        }
        write_bytes(crash_log::log_path(), crash_log::ROTATE_BYTES);
        crash_log::rotate_if_needed(crash_log::log_path());
        QVERIFY(!QFileInfo::exists(crash_log::log_path()));
        const QStringList numbered =
            archives(dir).filter(QRegularExpression(QStringLiteral("-\\d{6}-1\\.log$")));
        QCOMPARE(numbered.size(), 1);
        QCOMPARE(QFileInfo(QDir(dir).filePath(numbered[0])).size(), crash_log::ROTATE_BYTES);
    }

    // The fallback log is this user's alone: in a private folder, never a name every user shares.
    void unwritableFolderFallsBackToAPrivateFolder() {
        QTemporaryDir temp;
        qputenv("TMPDIR", temp.path().toUtf8());
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString fallback = crash_log::fallback_path();
        QFile::remove(fallback);  // on Windows the user's temporary folder, kept between runs
        // A plain file where the log folder should be: the folder cannot be made.
        write_bytes(crash_log::log_dir(), 1);
        crash_log::write(QStringLiteral("lost?"));
        qunsetenv("TMPDIR");
        if (!runtime.isEmpty()) {
            qputenv("XDG_RUNTIME_DIR", runtime);
        }
        QFile::remove(crash_log::log_dir());

        const QFileInfo folder(QFileInfo(fallback).absolutePath());
        if (on_windows()) {
            // The user's own temporary folder, private by the rights it inherits (TMPDIR means nothing).
            QCOMPARE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        } else {
            QVERIFY2(folder.absoluteFilePath().startsWith(temp.path() + QLatin1Char('/')),
                     qPrintable(fallback));
            QVERIFY(folder.absoluteFilePath() != QFileInfo(temp.path()).absoluteFilePath());
            QCOMPARE(int(folder.permissions() & QFileDevice::Permissions(0x0077)), 0);
            QCOMPARE(int(QFileInfo(fallback).permissions() & QFileDevice::Permissions(0x0077)), 0);
        }
        const QString text = QString::fromUtf8(read_all(fallback));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(entry_pattern(QStringLiteral("[logging-fallback] 主日志目录不可写: ") +
                              QDir::toNativeSeparators(crash_log::log_dir()))
                    .match(lines[0] + QLatin1Char('\n'))
                    .hasMatch());
        QVERIFY(entry_pattern(QStringLiteral("lost?")).match(lines[1] + QLatin1Char('\n')).hasMatch());
        // The log itself is private too.
        crash_log::write(QStringLiteral("back"));
        for (const QString &item : {crash_log::log_dir(), crash_log::log_path()}) {
            QVERIFY2(QFileInfo::exists(item), qPrintable(item));
            if (!on_windows()) {
                QCOMPARE(int(QFileInfo(item).permissions() & QFileDevice::Permissions(0x0077)), 0);
            }
        }
    }

    // A child process of this test lets a failure escape; the handler writes it to the child's log.
    void uncaughtFailuresAreLogged_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("escaping exception")
            << QStringLiteral("throw") << QStringLiteral("std::runtime_error: boom 爆");
        // On Windows a fault is a structured exception, logged with its code.
        QTest::newRow("fatal fault") << QStringLiteral("segv")
                                     << (on_windows() ? QStringLiteral("0xC0000005")
                                                      : QStringLiteral("SIGSEGV"));
    }
    void uncaughtFailuresAreLogged() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir appdata;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        env.insert(QStringLiteral("QUILLNEST_CRASH_CHILD"), kind);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // abort() ends a Windows process with exit code 3, which Qt counts as a normal exit.
        const bool aborted_on_windows = on_windows() && child.exitStatus() == QProcess::NormalExit &&
                                        child.exitCode() == 3 && kind == QLatin1String("throw");
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || aborted_on_windows,
                 qPrintable(QString::number(child.exitCode())));
        const QString log = QString::fromUtf8(
            read_all(QDir(appdata.path()).filePath(QStringLiteral("Quillnest/logs/笔巢_crash.log"))));
        QVERIFY2(log.contains(expected), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Traceback:")), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("[pid=")), 1);  // one entry: the abort after it is not logged again
        QVERIFY(log.startsWith(QLatin1Char('[')));
    }
};

int main(int argc, char *argv[]) {
    const QByteArray crash = qgetenv("QUILLNEST_CRASH_CHILD");
    if (!crash.isEmpty()) {
        QCoreApplication app(argc, argv);
        crash_log::install_failure_handler();
        if (crash == "throw") {
            throw std::runtime_error("boom 爆");
        }
        if (on_windows()) {
            int *volatile nowhere =
                nullptr;  // a real access violation: raise() makes no structured exception
            *nowhere = 1;
        }
        std::raise(SIGSEGV);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestCrashLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_log.moc"
