#include "core/common/single_instance.h"
#include "on_windows.h"

#include "core/common/crash_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <chrono>
#include <future>

class TestSingleInstance : public QObject {
    Q_OBJECT

    // A second copy knocks from another process; here from another thread, while this one's event loop
    // serves the channel as the running copy's does.
    // From another thread while this one serves the channel (under wine a request written on the
    // serving thread itself is lost); `request` empty: a plain wake.
    static bool wake_from_elsewhere(const QString &name, const QByteArray &request = {}) {
        std::future<bool> knock = std::async(std::launch::async, [name, request] {
            return request.isEmpty() ? single_instance::try_wake_existing(name, 2000)
                                     : single_instance::send_request(request, name, 2000);
        });
        while (knock.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return knock.get();
    }

    static QString unique_name() {
        return QStringLiteral("quillnest-test-") + QUuid::createUuid().toString(QUuid::Id128);
    }

private Q_SLOTS:
    void channelNameIsPerUser() {
        QVERIFY(single_instance::channel_name().contains(QStringLiteral("Quillnest_SingleInstance_v1")));
    }

    void noOneListeningIsNoInstance() { QVERIFY(!single_instance::try_wake_existing(unique_name(), 100)); }

    // Quit lets the lock and the wake channel go first; a start that found the lock held and nobody
    // answering waits for the copy on its way out and then runs.
    void aStartWaitsForACopyOnItsWayOutThenRuns() {
        QTemporaryDir runtime;  // a lock of this test's own, whatever else runs on this machine
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qunsetenv("QUILLNEST_NO_SINGLETON");
        single_instance::Check first = single_instance::check_singleton();
        QVERIFY(first.may_run && first.lock);
        single_instance::hold(std::move(first.lock));
        const QString name = unique_name();
        QVERIFY(single_instance::start_instance_server([](const QByteArray &) {}, this, name));
        QVERIFY(!single_instance::check_singleton().may_run);
        QVERIFY(!single_instance::wait_for_exiting_copy(200).may_run);  // a copy that stays: no start

        std::future<single_instance::Check> waiting =
            std::async(std::launch::async, [] { return single_instance::wait_for_exiting_copy(5000); });
        QTest::qWait(300);
        QVERIFY(waiting.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout);
        single_instance::release();
        QVERIFY(!single_instance::try_wake_existing(name, 200));  // the channel went with the lock
        const single_instance::Check next = waiting.get();
        QVERIFY(next.may_run && next.lock);
        single_instance::release();  // again: nothing left to let go
    }

    // The request reaches the program as it was sent: "quit" from send_request, "wakeup" from a wake.
    void requestsArriveAsSent() {
        const QString name = unique_name();
        QList<QByteArray> got;
        QVERIFY(single_instance::start_instance_server([&got](const QByteArray &request) { got << request; },
                                                       this, name));
        QVERIFY(wake_from_elsewhere(name));
        QTRY_COMPARE(got.size(), 1);
        QVERIFY(wake_from_elsewhere(name, single_instance::QUIT_REQUEST));
        QTRY_COMPARE(got.size(), 2);
        QCOMPARE(got, (QList<QByteArray>{QByteArrayLiteral("wakeup"), QByteArrayLiteral("quit")}));
        single_instance::release();
    }

    void everyArrivalOfDataWakes() {
        const QString name = unique_name();
        int wakes = 0;
        QLocalServer *server =
            single_instance::start_instance_server([&wakes](const QByteArray &) { ++wakes; }, this, name);
        QVERIFY(server);
        QVERIFY(wake_from_elsewhere(name));
        QTRY_COMPARE(wakes, 1);
        QVERIFY(wake_from_elsewhere(name));
        QTRY_COMPARE(wakes, 2);

        // Whatever the content, data on a connection is a wake request; each arrival counts.
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(1000));
        socket.write("x");
        socket.flush();
        QTRY_COMPARE(wakes, 3);
        socket.write("anything else");
        socket.flush();
        QTRY_COMPARE(wakes, 4);
        socket.disconnectFromServer();

        // A connection that sends nothing is not a wake request.
        QLocalSocket silent;
        silent.connectToServer(name);
        QVERIFY(silent.waitForConnected(1000));
        QTest::qWait(100);
        QCOMPARE(wakes, 4);
        delete server;
    }

    // Anyone of this user may knock as often as they like: the log notes the first request only.
    void wakeRequestsAreLoggedOnce() {
        const QString name = unique_name();
        const auto wake_lines = [] {
            QFile log(crash_log::log_path());
            return log.open(QIODevice::ReadOnly) ? log.readAll().count("[singleton] ") : 0;
        };
        const qsizetype before = wake_lines();
        int wakes = 0;
        QLocalServer *server =
            single_instance::start_instance_server([&wakes](const QByteArray &) { ++wakes; }, this, name);
        QVERIFY(server);
        for (int i = 0; i < 20; ++i) {
            QVERIFY(wake_from_elsewhere(name));
        }
        QTRY_COMPARE(wakes, 20);
        QCOMPARE(wake_lines() - before, 1);
        delete server;
    }

    void takenNameIsTakenOver() {
        // Start-up opens the channel only after nobody answered on it, so a name still taken is a
        // leftover (a socket file of a copy that crashed): the new server takes it over.
        if (on_windows()) {
            QSKIP("a Windows pipe ends with its process: no leftover can hold the name");
        }
        const QString name = unique_name();
        QLocalServer first;
        QVERIFY(first.listen(name));
        int wakes = 0;
        QLocalServer *second =
            single_instance::start_instance_server([&wakes](const QByteArray &) { ++wakes; }, this, name);
        QVERIFY(second);
        QVERIFY(wake_from_elsewhere(name));
        QTRY_COMPARE(wakes, 1);
        delete second;
    }

    void lockTestCanBeSwitchedOff() {
        qputenv("QUILLNEST_NO_SINGLETON", "1");
        const single_instance::Check off = single_instance::check_singleton();
        QVERIFY(off.may_run);
        QVERIFY(!off.lock);
        qunsetenv("QUILLNEST_NO_SINGLETON");
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
