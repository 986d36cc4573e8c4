#include "RequestGate.h"

#include "FileStream.h"
#include "WebSocketUpgrade.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

#include <sys/resource.h>
#include <sys/socket.h>

namespace {

// How long a refused connection is drained before it is dropped, so that the
// client can read the answer instead of a reset.
constexpr int drainMs = 2000;
// Descriptors kept for the service's own files and the connections being refused.
constexpr int spareDescriptors = 64;

QByteArray refusal(int status, const char *reason, const QString &detail)
{
    const QByteArray body =
        QJsonDocument(QJsonObject {{QStringLiteral("detail"), detail}}).toJson(QJsonDocument::Compact);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// The connections the descriptor limit leaves room for.
int connectionsThatFit(int wanted)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    return int(std::clamp<rlim_t>(limit.rlim_cur - std::min<rlim_t>(limit.rlim_cur, spareDescriptors), 1, rlim_t(wanted)));
}

// Follows the frames a client sends on a connection upgraded to a WebSocket,
// for the one rule the WebSocket side does not hold it to: every frame from
// a client carries a mask. It looks at each frame's header before the
// WebSocket side reads it, and in place of a frame without a mask puts a
// close frame of code 1002 (protocol error) from the client: the WebSocket
// side answers it with its own and closes, as on any other breach of the
// protocol, having taken nothing of the unmasked frame.
//
// The WebSocket side reads at each readyRead, after this; to know which
// bytes it left unread, this lets it read at once (raising readyRead
// within its own turn) and counts what is left.
class MaskWatch : public QObject
{
public:
    explicit MaskWatch(QTcpSocket *socket)
        : QObject(socket), m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &MaskWatch::inspect);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { m_answered = true; });
    }

private:
    void inspect()
    {
        // Until the 101 is queued the buffer starts with the upgrade request,
        // which the WebSocket side has not read yet.
        if (m_nested || (!m_answered && m_socket->bytesToWrite() == 0))
            return;
        const QByteArray buffer = m_socket->peek(m_socket->bytesAvailable());
        for (qsizetype i = m_seen; i < buffer.size();) {
            if (m_payloadLeft > 0) {
                const qint64 skipped = std::min<qint64>(m_payloadLeft, buffer.size() - i);
                m_payloadLeft -= skipped;
                i += skipped;
                continue;
            }
            m_header += buffer.at(i++);
            if (m_header.size() == 2 && !(m_header.at(1) & 0x80))
                return refuse(i - 2); // the first byte of the frame is still unread: the WebSocket side reads two at once
            const int length = m_header.size() < 2 ? 0 : m_header.at(1) & 0x7f;
            const int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
            if (m_header.size() < 2 + extra + 4)
                continue;
            m_payloadLeft = length;
            if (extra > 0) {
                m_payloadLeft = 0;
                for (int b = 0; b < extra; ++b)
                    m_payloadLeft = (m_payloadLeft << 8) | quint8(m_header.at(2 + b));
            }
            m_header.clear();
        }
        m_nested = true;
        Q_EMIT m_socket->readyRead();
        m_nested = false;
        m_seen = m_socket->bytesAvailable();
    }

    // Puts the close frame where the unmasked frame starts, `at` bytes into
    // what is unread, and stops watching.
    void refuse(qsizetype at)
    {
        qInfo("[Http] a WebSocket frame without a mask from %s", qPrintable(m_socket->peerAddress().toString()));
        const QByteArray reason = "client frames must be masked";
        QByteArray close("\x88", 1);
        close += char(0x80 | (2 + reason.size()));
        close += QByteArray(4, '\0'); // a mask of zeros leaves the payload as it is
        close += QByteArray("\x03\xea", 2) + reason;
        const QByteArray unread = m_socket->read(m_socket->bytesAvailable()).left(at) + close;
        for (auto it = unread.crbegin(); it != unread.crend(); ++it)
            m_socket->ungetChar(*it);
        disconnect(m_socket, nullptr, this, nullptr);
        deleteLater();
    }

    QTcpSocket *const m_socket;
    bool m_answered = false; // the 101 went out
    bool m_nested = false;
    qint64 m_seen = 0;       // bytes at the front of the buffer already looked at
    QByteArray m_header;     // of the frame being received, up to its mask
    quint64 m_payloadLeft = 0;
};

