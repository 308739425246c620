#include "platform/instance.h"
#include "platform/linux/fcitx_state.h"
#include "platform/linux/linux_app_scan.h"
#include "platform/linux/x11_key_source.h"
#include "platform/linux/x11_windows.h"

#include "core/common/single_instance.h"

#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

void write_file(const QString &path, const QByteArray &content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    if (executable) {
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
}

}  // namespace

class TestLinuxPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysymsMapToEngineKeys_data() {
        QTest::addColumn<qulonglong>("keysym");
        QTest::addColumn<int>("vk");
        QTest::newRow("backspace") << qulonglong(XK_BackSpace) << 8;
        QTest::newRow("return") << qulonglong(XK_Return) << 13;
        QTest::newRow("keypad enter") << qulonglong(XK_KP_Enter) << 13;
        QTest::newRow("escape") << qulonglong(XK_Escape) << 27;
        QTest::newRow("left shift") << qulonglong(XK_Shift_L) << 160;
        QTest::newRow("right shift") << qulonglong(XK_Shift_R) << 161;
        QTest::newRow("ctrl") << qulonglong(XK_Control_R) << 17;
        QTest::newRow("alt") << qulonglong(XK_Alt_L) << 18;
        QTest::newRow("small letter") << qulonglong(XK_q) << int('Q');
        QTest::newRow("capital letter") << qulonglong(XK_Q) << int('Q');
        QTest::newRow("digit") << qulonglong(XK_7) << int('7');
        QTest::newRow("cjk keysym") << qulonglong(0x1007b14) << 0xFF;
    }
    void keysymsMapToEngineKeys() {
        QFETCH(qulonglong, keysym);
        QFETCH(int, vk);
        QCOMPARE(int(platform::x11::RecordKeyPump::vk_for_keysym(keysym)), vk);
    }

    // "please" then Super+D must not become "pleased": the logo key makes a shortcut like Ctrl and Alt,
    // while AltGr and the lock keys still type.
    void modifiersThatMakeAShortcut_data() {
        // The X protocol's modifier bits (X11/X.h, whose macros clash with Qt's headers).
        constexpr unsigned SHIFT = 1U << 0, LOCK = 1U << 1, CONTROL = 1U << 2, ALT = 1U << 3,
                           NUM_LOCK = 1U << 4, SUPER = 1U << 6, ALTGR = 1U << 7;
        QTest::addColumn<unsigned>("state");
        QTest::addColumn<bool>("shortcut");
        QTest::newRow("none") << 0U << false;
        QTest::newRow("shift") << SHIFT << false;
        QTest::newRow("caps lock") << LOCK << false;
        QTest::newRow("num lock") << NUM_LOCK << false;
        QTest::newRow("altgr") << ALTGR << false;
        QTest::newRow("ctrl") << CONTROL << true;
        QTest::newRow("alt") << ALT << true;
        QTest::newRow("super") << SUPER << true;
        QTest::newRow("super with num lock") << (SUPER | NUM_LOCK) << true;
    }
    void modifiersThatMakeAShortcut() {
        QFETCH(unsigned, state);
        QFETCH(bool, shortcut);
        QCOMPARE(platform::x11::RecordKeyPump::shortcut_state(state), shortcut);
    }

    // Fcitx 5's controller as it answers (checked against fcitx5 5.0.21): State() 0 without a focused
    // input context, 1 with the group's keyboard layout on, 2 with another input method; the name of
    // the current one, "" without a focused context.
    void fcitxLettersBelongToAnActiveInputMethodOnly_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("belong");
        QTest::newRow("not running") << false << 0 << QString() << false;
        QTest::newRow("no focused context") << true << 0 << QString() << false;
        QTest::newRow("keyboard layout") << true << 1 << QStringLiteral("keyboard-us") << false;
        QTest::newRow("pinyin") << true << 2 << QStringLiteral("pinyin") << true;
        QTest::newRow("rime") << true << 2 << QStringLiteral("rime") << true;
        QTest::newRow("a second layout made active") << true << 2 << QStringLiteral("keyboard-de") << false;
        QTest::newRow("active, name not known") << true << 2 << QString() << false;
    }
    void fcitxLettersBelongToAnActiveInputMethodOnly() {
        QFETCH(bool, running);
        QFETCH(int, state);
        QFETCH(QString, method);
        QFETCH(bool, belong);
        std::optional<platform::fcitx::State> answer;
        if (running) {
            answer = platform::fcitx::State{state, method.toStdString()};
        }
        QCOMPARE(platform::fcitx::letters_belong_to_input_method(answer), belong);
    }

    void aScriptIsNamedAfterItselfNotItsInterpreter() {
        // A terminal written in Python must match its own entry of the never-captured table.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            QSKIP("no python3 here");
        }
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("Terminator"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("#!" + python.toUtf8() + "\nimport time\ntime.sleep(30)\n"));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess child;
        child.start(script, {});
        QVERIFY(child.waitForStarted());
        const int pid = static_cast<int>(child.processId());
        std::string name;
        for (int i = 0; i < 100 && name != "terminator"; ++i) {  // until the exec has happened
            QTest::qWait(20);
            name = platform::x11::Windows::image_name_of(pid);
        }
        child.kill();
        child.waitForFinished();
        QCOMPARE(QString::fromStdString(name), QStringLiteral("terminator"));
        QCOMPARE(platform::x11::Windows::image_name_of(static_cast<int>(::getpid())).rfind("test_", 0), 0u);
    }

    // Logout sends SIGTERM: the process must hear it as a request to run its orderly shutdown, not die.
    void aTerminationSignalIsARequestToTheEventLoop() {
        const int fd = platform::termination_request_fd();
        QVERIFY(fd >= 0);
        QCOMPARE(platform::termination_request_fd(), fd);
        const auto readable = [fd] {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, 0) == 1;
        };
        QVERIFY(!readable());
        for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
            QCOMPARE(::raise(sig), 0);  // the process goes on
            QVERIFY(readable());
            platform::clear_termination_requests();
            QVERIFY(!readable());
        }
    }

    void instanceLockIsHeldUntilReleased() {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        auto first = platform::acquire_instance_lock("Quillnest_Test_Lock");
        QCOMPARE(int(first.check), int(platform::InstanceCheck::only_instance));
        QVERIFY(first.lock);
        auto second = platform::acquire_instance_lock("Quillnest_Test_Lock");
        QCOMPARE(int(second.check), int(platform::InstanceCheck::already_running));
        QVERIFY(!second.lock);
        first.lock.reset();  // what the system does when the first process ends
        auto third = platform::acquire_instance_lock("Quillnest_Test_Lock");
        QCOMPARE(int(third.check), int(platform::InstanceCheck::only_instance));

        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.filePath(QStringLiteral("missing/sub"))));
        auto fallback = platform::acquire_instance_lock("Quillnest_Test_Lock_Tmp");  // temp folder instead
        QCOMPARE(int(fallback.check), int(platform::InstanceCheck::only_instance));
    }

    // The lock and the wake channel live where no other user can reach them: a name that someone else
    // took first must never keep this user's program from starting or waking.
    void runtimeFolderIsTheUsersOwn_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("usable");
        QTest::newRow("session runtime folder") << QStringLiteral("runtime") << true;
        QTest::newRow("no runtime folder: own folder in temp") << QStringLiteral("temp") << true;
        QTest::newRow("runtime folder open to others") << QStringLiteral("open runtime") << true;
        // Another user who takes the temporary name first never turns the check off: the user's own
        // cache folder serves instead.
        QTest::newRow("temp name is a link: cache folder") << QStringLiteral("link") << true;
        QTest::newRow("temp name owned by another user: cache folder") << QStringLiteral("foreign") << true;
        QTest::newRow("temp name and cache folder unusable") << QStringLiteral("no cache") << false;
        QTest::newRow("lock name is a link") << QStringLiteral("lock link") << false;
    }
    void runtimeFolderIsTheUsersOwn() {
        QFETCH(QString, setup);
        QFETCH(bool, usable);
        QTemporaryDir base;
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        const QString temp = base.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(temp));
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString own = temp + QStringLiteral("/quillnest-") + QString::number(::getuid());
        const QString cache = base.filePath(QStringLiteral("cache"));
        const QString own_cache = cache + QStringLiteral("/quillnest-run-") + QString::number(::getuid());
        qputenv("TMPDIR", QFile::encodeName(temp));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        QString expected = own;
        if (setup == QLatin1String("runtime")) {
            expected = runtime;
        } else if (setup == QLatin1String("temp")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (setup == QLatin1String("open runtime")) {
            QFile::setPermissions(runtime, QFileDevice::Permissions(0x7777));
        } else if (setup == QLatin1String("link") || setup == QLatin1String("no cache")) {
            QVERIFY(QFile::link(runtime, own));
            qunsetenv("XDG_RUNTIME_DIR");
            expected = own_cache;
            if (setup == QLatin1String("no cache")) {
                QVERIFY(QDir().mkpath(cache));
                QVERIFY(QFile::link(runtime, own_cache));  // the cache name taken too
            }
        } else if (setup == QLatin1String("foreign")) {
            if (::geteuid() != 0) {
                QSKIP("needs root to make a folder of another user");
            }
            QVERIFY(QDir().mkdir(own));
            QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
            qunsetenv("XDG_RUNTIME_DIR");
            expected = own_cache;
        } else if (setup == QLatin1String("lock link")) {
            expected = runtime;
            QVERIFY(QFile::link(base.filePath(QStringLiteral("elsewhere")),
                                runtime + QStringLiteral("/Quillnest_Test_Lock.lock")));
        }

        auto lock = platform::acquire_instance_lock("Quillnest_Test_Lock");
        const std::string channel = platform::wake_channel_name("Quillnest_Test_Channel");
        qunsetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_CACHE_HOME");
        if (!usable) {
            QCOMPARE(int(lock.check), int(platform::InstanceCheck::check_failed));
            QVERIFY(!lock.error.empty());
            if (setup != QLatin1String("lock link")) {
                QVERIFY(channel.empty());
            }
            return;
        }
        QCOMPARE(int(lock.check), int(platform::InstanceCheck::only_instance));
        QCOMPARE(QString::fromStdString(channel), expected + QStringLiteral("/Quillnest_Test_Channel"));
        QVERIFY(QFileInfo::exists(expected + QStringLiteral("/Quillnest_Test_Lock.lock")));
        // Nobody else may enter the folder, whoever made it.
        QCOMPARE(int(QFileInfo(expected).permissions() & QFileDevice::Permissions(0x0077)), 0);
        QCOMPARE(QFileInfo(expected).ownerId(), ::getuid());
    }

    // A wake channel served by another user is not a running copy of ours: the start goes on.
    void channelOfAnotherUserIsRefused() {
        if (::geteuid() != 0) {
            QSKIP("needs root to serve a socket as another user");
        }
        QTemporaryDir shared;
        QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7777));
        const QString path = shared.filePath(QStringLiteral("channel"));
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(3);
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path) - 1);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
                ::listen(fd, 4) != 0) {
                ::_exit(4);
            }
            for (;;) {
                const int peer = ::accept(fd, nullptr, nullptr);
                char buffer[16];
                while (peer >= 0 && ::read(peer, buffer, sizeof(buffer)) > 0) {
                }
                ::close(peer);
            }
        }
        QTRY_VERIFY(QFileInfo::exists(path));
        QVERIFY(!single_instance::try_wake_existing(path, 1000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    void execProgram_data() {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << QStringLiteral("cursor %F") << QStringLiteral("cursor");
        QTest::newRow("absolute") << QStringLiteral("/opt/Claude/claude --no-sandbox %U")
                                  << QStringLiteral("/opt/Claude/claude");
        QTest::newRow("quoted with blank")
            << QStringLiteral("\"/opt/My App/app\" %u") << QStringLiteral("/opt/My App/app");
        QTest::newRow("escaped quote")
            << QStringLiteral("\"/opt/a\\\"b/app\"") << QStringLiteral("/opt/a\"b/app");
        QTest::newRow("env prefix") << QStringLiteral("env GDK_BACKEND=x11 BAMF=1 chatgpt")
                                    << QStringLiteral("chatgpt");
        QTest::newRow("empty") << QString() << QString();
    }
    void execProgram() {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QCOMPARE(QString::fromStdString(platform::xdg::exec_program(exec.toStdString())), program);
    }

    void scanFindsEntriesFoldersAndBins() {
        QTemporaryDir dir;
        const QString apps = dir.filePath(QStringLiteral("applications"));
        write_file(apps + QStringLiteral("/b-cursor.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Cursor\nExec=/opt/cursor/Cursor %F\n"
                   "[Desktop Action new]\nName=New Window\nExec=other\n");
        write_file(apps + QStringLiteral("/a-hidden.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nExec=hidden\n");
        write_file(apps + QStringLiteral("/c-link.desktop"),
                   "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
        write_file(apps + QStringLiteral("/readme.txt"), "not an entry");
        write_file(dir.filePath(QStringLiteral("opt/DeepSeek/deepseek-app")), "#!/bin/sh\n", true);
        write_file(dir.filePath(QStringLiteral("opt/DeepSeek/notes.txt")), "text");
        write_file(dir.filePath(QStringLiteral("opt/deep/er/too-deep")), "#!/bin/sh\n", true);
        write_file(dir.filePath(QStringLiteral("bin/LLM-Tool")), "#!/bin/sh\n", true);

        const auto found = platform::xdg::scan_installed(
            {apps.toStdString(), dir.filePath(QStringLiteral("no-such")).toStdString()},
            {dir.filePath(QStringLiteral("opt")).toStdString()},
            {dir.filePath(QStringLiteral("bin")).toStdString()});
        QCOMPARE(found.size(), size_t(3));
        QCOMPARE(QString::fromStdString(found[0].name), QStringLiteral("Cursor"));
        QCOMPARE(QString::fromStdString(found[0].path), QStringLiteral("/opt/cursor/Cursor"));
        QCOMPARE(QString::fromStdString(found[0].process_name), QStringLiteral("cursor"));
        QCOMPARE(QString::fromStdString(found[1].process_name), QStringLiteral("deepseek-app"));
        QCOMPARE(QString::fromStdString(found[2].name), QStringLiteral("LLM-Tool"));
        QCOMPARE(QString::fromStdString(found[2].process_name), QStringLiteral("llm-tool"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxPlatform)
#include "test_linux_platform.moc"
