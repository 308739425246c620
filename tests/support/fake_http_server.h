/*
 * A loopback HTTP server whose QObject lives on its own QThread. All socket work (accept, read,
 * trickle) runs there, while route and requests are called from the test thread and share routes_
 * and requests_ under mutex_. Setup and teardown run on the server thread through blocking queued
 * calls, so port_ is known before the constructor returns and the QTcpServer is deleted on the
 * thread that owns it. Each connection buffers bytes until the header block and a body of
 * Content-Length bytes have arrived. It then records the request, looks up "METHOD path" and
 * answers once with Connection: close.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A scripted HTTP/1.1 server on 127.0.0.1, running on its own thread so that a blocking client can
// talk to it from the test's thread. Each route ("POST /v1/chat/completions") answers with a fixed
// response, never answers at all, or answers a byte at a time; every request is recorded.
struct FakeResponse {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    bool hang = false;     // accept the request and never answer
    QByteArray headers{};  // further header lines, each ending in CR LF ("Location: /x\r\n")
    int trickle_ms = 0;    // when set: send the body one byte every trickle_ms milliseconds
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    // The thread must be running before the blocking call below, or that call would wait forever;
    // listening on port 0 lets the system choose a free port.
    FakeHttpServer() {
        thread_.start();
        moveToThread(&thread_);
        QMetaObject::invokeMethod(
            this,
            [this] {
                server_ = new QTcpServer(this);
                connect(server_, &QTcpServer::newConnection, this, &FakeHttpServer::accept);
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    // Deleting server_ also deletes the sockets parented to it, and through them their trickle
    // timers.
    ~FakeHttpServer() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete server_;
                server_ = nullptr;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // A later call for the same key replaces the earlier response; the key must match the
    // request's method and path exactly, query string included.
    void route(const QByteArray &method_and_path, const FakeResponse &response) {
        const std::lock_guard<std::mutex> lock(mutex_);
        routes_[method_and_path] = response;
    }

    std::vector<RecordedRequest> requests() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void accept() {
        // Drains every pending connection, because a single newConnection signal can stand for
        // several.
        while (QTcpSocket *socket = server_->nextPendingConnection()) {
            socket->setParent(server_);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket) {
        // The buffer is keyed by socket, so two connections sending at once do not mix their
        // bytes.
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        RecordedRequest request;
        // Splitting on LF and trimming each line also drops the CR; when a header repeats, the
        // last value wins.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
            }
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // For example, with the blank line at 100 and Content-Length 20, the request is complete
        // only at 124 buffered bytes.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        // Any bytes past the body are dropped with the buffer.
        buffers_.erase(socket);

        FakeResponse response{404, "Not Found", "{\"error\": \"no such route\"}", false};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the route lookup, so unrouted and hanging requests appear in
            // requests() too.
            requests_.push_back(request);
            const auto it = routes_.find(request.method + ' ' + request.path);
            if (it != routes_.end()) {
                response = it->second;
            }
        }
        if (response.hang) {
            // The socket stays open with nothing sent until the client gives up or the server is
            // destroyed.
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        out += "Content-Type: application/json\r\nConnection: close\r\n" + response.headers;
        // Content-Length is the full body size even when trickled, so the client waits for every
        // byte.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        if (response.trickle_ms > 0) {
            socket->write(out);
            trickle(socket, response.body, response.trickle_ms);
            return;
        }
        out += response.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    // A server that is never quite silent: one byte at a time, until the body or the connection ends.
    void trickle(QTcpSocket *socket, const QByteArray &body, int interval_ms) {
        // Parented to the socket, so the timer goes when the socket does; the shared counter
        // carries the position from one timeout to the next.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
            // Also stops once the client has gone, so no write is made to a closed connection.
            if (*sent >= body.size() || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(interval_ms);
    }

    QThread thread_;
    QTcpServer *server_ = nullptr;
    quint16 port_ = 0;
    std::map<QTcpSocket *, QByteArray> buffers_;
    mutable std::mutex mutex_;
    std::map<QByteArray, FakeResponse> routes_;
    std::vector<RecordedRequest> requests_;
};
