#include "RequestGate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

namespace {

// How long a refused connection is drained before it is dropped, so that the
// client can read the answer instead of a reset.
constexpr int drainMs = 2000;

QByteArray refusal(int status, const char *reason, const QString &detail)
{
    const QByteArray body =
        QJsonDocument(QJsonObject {{QStringLiteral("detail"), detail}}).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Follows the requests on one connection, reading nothing: it only peeks at
// what arrived before the HTTP server takes it.
class RequestWatcher : public QObject
{
public:
    RequestWatcher(QTcpSocket *socket, const RequestGate *gate)
        : QObject(socket), m_socket(socket), m_gate(gate)
    {
        // Connected before the HTTP server's own receiver, so it runs first.
        connect(socket, &QTcpSocket::readyRead, this, &RequestWatcher::inspect);
    }

private:
    void inspect()
    {
        QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
        while (!fresh.isEmpty()) {
            if (m_bodyLeft > 0) {
                const qint64 taken = std::min<qint64>(m_bodyLeft, fresh.size());
                m_bodyLeft -= taken;
                fresh.remove(0, taken);
                continue;
            }
            m_head += fresh;
            fresh.clear();
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > RequestGate::maxHeaderBytes)
                    return refuse(431, "Request Header Fields Too Large", QStringLiteral("请求头过大"));
                return;
            }
            const QByteArray head = m_head.left(end);
            fresh = m_head.mid(end + 4); // the body, and perhaps the next request
            m_head.clear();
            if (!startRequest(head))
                return;
        }
    }

    // Reads the header block of one request; false when the watch ends.
    bool startRequest(const QByteArray &head)
    {
        if (head.size() > RequestGate::maxHeaderBytes) {
            refuse(431, "Request Header Fields Too Large", QStringLiteral("请求头过大"));
            return false;
        }
        qint64 length = 0;
        bool hasLength = false;
        bool websocket = false;
        bool connectionUpgrade = false;
        const QList<QByteArray> lines = head.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                refuse(411, "Length Required", QStringLiteral("请求体必须给出长度"));
                return false;
            }
            if (name == "upgrade")
                websocket = value.toLower() == "websocket";
            if (name == "connection")
                connectionUpgrade = value.toLower().contains("upgrade");
            if (name != "content-length")
                continue;
            bool ok = false;
            const qint64 parsed = value.toLongLong(&ok);
            if (!ok || parsed < 0 || (hasLength && parsed != length)) {
                refuse(400, "Bad Request", QStringLiteral("请求体长度无效"));
                return false;
            }
            length = parsed;
            hasLength = true;
        }
        const QByteArray target = lines.value(0).split(' ').value(1);
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        if (length > m_gate->limitFor(path)) {
            refuse(413, "Payload Too Large", QStringLiteral("请求体过大"));
            return false;
        }
        if (websocket && connectionUpgrade) {
            // From here on the connection speaks WebSocket, which has its own
            // limits, or it is closed.
            disconnect(m_socket, nullptr, this, nullptr);
            return false;
        }
        m_bodyLeft = length;
        return true;
    }

    // Answers in place of the HTTP server, which never sees the request, and
    // drains the connection for a moment before dropping it.
    void refuse(int status, const char *reason, const QString &detail)
    {
        qInfo("[Http] refused a request from %s: %d", qPrintable(m_socket->peerAddress().toString()), status);
        disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->write(refusal(status, reason, detail));
        m_socket->readAll();
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->readAll(); });
        QTimer::singleShot(drainMs, this, [this] { m_socket->abort(); });
    }

    QTcpSocket *const m_socket;
    const RequestGate *const m_gate; // the server outlives its connections
    QByteArray m_head;    // the header block being received
    qint64 m_bodyLeft = 0; // bytes of the current body still to come
};

} // namespace

RequestGate::RequestGate(qint64 maxBodyBytes, QObject *parent)
    : QTcpServer(parent), m_maxBodyBytes(maxBodyBytes)
{
}

void RequestGate::setPathLimit(const QByteArray &path, qint64 maxBodyBytes)
{
    m_pathLimits.insert(path, maxBodyBytes);
}

qint64 RequestGate::limitFor(const QByteArray &path) const
{
    return m_pathLimits.value(path, m_maxBodyBytes);
}

void RequestGate::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    new RequestWatcher(socket, this);
    addPendingConnection(socket);
}
