#include "platform/instance.h"
#include "platform/linux/linux_app_scan.h"
#include "platform/linux/x11_key_source.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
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

    void wakeChannelIsPerUser() {
        const std::string name = platform::wake_channel_name("Quillnest_SingleInstance_v1");
        QCOMPARE(QString::fromStdString(name),
                 QStringLiteral("Quillnest_SingleInstance_v1-") + QString::number(::getuid()));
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
