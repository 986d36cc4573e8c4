#pragma once

// A hostile or odd HTTP/1.1 server on loopback for client tests: each request
// (read whole, body included) is answered as the test's script says: bytes
// then close, nothing at all, a body that never ends, or bytes sent slowly.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

class ScriptedHttpServer : public QObject
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray headers; // as sent, lower-cased
        QByteArray body;
    };

    struct Answer {
        enum class Kind { bytes, silence, endless, trickle } kind = Kind::bytes;
        // bytes, trickle: the whole response; endless: the head, after which the body never ends
        QByteArray bytes;
        int intervalMs = 0; // trickle: the head at once, then one byte of the body each interval
    };

    // A complete response with a body.
    static Answer reply(int status, const QByteArray &body, const QByteArray &extraHeaders = {})
    {
        return {Answer::Kind::bytes, "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: "
                                         + QByteArray::number(body.size()) + "\r\nConnection: close\r\n"
                                         + extraHeaders + "\r\n" + body};
    }
    static Answer redirect(const QByteArray &location)
    {
        return reply(302, {}, "Location: " + location + "\r\n");
    }
    static Answer silence() { return {Answer::Kind::silence, {}}; }
    static Answer endless(int status = 200)
    {
        return {Answer::Kind::endless, "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n\r\n"};
    }

    // A slow sender: answer's head at once, then its body a byte at a time.
    static Answer trickle(const Answer &answer, int intervalMs)
    {
        return {Answer::Kind::trickle, answer.bytes, intervalMs};
    }

    explicit ScriptedHttpServer(std::function<Answer(const Request &)> script, QObject *parent = nullptr)
        : QObject(parent), m_script(std::move(script))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
    const QList<Request> &requests() const { return m_requests; }
    // Connections open now (a client that aborts closes its own).
    int openConnections() const { return m_open; }

private:
    void serve(QTcpSocket *socket)
    {
        ++m_open;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_open;
            socket->deleteLater();
        });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer->left(headEnd).toLower();
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer->size() < headEnd + 4 + length)
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            Request request {requestLine.value(0), requestLine.value(1), head, buffer->mid(headEnd + 4, length)};
            buffer->remove(0, headEnd + 4 + length);
            m_requests.append(request);
            answer(socket, m_script(request));
        });
    }

    void answer(QTcpSocket *socket, const Answer &answer)
    {
        switch (answer.kind) {
        case Answer::Kind::bytes:
            socket->write(answer.bytes);
            socket->disconnectFromHost();
            break;
        case Answer::Kind::silence:
            break;
        case Answer::Kind::endless: {
            socket->write(answer.bytes);
            auto *timer = new QTimer(socket);
            const QByteArray chunk(64 * 1024, 'x');
            connect(timer, &QTimer::timeout, socket, [socket, chunk] {
                if (socket->bytesToWrite() < 1024 * 1024)
                    socket->write(chunk);
            });
            timer->start(1);
            break;
        }
        case Answer::Kind::trickle: {
            const qsizetype headEnd = answer.bytes.indexOf("\r\n\r\n") + 4;
            socket->write(answer.bytes.left(headEnd));
            auto *timer = new QTimer(socket);
            auto rest = std::make_shared<QByteArray>(answer.bytes.mid(headEnd));
            connect(timer, &QTimer::timeout, socket, [socket, timer, rest] {
                if (rest->isEmpty()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(rest->left(1));
                rest->remove(0, 1);
            });
            timer->start(answer.intervalMs);
            break;
        }
        }
    }

    std::function<Answer(const Request &)> m_script;
    QTcpServer m_server;
    QList<Request> m_requests;
    int m_open = 0;
};