// Follows the requests on one connection, reading nothing but what no
// request may bring: it peeks at what arrived before the HTTP server takes
// it, and keeps the time.
//
// The HTTP server takes one request from the socket at each readyRead, and
// raises readyRead again while bytes are left; so what the watch has seen
// but the server has not yet taken is counted after each of the server's
// turns (serverTook), and only what lies beyond it is new.
//
// Requests are answered one at a time. One that comes before the answer to
// the previous one is out (pipelined), or any that follows a request with
// "Connection: close", is dropped unread, and the connection closes once
// the answer is out.
class RequestWatcher : public QObject
{
public:
    RequestWatcher(QTcpSocket *socket, RequestGate *gate)
        : QObject(socket), m_socket(socket), m_gate(gate)
    {
        // Connected before the HTTP server's own receiver, so it runs first.
        m_reading = connect(socket, &QTcpSocket::readyRead, this, &RequestWatcher::inspect);
        connect(socket, &QTcpSocket::bytesWritten, this, &RequestWatcher::answerGoingOut);
        m_clock.setSingleShot(true);
        connect(&m_clock, &QTimer::timeout, this, &RequestWatcher::timedOut);
        restartClock();
    }

    ~RequestWatcher() override { releaseBody(); }

    // Once the HTTP server has its receiver: runs after it.
    void followServer() { connect(m_socket, &QTcpSocket::readyRead, this, &RequestWatcher::serverTook); }

private:
    // answering: a request is whole and its answer not yet all out; the
    // route's own limits bound the time until it starts, and from then on
    // it must move. upgrading: a WebSocket upgrade is whole and the HTTP
    // server has it; the clock of its header block runs on until its
    // answer, the 101, is on its way.
    enum class State { waiting, header, body, answering, upgrading, done };

    void restartClock() { m_clock.start(m_gate->limits().requestTimeoutMs); }

    void answerGoingOut()
    {
        if (m_state == State::upgrading) {
            if (!m_handedOver)
                return; // the answer to an earlier request
            // The 101, or the WebSocket side's refusal: from here on the
            // connection speaks WebSocket, which has its own limits, or it is closed.
            m_state = State::done;
            m_clock.stop();
            disconnect(m_socket, nullptr, this, nullptr);
            return;
        }
        if (m_state != State::answering)
            return;
        m_answerMoved = true;
        if (m_socket->bytesToWrite() > 0 || FileStream::isSending(m_socket)) {
            restartClock(); // the answer is moving
            return;
        }
        if (m_closing) {
            m_state = State::done;
            m_clock.stop();
            m_socket->disconnectFromHost();
            return;
        }
        // The wait for the next request starts afresh.
        m_state = State::waiting;
        restartClock();
    }

    // The HTTP server takes every connection off a socket that it hands to
    // its WebSocket side, ours too, in the readyRead that brought the upgrade;
    // this runs just after it. Handed over, the socket's next bytes written
    // are the upgrade's answer, and what came after the upgrade was for the
    // WebSocket side. Not handed over, the HTTP server took the upgrade for a
    // plain request, which the route may leave unanswered: the clock runs on,
    // and what came after it is the next request.
    void followHandover()
    {
        if (m_state != State::upgrading)
            return;
        m_handedOver = !m_reading;
        connect(m_socket, &QTcpSocket::bytesWritten, this, &RequestWatcher::answerGoingOut, Qt::UniqueConnection);
        QByteArray after = std::exchange(m_afterUpgrade, {});
        if (m_handedOver) {
            new MaskWatch(m_socket);
            return;
        }
        m_state = State::answering;
        m_answerMoved = false;
        m_finishedNow = false; // the server took the upgrade in an earlier turn
        take(std::move(after));
    }

