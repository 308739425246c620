/*
 * Keeps one running copy per user with the platform instance lock and a local wake channel. A new
 * start calls check_singleton; when the lock is held it sends a request on the channel, and when
 * no one answers it can call wait_for_exiting_copy to poll the lock until the copy on its way out
 * lets go. The running copy keeps its lock through hold and serves the channel from
 * start_instance_server, both kept in function-local statics. release closes that server and drops
 * the lock, so a later start takes over.
 */
#include "core/common/single_instance.h"

#include "core/common/crash_log.h"
#include "platform/fatal_handler.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <memory>

namespace single_instance {

QString channel_name() {
    return QString::fromStdString(platform::wake_channel_name(CHANNEL_BASE));
}

Check check_singleton() {
    Check result;
    // With the test switched off, the default Check lets this process run without holding any
    // lock.
    if (qEnvironmentVariable("QUILLNEST_NO_SINGLETON") == QLatin1String("1")) {
        return result;
    }
    try {
        platform::InstanceResult lock = platform::acquire_instance_lock(MUTEX_NAME);
        switch (lock.check) {
            case platform::InstanceCheck::only_instance:
                result.lock = std::move(lock.lock);
                break;
            case platform::InstanceCheck::already_running:
                result.may_run = false;
                break;
            // A lock that cannot be tested is logged with a stack trace and leaves may_run true,
            // so this process starts anyway.
            case platform::InstanceCheck::check_failed:
                crash_log::write(QStringLiteral("[singleton] 互斥体检测失败，已跳过: ") +
                                 QString::fromStdString(lock.error) + QLatin1Char('\n') +
                                 QString::fromStdString(platform::stack_trace()));
                break;
        }
    } catch (...) {
        crash_log::write(QStringLiteral("[singleton] 互斥体检测失败，已跳过: ") +
                         crash_log::describe(std::current_exception()));
    }
    return result;
}

namespace {

// This process's lock and wake channel, between start-up and the way out (GUI thread).
std::unique_ptr<platform::InstanceLock> &held_lock() {
    // A function-local static is built on first use, so no order of static initialisation between
    // files matters.
    static std::unique_ptr<platform::InstanceLock> lock;
    return lock;
}

QPointer<QLocalServer> &served_channel() {
    // QPointer becomes null once the server is deleted, for example with its parent, so release
    // never closes a deleted server.
    static QPointer<QLocalServer> server;
    return server;
}

}  // namespace

Check wait_for_exiting_copy(int wait_ms) {
    Check check = check_singleton();
    // Polls every EXIT_POLL_MS until the lock is free or the wait is used up. With the defaults
    // that is at most 25 sleeps and 26 checks.
    for (int waited = 0; !check.may_run && waited < wait_ms; waited += EXIT_POLL_MS) {
        QThread::msleep(EXIT_POLL_MS);
        check = check_singleton();
    }
    if (check.may_run) {
        crash_log::write(QStringLiteral("[singleton] 上一个实例已退出，本实例启动"));
    }
    return check;
}

void hold(std::unique_ptr<platform::InstanceLock> lock) {
    held_lock() = std::move(lock);
}

void release() {
    // The channel is closed before the lock goes, so a start that finds the lock free also finds
    // no one answering on the channel.
    if (QLocalServer *server = served_channel().data()) {
        server->close();
    }
    held_lock().reset();
}

bool try_wake_existing(const QString &name, int timeout_ms) {
    return send_request(QByteArrayLiteral("wakeup"), name, timeout_ms);
}

bool send_request(const QByteArray &request, const QString &name, int timeout_ms) {
    // An empty name means no channel for this user, which counts as no running copy.
    if (name.isEmpty()) {
        return false;
    }
    try {
        QLocalSocket socket;
        socket.connectToServer(name);
        // No listener within timeout_ms answers false, the case in which this start may be the
        // only copy.
        if (!socket.waitForConnected(timeout_ms)) {
            socket.abort();
            return false;
        }
        if (!platform::peer_is_same_user(static_cast<std::intptr_t>(socket.socketDescriptor()))) {
            // Someone else answers on our name: this is not a copy of ours, so this one starts.
            socket.abort();
            crash_log::write(QStringLiteral("[singleton] 单实例通道由其他用户占用，已忽略: ") + name);
            return false;
        }
        socket.write(request);
        socket.flush();
        // The answer rests on connecting and on the peer's user, not on whether this write
        // finished within the time.
        socket.waitForBytesWritten(timeout_ms);
        socket.disconnectFromServer();
        return true;
    } catch (...) {
        // Any exception counts as no running copy.
        return false;
    }
}

QLocalServer *start_instance_server(const std::function<void(const QByteArray &)> &on_request,
                                    QObject *parent, const QString &name) {
    if (name.isEmpty()) {
        crash_log::write(QStringLiteral("[singleton] 没有仅限本用户的文件夹，未开启单实例通道"));
        return nullptr;
    }
    auto *server = new QLocalServer(parent);
    // UserAccessOption limits who may connect to the user who created the channel, where the
    // platform supports it.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(name);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError) {
        // A stale socket file of a copy that crashed: nobody answered the wake test, so it is unused.
        QLocalServer::removeServer(name);
        listening = server->listen(name);
    }
    if (!listening) {
        crash_log::write(QStringLiteral("[singleton] 监听单实例通道失败: ") + server->errorString());
        delete server;
        return nullptr;
    }
    // Kept so that release can close this server on the way out.
    served_channel() = server;
    // The log notes the first wake request of a run only: anyone of this user can connect as often as
    // they like, and the log must not grow with it.
    auto logged = std::make_shared<bool>(false);
    QObject::connect(server, &QLocalServer::newConnection, server, [server, on_request, logged] {
        // Takes every pending connection in turn; each socket deletes itself once its peer
        // disconnects.
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // logged is shared by every connection through the shared_ptr, so the log line is
            // written once per server rather than once per connection.
            auto on_data = [socket, on_request, logged] {
                // Exceptions from reading or from on_request end here, so none leaves the Qt slot
                // that runs this.
                try {
                    const QByteArray request = socket->readAll();
                    if (!*logged) {
                        *logged = true;
                        crash_log::write(QStringLiteral("[singleton] 收到唤醒请求，显示窗口"));
                    }
                    on_request(request);
                } catch (...) {
                }
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, on_data);
            // Data that arrived before readyRead was connected is handled at once, rather than
            // waiting for a signal that may not come again.
            if (socket->bytesAvailable() > 0) {
                on_data();
            }
        }
    });
    return server;
}

}  // namespace single_instance
