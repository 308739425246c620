/*
 * Qt tests for the start-at-login rules. The autostart functions are checked against an in-memory
 * store that behaves like the Windows Run value. The XDG desktop-entry writer and parser are
 * checked on exact bytes and on entries edited by hand. The real entry file is checked under
 * temporary config directories. The functions without a store argument use a process-wide store
 * set by install_store, so tests that install one set it back to nullptr, and tests that change
 * HOME or XDG_CONFIG_HOME restore them at the end.
 */
#include "core/settings/autostart_setting.h"
#include "on_windows.h"
#include "platform/autostart.h"
#include "platform/xdg/xdg_autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// The registry's Run value in memory: the value is the program, as on Windows.
class FakeStore : public platform::AutostartStore {
public:
    // Empty means nothing is registered, and read then returns an empty entry.
    std::optional<std::string> stored;
    // Counts every call to write, failing ones included, so a row can tell whether sync rewrote
    // the value; remove does not count.
    int writes = 0;
    // Makes both write and remove return false and leaves stored as it was.
    bool fail = false;

    const char *name() const override { return "fake"; }
    // Hands the raw string back as both value and program, so the autostart layer does all the
    // judging of quotes and arguments; the syncWithSetting rows show how it judges them.
    platform::AutostartEntry read() const override {
        if (!stored) {
            return {};
        }
        return {*stored, *stored};
    }
    bool write(const std::string &executable) override {
        // Counted before the failure check, so a failed write still shows up in writes.
        ++writes;
        if (fail) {
            return false;
        }
        stored = executable;
        return true;
    }
    bool remove() override {
        if (fail) {
            return false;
        }
        stored.reset();
        return true;
    }
};

// A missing or unreadable file reads as an empty array, so it compares equal to an empty
// expectation.
QByteArray read_bytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folder first and ignores whether that worked; a failure shows up when open
// fails. Returns true only if every byte was written.
bool write_bytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A minimal entry with just the given Exec line, used as the base for hand-edited cases.
QByteArray entry_with_exec(const QByteArray &exec_line) {
    return "[Desktop Entry]\nType=Application\nName=Quillnest\n" + exec_line + "\n";
}

}  // namespace

class TestAutostart : public QObject {
    Q_OBJECT

    QString exe() const { return autostart::executable_path(); }
    // The desktop-entry store is the one for Linux and other XDG desktops; Windows keeps the Run value
    // (tested under wine by test_win_autostart).
    static void skip_unless_xdg_is_the_store() {
        // The XDG paths and file format do not apply on Windows, so the test is skipped rather
        // than failed.
        if (on_windows()) {
            QSKIP("Windows starts the program at login through the Run value, not a desktop entry");
        }
    }

private Q_SLOTS:
    // exe() must be the running test binary, given as an absolute path, because it is what gets
    // registered and compared against.
    void executableIsAbsolute() {
        QVERIFY(QFileInfo(exe()).isAbsolute());
        QCOMPARE(QFileInfo(exe()).completeBaseName(), QStringLiteral("test_autostart"));
    }