    void inspect()
    {
        if (m_state == State::done)
            return;
        if (m_closing)
            return dropRest();
        const QByteArray available = m_socket->peek(m_socket->bytesAvailable());
        const qint64 seen = std::exchange(m_seen, available.size());
        m_finishedNow = false;
        take(available.mid(seen));
    }

    void serverTook()
    {
        if (m_state == State::done)
            return;
        if (m_closing)
            dropRest();
        m_seen = m_socket->bytesAvailable();
    }

    // What came after the last request to be answered: read and forgotten,
    // so that the HTTP server never sees it.
    void dropRest()
    {
        m_socket->skip(m_socket->bytesAvailable());
        m_seen = 0;
    }

    // Follows the bytes that arrived, unread.
    void take(QByteArray fresh)
    {
        while (!fresh.isEmpty() && !m_closing) {
            if (m_state == State::upgrading) {
                m_afterUpgrade += fresh; // until it is known whom they are for
                return;
            }
            if (m_state == State::body) {
                const qint64 taken = std::min<qint64>(m_bodyLeft, fresh.size());
                m_bodyLeft -= taken;
                fresh.remove(0, taken);
                if (m_bodyLeft == 0)
                    finishRequest();
                continue;
            }
            if (m_state == State::answering) {
                // A request before the answer to the last one is out.
                qInfo("[Http] dropped a pipelined request from %s", qPrintable(m_socket->peerAddress().toString()));
                m_closing = true;
                if (!m_finishedNow)
                    dropRest(); // the HTTP server has taken the last request already
                return;
            }
            if (m_state == State::waiting) {
                m_state = State::header; // the whole request must come within the time
                restartClock();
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
        WebSocketUpgrade::Headers headers;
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
            headers.append({name, value});
            if (name == "connection") {
                for (const QByteArray &token : value.split(','))
                    m_closeAfter = m_closeAfter || token.trimmed().compare("close", Qt::CaseInsensitive) == 0;
            }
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
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray target = requestLine.value(1);
        const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
        if (length > m_gate->limitFor(path)) {
            refuse(413, "Payload Too Large", QStringLiteral("请求体过大"));
            return false;
        }
        if (WebSocketUpgrade::isAsked(headers)) {
            if (path != m_gate->webSocketPath()) {
                refuse(404, "Not Found", QStringLiteral("此地址不接受 WebSocket"));
                return false;
            }
            // A body would be read as HTTP before the upgrade, with no clock.
            if (length > 0) {
                refuse(400, "Bad Request", QStringLiteral("升级请求不能带请求体"));
                return false;
            }
            // Anything else would be left unanswered by the HTTP server or its WebSocket side.
            if (const char *problem = WebSocketUpgrade::problem(requestLine.value(0), headers)) {
                qInfo("[Http] a WebSocket upgrade with %s", problem);
                refuse(400, "Bad Request", QStringLiteral("WebSocket 升级请求无效"));
                return false;
            }
            m_state = State::upgrading;
            QMetaObject::invokeMethod(this, &RequestWatcher::followHandover, Qt::QueuedConnection);
            return true;
        }
        if (length > m_gate->limits().maxBodyBytes) {
            if (!m_gate->reserveLargeBody(length)) {
                refuse(503, "Service Unavailable", QStringLiteral("服务繁忙，请稍后再试"));
                return false;
            }
            m_reserved = length;
        }
        m_bodyLeft = length;
        if (length == 0) {
            finishRequest();
            return true;
        }
        // The body has the time left of the header's, and time for its size.
        m_state = State::body;
        const qint64 forSize = length * 1000 / m_gate->limits().minBodyBytesPerSecond;
        m_clock.start(int(std::min<qint64>(m_clock.remainingTime() + forSize, std::numeric_limits<int>::max())));
        return true;
    }

    void finishRequest()
    {
        releaseBody();
        m_state = State::answering;
        m_answerMoved = false;
        m_finishedNow = true;
        m_closing = std::exchange(m_closeAfter, false);
        m_clock.stop();
    }

    void releaseBody()
    {
        if (m_reserved > 0 && m_gate)
            m_gate->releaseLargeBody(std::exchange(m_reserved, 0));
    }

    void timedOut()
    {
        const QString peer = m_socket->peerAddress().toString();
        if (m_state == State::waiting) {
            qInfo("[Http] closed an idle connection from %s", qPrintable(peer));
            m_state = State::done;
            m_socket->disconnectFromHost();
            return;
        }
        if (m_state == State::answering && m_answerMoved) {
            // Nothing can be said on a connection that holds part of an answer.
            // Reset, so that the system drops the rest of it too instead of
            // holding it for a client that does not read.
            qInfo("[Http] dropped a connection from %s: its answer went unread", qPrintable(peer));
            m_state = State::done;
            const linger reset {1, 0};
            ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            m_socket->abort();
            return;
        }
        refuse(408, "Request Timeout", QStringLiteral("请求超时"));
    }

    // Answers in place of the HTTP server, which never sees the request, and
    // drains the connection for a moment before dropping it.
    void refuse(int status, const char *reason, const QString &detail)
    {
        qInfo("[Http] refused a request from %s: %d", qPrintable(m_socket->peerAddress().toString()), status);
        m_state = State::done;
        m_clock.stop();
        releaseBody();
        disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->write(refusal(status, reason, detail));
        m_socket->readAll();
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->readAll(); });
        QTimer::singleShot(drainMs, this, [this] { m_socket->abort(); });
    }

