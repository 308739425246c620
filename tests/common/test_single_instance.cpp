#include "core/common/single_instance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QUuid>

class TestSingleInstance : public QObject {
    Q_OBJECT

    static QString unique_name() {
        return QStringLiteral("quillnest-test-") + QUuid::createUuid().toString(QUuid::Id128);
    }

private Q_SLOTS:
    void channelNameIsPerUser() {
        QVERIFY(single_instance::channel_name().startsWith(QStringLiteral("Quillnest_SingleInstance_v1")));
    }

    void noOneListeningIsNoInstance() { QVERIFY(!single_instance::try_wake_existing(unique_name(), 100)); }

    void everyArrivalOfDataWakes() {
        const QString name = unique_name();
        int wakes = 0;
        QLocalServer *server = single_instance::start_instance_server([&wakes] { ++wakes; }, this, name);
        QVERIFY(server);
        QVERIFY(single_instance::try_wake_existing(name));
        QTRY_COMPARE(wakes, 1);
        QVERIFY(single_instance::try_wake_existing(name));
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

    void takenNameIsTakenOver() {
        // Start-up opens the channel only after nobody answered on it, so a name still taken is a
        // leftover (a socket file of a copy that crashed): the new server takes it over.
        const QString name = unique_name();
        QLocalServer first;
        QVERIFY(first.listen(name));
        int wakes = 0;
        QLocalServer *second = single_instance::start_instance_server([&wakes] { ++wakes; }, this, name);
        QVERIFY(second);
        QVERIFY(single_instance::try_wake_existing(name));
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
