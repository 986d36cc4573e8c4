#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// What the gate lets a client hold of the service.
struct GateLimits
{
    qint64 maxBodyBytes = 64 * 1024; // on every path without a limit of its own
    // A connection is closed when it starts no request for this long (a new
    // one, or kept alive after an answer), when its header block takes
    // longer, or when an answer it does not read makes no progress for this
    // long. A request's header block and body together have this long, and
    // the body one more second for every minBodyBytesPerSecond of it: a
    // clock for the whole request, which no trickle of bytes winds back.
    int requestTimeoutMs = 20000;
    qint64 minBodyBytesPerSecond = 32 * 1024;
    int maxConnections = 512; // lowered to fit the process's descriptor limit
    int maxConnectionsPerAddress = 32;
    // The sum of the bodies above maxBodyBytes (feedback, images) that may be
    // on their way at once; the HTTP server holds each whole in memory.
    qint64 maxLargeBodyBytes = 96 * 1024 * 1024;
};

// The listening socket of the HTTP server, with a look at every request
// before the server reads it. QHttpServer 6.4 buffers a whole request, body
// included, before any route or hook sees it; so the checks run here, on the
// bytes as they arrive, ahead of the server's own reading of the socket.
//
// A request whose Content-Length is over the limit is answered 413, one with
// a Transfer-Encoding 411, a header block over 16 KiB 431, a malformed length
// 400, a WebSocket upgrade on any path but the WebSocket path 404, one with a
// body, or one that is not a plain GET with one Upgrade header, a 16-byte
// Sec-WebSocket-Key and Sec-WebSocket-Version 13, 400, a request too slow
// 408, a large body past the memory for them 503; each with a JSON "detail",
// and the connection is closed, taking with it any request that arrived in
// the same read and that the server has not taken yet. Connections past the
// caps get a 503 and are closed at once.
//
// Requests on one connection are answered one after another: a request sent
// before the answer to the previous one is all out, or after one that asked
// "Connection: close", is dropped unread, and the connection closes after
// that answer. A WebSocket upgrade (WebSocketUpgrade.h) ends the watch once
// its answer is on its way; until then the clock of its header block runs,
// and 408 closes an upgrade that nobody answered. The connection still counts
// until it closes.
class RequestGate : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr qsizetype maxHeaderBytes = 16 * 1024;

    explicit RequestGate(const GateLimits &limits = {}, QObject *parent = nullptr);

    // A route that takes larger bodies than the rest (an image, an upload):
    // its exact path, without the query.
    void setPathLimit(const QByteArray &path, qint64 maxBodyBytes);
    qint64 limitFor(const QByteArray &path) const;
    // The one path a WebSocket upgrade may ask for.
    void setWebSocketPath(const QByteArray &path) { m_webSocketPath = path; }
    QByteArray webSocketPath() const { return m_webSocketPath; }
    const GateLimits &limits() const { return m_limits; }

    // The memory for large bodies: false when `bytes` more do not fit.
    bool reserveLargeBody(qint64 bytes);
    void releaseLargeBody(qint64 bytes);

protected:
    void incomingConnection(qintptr handle) override;

private:
    GateLimits m_limits;
    QHash<QByteArray, qint64> m_pathLimits;
    QByteArray m_webSocketPath;
    // The open connections. A socket handed to the WebSocket side loses every
    // signal connection of ours, so an entry is dropped when its socket is
    // gone or no longer connected, looked at when a new one comes.
    struct Open
    {
        QPointer<QTcpSocket> socket;
        QString address;
    };
    QList<Open> m_open;
    qint64 m_largeBodyBytes = 0;
};
