/*
 * Sends a file over a TCP socket in pieces, paced by the socket itself: start writes the headers
 * and queues the first pieces, then each bytesWritten signal calls fill again until m_left reaches
 * zero. The object counts in s_sending for as long as it lives.
 */
#include "FileStream.h"

#include <QTcpSocket>

FileStream::FileStream(QTcpSocket *socket, std::unique_ptr<QFile> file)
    : QObject(socket), m_socket(socket), m_file(std::move(file)), m_left(m_file->size())
{
    ++s_sending;
    connect(m_socket, &QTcpSocket::bytesWritten, this, &FileStream::fill);
}

FileStream::~FileStream()
{
    --s_sending;
}

void FileStream::start(QTcpSocket *socket, std::unique_ptr<QFile> file, const QByteArray &contentType)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: "
                  + QByteArray::number(file->size()) + "\r\n\r\n");
    (new FileStream(socket, std::move(file)))->fill();
}

bool FileStream::isSending(const QTcpSocket *socket)
{
    return socket->findChild<FileStream *>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

void FileStream::fill()
{
    while (m_left > 0 && m_socket->bytesToWrite() < maxQueuedBytes) {
        const QByteArray piece = m_file->read(std::min(pieceBytes, m_left));
        if (piece.isEmpty()) {
            qInfo("[Http] cannot read %s: %s", qPrintable(m_file->fileName()), qPrintable(m_file->errorString()));
            m_socket->abort();
            break;
        }
        m_left -= piece.size();
        m_socket->write(piece);
    }
    // No member may be touched after this delete. An empty file gets here straight from start,
    // with only its headers written.
    if (m_left <= 0 || m_socket->state() != QAbstractSocket::ConnectedState)
        delete this;
}
