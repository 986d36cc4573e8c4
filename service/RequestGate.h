#pragma once

#include <QHash>
#include <QTcpServer>

// The listening socket of the HTTP server, with a look at every request
// before the server reads it. QHttpServer 6.4 buffers a whole request, body
// included, before any route or hook sees it; so the size checks run here, on
// the bytes as they arrive, ahead of the server's own reading of the socket.
//
// A request whose Content-Length is over the limit is answered 413, one with
// a Transfer-Encoding 411, a header block over 16 KiB 431, a malformed length
// 400; each with a JSON "detail", and the connection is closed, taking with
// it any request that arrived in the same read and that the server has not
// taken yet. Requests on one connection are followed one after another; a
// WebSocket upgrade ends the watch.
class RequestGate : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr qint64 defaultMaxBodyBytes = 64 * 1024;
    static constexpr qsizetype maxHeaderBytes = 16 * 1024;

    explicit RequestGate(qint64 maxBodyBytes = defaultMaxBodyBytes, QObject *parent = nullptr);

    // A route that takes larger bodies than the rest (an image, an upload):
    // its exact path, without the query.
    void setPathLimit(const QByteArray &path, qint64 maxBodyBytes);
    qint64 limitFor(const QByteArray &path) const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    const qint64 m_maxBodyBytes;
    QHash<QByteArray, qint64> m_pathLimits;
};