    // The start-at-login rules on a store that behaves like the Run value.
    void syncWithSetting_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");  // {exe}: the running executable
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("enabledBefore");
        QTest::addColumn<bool>("staleBefore");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("presentAfter");
        // Nothing registered and the setting is on: exactly one write, which stores the bare
        // executable path.
        QTest::newRow("on, no value") << false << QString() << true << false << false << 1 << true;
        // A value naming another program counts as enabled but stale, so sync replaces it with one
        // write.
        QTest::newRow("on, earlier version elsewhere")
            << true << QStringLiteral("/opt/quillnest-1.12/quillnest") << true << true << true << 1 << true;
        QTest::newRow("on, current path in quotes")
            << true << QStringLiteral("\"{exe}\"") << true << true << false << 0 << true;
        QTest::newRow("on, current path")
            << true << QStringLiteral("{exe}") << true << true << false << 0 << true;
        // A different spelling of the same file (for example /b/tests/./../tests/test_autostart)
        // is current and not rewritten, so the comparison is by resolved path, not by text.
        QTest::newRow("on, current path spelled otherwise")
            << true << QStringLiteral("{dir}/./../{base}/{name}") << true << true << false << 0 << true;
        // A value of only blanks is not enabled and is not treated as current, so it gets
        // overwritten.
        QTest::newRow("on, blanks only")
            << true << QStringLiteral("   ") << true << false << false << 1 << true;
        QTest::newRow("on, empty") << true << QString() << true << false << false << 1 << true;
        // The right program with an extra argument is enabled but stale, and sync rewrites it
        // without the argument.
        QTest::newRow("on, current path with an argument")
            << true << QStringLiteral("\"{exe}\" --hidden") << true << true << true << 1 << true;
        // Off with nothing stored: no remove is needed and no write is made.
        QTest::newRow("off, no value") << false << QString() << false << false << false << 0 << false;
        // Off with a value: the value is removed; remove never touches the writes counter, so
        // writes stays 0.
        QTest::newRow("off, value") << true << QStringLiteral("{exe}") << false << true << false << 0
                                    << false;
    }
    void syncWithSetting() {
        QFETCH(bool, present);
        QFETCH(QString, value);
        QFETCH(bool, setting);
        QFETCH(bool, enabledBefore);
        QFETCH(bool, staleBefore);
        QFETCH(int, writes);
        QFETCH(bool, presentAfter);
        const QFileInfo info(exe());
        // {base} is the name of the folder that holds the executable, so {dir}/./../{base}/{name}
        // goes up a level and back into the same folder.
        value.replace(QStringLiteral("{exe}"), exe())
            .replace(QStringLiteral("{dir}"), info.absolutePath())
            .replace(QStringLiteral("{base}"), info.dir().dirName())
            .replace(QStringLiteral("{name}"), info.fileName());
        FakeStore store;
        // With present false the store stays empty, and current_value must then give an empty
        // string, matching the empty value column.
        if (present) {
            store.stored = value.toStdString();
        }
        QCOMPARE(autostart::is_enabled(store), enabledBefore);
        QCOMPARE(autostart::current_value(store), value);
        QCOMPARE(autostart::needs_refresh(store), staleBefore);

        // The fake store never fails here, so sync reports success in every row, whether it wrote,
        // removed or did nothing.
        QVERIFY(autostart::sync_with_setting(store, setting));
        QCOMPARE(store.writes, writes);
        QCOMPARE(store.stored.has_value(), presentAfter);
        // Whatever was there before, a write always stores the exact executable path, unquoted.
        if (writes > 0) {
            QCOMPARE(QString::fromStdString(*store.stored), exe());
        }
        QCOMPARE(autostart::is_enabled(store), setting);
        // After a sync the store is never stale, whether the setting was on or off.
        QVERIFY(!autostart::needs_refresh(store));
    }

    void failuresAreAbsorbed() {
        // With failing writes and removes, every call that changes the store reports false, and
        // nothing counts as enabled.
        FakeStore store;
        store.fail = true;
        QVERIFY(!autostart::enable(store));
        QVERIFY(!autostart::sync_with_setting(store, true));
        QVERIFY(!autostart::set_enabled(store, false));
        QVERIFY(!autostart::is_enabled(store));

        // No installed store: nothing registered, nothing can be.
        autostart::install_store(nullptr);
        QVERIFY(!autostart::is_enabled());
        QVERIFY(!autostart::enable());
        QVERIFY(autostart::disable());
        QVERIFY(autostart::sync_with_setting(false));
    }

    // Paths that need every kind of quoting survive a write and a read.
    void execQuotingRoundTrip_data() {
        // The paths cover blanks, quotes, shell characters, percent signs, reserved characters,
        // non-ASCII text and control characters.
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/opt/quillnest/quillnest");
        QTest::newRow("blank") << QStringLiteral("/home/li lei/Apps/quillnest");
        QTest::newRow("quote") << QStringLiteral("/tmp/say \"hi\"/q");
        QTest::newRow("shell characters") << QStringLiteral("/tmp/$HOME/`id`/a\\b/q");
        QTest::newRow("percent") << QStringLiteral("/tmp/100%u/q");
        QTest::newRow("reserved unquoted") << QStringLiteral("/tmp/a;b&c|d(e)*?#~/q");
        QTest::newRow("chinese") << QStringLiteral("/home/用户/笔巢/quillnest");
        QTest::newRow("tab and newline") << QStringLiteral("/tmp/a\tb\nc/q");
    }
    void execQuotingRoundTrip() {
        QFETCH(QString, path);
        const std::string p = path.toStdString();
        // Writing and then parsing must give back the program exactly, and the value must equal
        // the quoted Exec argument once the string escapes are undone.
        const platform::AutostartEntry entry = platform::xdg::parse_entry(platform::xdg::entry_text(p));
        QCOMPARE(entry.program, std::optional<std::string>(p));
        QCOMPARE(entry.value, platform::xdg::quote_exec_argument(p));
    }

    // The exact bytes of an entry, with the two escape layers of an Exec value: quoting of the
    // argument, then the string escapes (a literal backslash ends up as four).
    void entryBytes() {
        // Traced: /a b/$x\y"z% is quoted as "/a b/\$x\\y\"z%%" and then each backslash is doubled
        // for the string layer, which gives the Exec line below.
        const std::string text = platform::xdg::entry_text("/a b/$x\\y\"z%");
        const std::string expected =
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quillnest\n"
            "Name[zh]=笔巢\n"
            "Comment=Keeps the prompts you type into AI applications\n"
            "Comment[zh]=收集你在 AI 应用里输入的提示词\n"
            "Exec=\"/a b/\\\\$x\\\\\\\\y\\\\\"z%%\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
        QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
    }

    // Entries edited by hand: odd ones have no program (stale); hidden or switched-off ones are absent.
    void oddEntries_data() {
        // Each row gives the raw file bytes, the Exec value expected after the string escapes are
        // undone, and the program, if any.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("program");  // empty: none
        const QByteArray good = entry_with_exec("Exec=\"/opt/q/quillnest\"");
        QTest::newRow("as written") << good << QStringLiteral("\"/opt/q/quillnest\"")
                                    << QStringLiteral("/opt/q/quillnest");
        QTest::newRow("unquoted plain path")
            << entry_with_exec("Exec=/opt/q/quillnest") << QStringLiteral("/opt/q/quillnest")
            << QStringLiteral("/opt/q/quillnest");
        // Blanks around the equals sign are accepted.
        QTest::newRow("blanks around =")
            << entry_with_exec("Exec =  /opt/q/quillnest") << QStringLiteral("/opt/q/quillnest")
            << QStringLiteral("/opt/q/quillnest");
        // CR LF line endings parse the same as LF.
        QTest::newRow("CR LF lines") << QByteArray(good).replace("\n", "\r\n")
                                     << QStringLiteral("\"/opt/q/quillnest\"")
                                     << QStringLiteral("/opt/q/quillnest");
        // With anything after the program, whether an argument or a field code, the value is kept
        // but there is no program, so the entry reads as stale.
        QTest::newRow("with an argument") << entry_with_exec("Exec=/opt/q/quillnest --hidden")
                                          << QStringLiteral("/opt/q/quillnest --hidden") << QString();
        QTest::newRow("field code") << entry_with_exec("Exec=/opt/q/quillnest %U")
                                    << QStringLiteral("/opt/q/quillnest %U") << QString();
        QTest::newRow("unterminated quote") << entry_with_exec("Exec=\"/opt/q/quillnest")
                                            << QStringLiteral("\"/opt/q/quillnest") << QString();
        QTest::newRow("text after the quote") << entry_with_exec("Exec=\"/opt/q/\"quillnest")
                                              << QStringLiteral("\"/opt/q/\"quillnest") << QString();
        QTest::newRow("bad escape in quotes") << entry_with_exec("Exec=\"/opt/\\\\q/quillnest\"")
                                              << QStringLiteral("\"/opt/\\q/quillnest\"") << QString();
        // An unknown string escape is kept raw in the value but yields no program.
        QTest::newRow("unknown string escape")
            << entry_with_exec("Exec=/opt/\\q") << QStringLiteral("/opt/\\q") << QString();
        QTest::newRow("shell in unquoted") << entry_with_exec("Exec=/opt/q/quillnest;rm")
                                           << QStringLiteral("/opt/q/quillnest;rm") << QString();
        QTest::newRow("empty quotes") << entry_with_exec("Exec=\"\"") << QStringLiteral("\"\"") << QString();
        // Only Type=Application can name a program; another type or no type keeps the value but
        // has no program.
        QTest::newRow("not an application") << QByteArray(good).replace("Type=Application", "Type=Link")
                                            << QStringLiteral("\"/opt/q/quillnest\"") << QString();
        QTest::newRow("no type") << QByteArray(good).replace("Type=Application\n", "")
                                 << QStringLiteral("\"/opt/q/quillnest\"") << QString();
        // Keys are read only from a [Desktop Entry] group that comes first; with no group, or
        // another group first, nothing is read.
        QTest::newRow("no group") << QByteArray(good).replace("[Desktop Entry]\n", "") << QString()
                                  << QString();
        QTest::newRow("other group first") << QByteArray("[Other]\nX=1\n") + good << QString() << QString();
        // A second Exec, or a line without an equals sign, makes the entry odd: the first value is
        // kept but there is no program.
        QTest::newRow("Exec twice") << good + "Exec=/usr/bin/other\n"
                                    << QStringLiteral("\"/opt/q/quillnest\"") << QString();
        QTest::newRow("line without =") << good + "garbage\n"
                                        << QStringLiteral("\"/opt/q/quillnest\"") << QString();
        // Hidden=true or a switched-off GNOME flag makes the entry count as absent, so the value
        // is empty.
        QTest::newRow("hidden") << good + "Hidden=true\n" << QString() << QString();
        QTest::newRow("switched off") << good + "X-GNOME-Autostart-enabled=false\n" << QString() << QString();
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << QString()
                                 << QString();
        QTest::newRow("empty file") << QByteArray() << QString() << QString();
        // The explicit length keeps the NUL byte, which a plain string literal would cut off.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff[", 4) << QString() << QString();
    }
    void oddEntries() {
        QFETCH(QByteArray, file);
        QFETCH(QString, value);
        QFETCH(QString, program);
        const platform::AutostartEntry entry = platform::xdg::parse_entry(file.toStdString());
        QCOMPARE(QString::fromStdString(entry.value), value);
        // A program is expected exactly when the program column is non-empty.
        QCOMPARE(entry.program.has_value(), !program.isEmpty());
        if (entry.program) {
            QCOMPARE(QString::fromStdString(*entry.program), program);
        }
    }

    // The real entry file under a temporary XDG_CONFIG_HOME, through the installed store.
    void xdgEntryFile() {
        skip_unless_xdg_is_the_store();
        QTemporaryDir dir;
        // Saved so the value can be restored at the end.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
        // The real store builds its path from XDG_CONFIG_HOME, giving
        // config/autostart/quillnest.desktop under the temporary folder.
        autostart::install_store(platform::make_autostart_store());
        const QString file = dir.filePath(QStringLiteral("config/autostart/quillnest.desktop"));
        const QByteArray written = QByteArray::fromStdString(platform::xdg::entry_text(exe().toStdString()));

        QVERIFY(!autostart::is_enabled());
        QVERIFY(autostart::sync_with_setting(true));
        QCOMPARE(read_bytes(file), written);
        QVERIFY(autostart::is_enabled());
        QVERIFY(!autostart::needs_refresh());
        QCOMPARE(autostart::current_value(),
                 QString::fromStdString(platform::xdg::quote_exec_argument(exe().toStdString())));

        // A current entry is left as the user keeps it (comments and all).
        const QByteArray commented = "# mine\n" + written;
        QVERIFY(write_bytes(file, commented));
        QVERIFY(autostart::sync_with_setting(true));
        QCOMPARE(read_bytes(file), commented);

        // Edited into something odd, pointing elsewhere, or hidden: written again.
        for (const QByteArray &edited :
             {QByteArray(written).replace("\nExec=", "\nExec=/usr/bin/env "),
              entry_with_exec("Exec=/opt/old/quillnest"), QByteArray(written + "Hidden=true\n")}) {
            QVERIFY(write_bytes(file, edited));
            QVERIFY(autostart::sync_with_setting(true));
            QCOMPARE(read_bytes(file), written);
        }
        // Counting hidden files too, only the entry is left in the folder after the rewrites.
        QVERIFY(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1);

        // Turning the setting off deletes the file, and a second disable finds nothing and still
        // succeeds.
        QVERIFY(autostart::sync_with_setting(false));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(autostart::disable());  // nothing there is fine

        // A folder that cannot be created: enabling fails, quietly.
        QVERIFY(write_bytes(dir.filePath(QStringLiteral("blocker")), "x"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("blocker/config"))));
        // The store reads the changed variable when enable is called, so enabling fails and
        // returns false without any error showing.
        QVERIFY(!autostart::enable());
        QVERIFY(!autostart::is_enabled());

        // Cleared before the variable is restored, so later tests start with no store installed.
        autostart::install_store(nullptr);
        qputenv("XDG_CONFIG_HOME", saved);
    }

    // An unset value and a relative value must both fall back to HOME/.config.
    void xdgConfigHomeFallsBackToHome_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative") << QByteArray("relative/config");
    }
    void xdgConfigHomeFallsBackToHome() {
        QFETCH(QByteArray, xdg);
        skip_unless_xdg_is_the_store();
        const QByteArray saved_home = qgetenv("HOME");
        const QByteArray saved_xdg = qgetenv("XDG_CONFIG_HOME");
        QTemporaryDir dir;
        qputenv("HOME", QFile::encodeName(dir.path()));
        if (xdg.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", xdg);
        }
        // A store built directly here rather than installed, so only its path is checked and no
        // file is written.
        platform::XdgAutostartStore store;
        QCOMPARE(QString::fromStdString(store.entry_path()),
                 dir.filePath(QStringLiteral(".config/autostart/quillnest.desktop")));
        qputenv("HOME", saved_home);
        qputenv("XDG_CONFIG_HOME", saved_xdg);
    }
};

// Runs the test slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