    QTcpSocket *const m_socket;
    const QPointer<RequestGate> m_gate;
    State m_state = State::waiting;
    qint64 m_seen = 0;          // bytes at the front of the socket's buffer already followed
    bool m_finishedNow = false; // a request was whole in this readyRead, so the server takes it now
    bool m_closeAfter = false;  // the request being received asked "Connection: close"
    bool m_closing = false;     // no request after the one being answered
    bool m_answerMoved = false; // bytes of the answer went out
    QMetaObject::Connection m_reading; // broken when the socket goes to the WebSocket side
    bool m_handedOver = false;
    QByteArray m_afterUpgrade; // what came after an upgrade before it was known to be one
    QTimer m_clock;        // the time left for what the connection owes
    QByteArray m_head;     // the header block being received
    qint64 m_bodyLeft = 0; // bytes of the current body still to come
    qint64 m_reserved = 0; // of the memory for large bodies
};

} // namespace

RequestGate::RequestGate(const GateLimits &limits, QObject *parent)
    : QTcpServer(parent), m_limits(limits)
{
    m_limits.maxConnections = connectionsThatFit(limits.maxConnections);
}

void RequestGate::setPathLimit(const QByteArray &path, qint64 maxBodyBytes)
{
    m_pathLimits.insert(path, maxBodyBytes);
}

qint64 RequestGate::limitFor(const QByteArray &path) const
{
    return m_pathLimits.value(path, m_limits.maxBodyBytes);
}

bool RequestGate::reserveLargeBody(qint64 bytes)
{
    if (m_largeBodyBytes + bytes > m_limits.maxLargeBodyBytes)
        return false;
    m_largeBodyBytes += bytes;
    return true;
}

void RequestGate::releaseLargeBody(qint64 bytes)
{
    m_largeBodyBytes -= bytes;
}

void RequestGate::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    const QString address = socket->peerAddress().toString();
    m_open.removeIf([](const Open &open) {
        return !open.socket || open.socket->state() != QAbstractSocket::ConnectedState;
    });
    const auto fromAddress = std::count_if(m_open.cbegin(), m_open.cend(),
                                           [&address](const Open &open) { return open.address == address; });
    if (m_open.size() >= m_limits.maxConnections || fromAddress >= m_limits.maxConnectionsPerAddress) {
        qInfo("[Http] refused a connection from %s: too many open", qPrintable(address));
        socket->write(refusal(503, "Service Unavailable", QStringLiteral("连接过多，请稍后再试")));
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(drainMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    m_open.append({socket, address});
    auto *watcher = new RequestWatcher(socket, this);
    addPendingConnection(socket);
    watcher->followServer();
}
