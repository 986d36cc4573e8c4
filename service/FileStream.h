#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>

#include <memory>

class QTcpSocket;

// One file sent from disk as the whole answer to a request, a piece at a
// time: the socket's buffer never holds more than `maxQueuedBytes` of it, and
// the next piece is read only once the client has taken the last ones. The
// stream is a child of its socket; it ends (and deletes itself) once its last
// piece is queued, or when the file cannot be read, which drops the
// connection. A client that stops reading is cut off by the request gate,
// which sees the answer make no progress.
class FileStream : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 pieceBytes = 64 * 1024;
    static constexpr qint64 maxQueuedBytes = 256 * 1024;

    // Writes the status line and the headers, then the file's content.
    static void start(QTcpSocket *socket, std::unique_ptr<QFile> file, const QByteArray &contentType);
    // Whether a file is still on its way to the socket, pieces of it not yet queued.
    static bool isSending(const QTcpSocket *socket);
    // The streams sending now, over every connection.
    static int sending() { return s_sending; }

    ~FileStream() override;

private:
    FileStream(QTcpSocket *socket, std::unique_ptr<QFile> file);
    void fill();

    QTcpSocket *const m_socket;
    const std::unique_ptr<QFile> m_file;
    qint64 m_left;
    inline static int s_sending = 0;
};
