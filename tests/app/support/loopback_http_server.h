// A small HTTP server on 127.0.0.1 for the tests of the tag sources' downloads: it answers each
// request with what the test's handler returns, on the thread that made it (spin that thread's
// event loop with waitUntil while waiting). No machine running the tests has internet.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>

namespace velora_test {

struct HttpAnswer {
    int status = 200;
    QString reason = QStringLiteral("OK");
    QList<QPair<QByteArray, QByteArray>> headers;  // Content-Length is added
    QByteArray body;
    bool silent = false;  // never answer (time-outs)
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpAnswer(const QByteArray& path)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }

    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    quint16 port() const { return server_.serverPort(); }

    // The heads of the requests received so far (request line and header lines).
    QList<QByteArray> requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                buffer->clear();
                {
                    QMutexLocker lock(&mutex_);
                    requests_.append(head);
                }
                const QByteArray path = head.split(' ').value(1);
                answer(socket, handler_(path));
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    static void answer(QTcpSocket* socket, const HttpAnswer& answer) {
        if (answer.silent)
            return;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' +
                              answer.reason.toLatin1() + "\r\n";
        for (const auto& [name, value] : answer.headers)
            response += name + ": " + value + "\r\n";
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        response += answer.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    Handler handler_;
    QTcpServer server_;
    mutable QMutex mutex_;
    QList<QByteArray> requests_;
};

// Runs the calling thread's event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 30'000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace velora_test
