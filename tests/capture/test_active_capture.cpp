#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/common/json_file.h"
#include "core/settings/app_settings.h"
#include "fake_desktop.h"
#include "platform/utf8.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vk = platform::vk;

namespace {

QString s(const char *utf8) {
    return QString::fromUtf8(utf8);
}

const std::string PROMPT = "Refactor this function so that it no longer allocates";

struct Rig {
    QTemporaryDir dir;
    fake::FakeDesktop desktop;
    SourceManager sources{dir.filePath(QStringLiteral("source_settings.json")),
                          dir.filePath(QStringLiteral("none.json"))};
    double t = 50.0;
    std::unique_ptr<ActiveCapture> capture;

    explicit Rig(ActiveCapture::Options options = {}) {
        if (!options.clock) {
            options.clock = [this] { return t; };
        }
        capture = std::make_unique<ActiveCapture>(desktop, &sources, std::move(options));
        desktop.set_foreground("cursor.exe", "main.rs - Cursor", 10);
    }

    void type(const std::string &text) {
        for (const char32_t c : utf8::decode(text)) {
            capture->keyboard().feed_key(vk::PACKET, c);
        }
    }
};

QString repeat(int n) {
    QString out;
    for (int i = 0; i < n; ++i) {
        out += QChar(u'a' + i % 26);
    }
    return out;
}

}  // namespace

class TestActiveCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aProcessSwitchWithTheMouseAloneSettlesTheInput_data() {
        QTest::addColumn<QString>("process");  // empty: no window in front
        QTest::addColumn<int>("pid");
        QTest::newRow("another captured application") << s("claude.exe") << 20;
        QTest::newRow("another process of the same application") << s("cursor.exe") << 11;
        QTest::newRow("this program's own window") << s("quillnest") << 30;
        QTest::newRow("no window") << QString() << 0;
    }
    void aProcessSwitchWithTheMouseAloneSettlesTheInput() {
        QFETCH(QString, process);
        QFETCH(int, pid);
        Rig rig;
        rig.capture->capture_current_input();  // remembers the process in front
        rig.type(PROMPT);
        if (process.isEmpty()) {
            rig.desktop.set_foreground(std::nullopt);
        } else {
            rig.desktop.set_foreground(process.toStdString(), "", static_cast<std::uint32_t>(pid));
        }
        rig.capture->capture_current_input();
        const auto pending = rig.capture->pending_save();
        QVERIFY(pending.has_value());
        QCOMPARE(*pending, (PendingCapture{QString::fromStdString(PROMPT), s("Cursor")}));
        QVERIFY(!rig.capture->pending_save());
    }

    void theSameProcessInFrontKeepsTheInput() {
        Rig rig;
        rig.capture->capture_current_input();
        rig.type(PROMPT);
        rig.capture->capture_current_input();
        QVERIFY(!rig.capture->pending_save());
        QCOMPARE(rig.capture->live_buffer(), QString::fromStdString(PROMPT));
    }

    void currentWindowInfo_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("own");  // a window of this very process
        QTest::newRow("captured") << s("cursor.exe") << false << false << s("Cursor") << false;
        QTest::newRow("this program, whatever its name")
            << s("cursor.exe") << true << true << QString() << true;
        QTest::newRow("this program, capture all") << s("quillnest") << true << true << QString() << true;
        QTest::newRow("linux name") << s("cursor") << false << false << s("Cursor") << false;
        QTest::newRow("not captured") << s("explorer.exe") << false << false << QString() << false;
        QTest::newRow("excluded, capture all") << s("winword.exe") << true << false << QString() << false;
        QTest::newRow("excluded, capture all and excluded")
            << s("winword.exe") << true << true << s("Word") << false;
        QTest::newRow("unreadable image name") << QString() << true << true << QString() << false;
    }
    void currentWindowInfo() {
        QFETCH(QString, process);
        QFETCH(bool, all);
        QFETCH(bool, excluded);
        QFETCH(QString, source);
        QFETCH(bool, own);
        Rig rig;
        rig.capture->set_capture_all(all, excluded);
        rig.desktop.set_foreground(process.toStdString(), "Doc",
                                   own ? static_cast<std::uint32_t>(QCoreApplication::applicationPid()) : 5);
        rig.capture->capture_current_input();
        const auto [name, src] = rig.capture->current_window_info();
        QCOMPARE(name, process.isEmpty() ? s("unknown") : process);
        QCOMPARE(src, source);
    }

    void typingInAnExcludedApplicationFollowsTheSwitches() {
        Rig rig;
        rig.desktop.set_foreground("winword.exe", "Report", 40);
        rig.capture->set_capture_all(true, false);
        rig.type(PROMPT);
        rig.capture->keyboard().feed_key(vk::RETURN, 0);
        QVERIFY(!rig.capture->pending_save());
        rig.capture->set_capture_all(true, true);
        rig.type(PROMPT);
        rig.capture->keyboard().feed_key(vk::RETURN, 0);
        QCOMPARE(rig.capture->pending_save()->source_name, s("Word"));
    }

    void sensitiveTextsFollowTheSettingsFile() {
        const QString settings =
            qEnvironmentVariable("APPDATA") + QStringLiteral("/Quillnest/app_settings.json");
        QFile::remove(settings);
        ActiveCapture::Options options;  // the default guard, and the setting as the program hands it in
        options.block_sensitive = [] { return app_settings::block_sensitive(); };
        Rig rig(std::move(options));
        const std::string secret = "my password: hunter2hunter2 for the staging box";
        rig.type(secret);
        rig.capture->keyboard().feed_key(vk::RETURN, 0);
        QVERIFY(!rig.capture->pending_save());
        QVERIFY(json_file::write_bytes_atomic(settings,
                                              QByteArrayLiteral("{\"capture_block_sensitive\": false}")));
        rig.type(secret);
        rig.capture->keyboard().feed_key(vk::RETURN, 0);
        QCOMPARE(rig.capture->pending_save()->text, QString::fromStdString(secret));
        QFile::remove(settings);
    }

    void withoutTheSettingTheGuardStaysOn() {
        const QString settings =
            qEnvironmentVariable("APPDATA") + QStringLiteral("/Quillnest/app_settings.json");
        QVERIFY(json_file::write_bytes_atomic(settings,
                                              QByteArrayLiteral("{\"capture_block_sensitive\": false}")));
        Rig rig;  // no setting handed in
        rig.type("my password: hunter2hunter2 for the staging box");
        rig.capture->keyboard().feed_key(vk::RETURN, 0);
        QVERIFY(!rig.capture->pending_save());
        QFile::remove(settings);
    }

    void workerAppliesTheConfiguredBounds_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("minChars");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<int>("emitted");  // -1: nothing
        QTest::newRow("30 under a minimum of 50") << 30 << 50 << 2000 << -1;
        QTest::newRow("30 over a minimum of 10") << 30 << 10 << 2000 << 30;
        QTest::newRow("2500 over a maximum of 2000") << 2500 << 30 << 2000 << 2000;
        QTest::newRow("exactly the maximum") << 2000 << 30 << 2000 << 2000;
    }
    void workerAppliesTheConfiguredBounds() {
        QFETCH(int, length);
        QFETCH(int, minChars);
        QFETCH(int, maxChars);
        QFETCH(int, emitted);
        Rig rig;
        CaptureWorker worker(rig.capture.get(), minChars, maxChars);
        QSignalSpy spy(&worker, &CaptureWorker::captured);
        rig.capture->enqueue(repeat(length).toStdString(), "Cursor");
        worker.poll_once();
        if (emitted < 0) {
            QCOMPARE(spy.size(), 0);
        } else {
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy[0][0].toString(), repeat(emitted));
            QCOMPARE(spy[0][1].toString(), s("Cursor"));
        }
    }

    void workerCutsByCodePoints() {
        Rig rig;
        CaptureWorker worker(rig.capture.get(), 5, 200);
        QSignalSpy spy(&worker, &CaptureWorker::captured);
        QString text;
        for (int i = 0; i < 250; ++i) {
            text += s("😀");
        }
        rig.capture->enqueue(text.toStdString(), "x");
        worker.poll_once();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].toString(), text.left(400));  // 200 characters, 400 UTF-16 units
    }

    void workerSuppressesRepeats() {
        Rig rig;
        CaptureWorker worker(rig.capture.get(), 30, 2000);
        QSignalSpy spy(&worker, &CaptureWorker::captured);
        const QString a = repeat(40);
        const QString b = repeat(41);
        const QString longer = repeat(2500);
        const QString sameHead = repeat(2000) + s("-different tail");
        const std::pair<QString, const char *> queue[] = {
            {a, "Cursor"},          {a, "Claude"},         // same text, other source: a repeat
            {b, "Cursor"},          {a, "Cursor"},         // after another text: emitted again
            {s("short"), "Cursor"}, {a, "Cursor"},         // a dropped capture does not reset the last text
            {longer, "Cursor"},     {sameHead, "Cursor"},  // equal after the cut
        };
        for (const auto &[text, source] : queue) {
            rig.capture->enqueue(text.toStdString(), source);
        }
        for (size_t i = 0; i < std::size(queue); ++i) {
            worker.poll_once();
        }
        QStringList emitted;
        for (const auto &args : spy) {
            emitted << args[0].toString().left(41);
        }
        QCOMPARE(emitted, (QStringList{a, b, a, longer.left(41)}));
    }

    void workerTakesOnePendingCapturePerCycleInOrder() {
        Rig rig;
        CaptureWorker worker(rig.capture.get());
        QSignalSpy spy(&worker, &CaptureWorker::captured);
        for (int i = 0; i < 3; ++i) {
            rig.capture->enqueue(repeat(30 + i).toStdString(), "Cursor");
        }
        for (int cycle = 1; cycle <= 4; ++cycle) {
            worker.poll_once();
            QCOMPARE(spy.size(), qsizetype(std::min(cycle, 3)));
        }
        QCOMPARE(spy[2][0].toString(), repeat(32));
    }

    void workerThreadDeliversToTheGuiThreadAndStops() {
        Rig rig;
        CaptureWorker worker(rig.capture.get(), 30, 2000, nullptr, 10);
        QStringList received;
        bool onGuiThread = true;
        connect(&worker, &CaptureWorker::captured, this, [&](const QString &text, const QString &) {
            onGuiThread = onGuiThread && QThread::currentThread() == thread();
            received << text;
        });
        rig.capture->capture_current_input();  // the worker starts from the process in front
        worker.start();
        rig.type(PROMPT);  // settled by the foreground check after a switch of process
        rig.desktop.set_foreground("claude.exe", "", 99);
        QTRY_COMPARE(received, QStringList{QString::fromStdString(PROMPT)});
        QVERIFY(onGuiThread);
        // A bound changed while the thread runs applies to the next capture.
        worker.set_min_chars(100);
        const QString longEnough = repeat(100);
        rig.capture->enqueue(PROMPT + " again", "Claude");
        rig.capture->enqueue(longEnough.toStdString(), "Claude");
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last(), longEnough);
        QElapsedTimer timer;
        timer.start();
        worker.stop();
        QVERIFY(timer.elapsed() < 1000);  // the half-second sleep is cut short
        QVERIFY(worker.isFinished());
    }
};

QTEST_GUILESS_MAIN(TestActiveCapture)
#include "test_active_capture.moc"
