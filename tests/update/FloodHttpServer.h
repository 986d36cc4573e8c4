#pragma once

// An HTTP server on loopback, on a thread of its own, that answers
// FLOOD_PATH with a chunked body that never ends, sent as fast as the client
// takes it, and any other path with the fixed answer given. It counts what it
// sent and notes when the client closed the flooded connection.
#include <QByteArray>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

class FloodHttpServer
{
public:
    FloodHttpServer(QByteArray floodPath, QByteArray otherAnswer)
        : m_floodPath(std::move(floodPath)), m_otherAnswer(std::move(otherAnswer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        setTimeout(m_listener);
        m_thread = std::thread([this] { serve(); });
    }

    ~FloodHttpServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }
    qint64 bytesSent() const { return m_sent; }
    // The client has closed the flooded connection (or it broke).
    bool floodEnded() const { return m_ended; }

private:
    static void setTimeout(int fd)
    {
        const timeval second {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    }

    void serve()
    {
        while (!m_stop) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            setTimeout(client);
            answer(client);
            ::close(client);
        }
    }

    void answer(int client)
    {
        QByteArray head;
        char buffer[4096];
        while (!m_stop && !head.contains("\r\n\r\n") && head.size() < 65536) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got == 0)
                return;
            if (got > 0)
                head.append(buffer, got);
        }
        const QByteArray path = head.split(' ').value(1);
        if (path != m_floodPath) {
            ::send(client, m_otherAnswer.constData(), size_t(m_otherAnswer.size()), MSG_NOSIGNAL);
            return;
        }
        const QByteArray start = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n";
        const QByteArray chunk = QByteArray::number(256 * 1024, 16) + "\r\n" + QByteArray(256 * 1024, '{') + "\r\n";
        QByteArray pending = start;
        while (!m_stop) {
            const ssize_t sent = ::send(client, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue; // a client that does not read now: wait on
            if (sent <= 0)
                break;
            m_sent += sent;
            pending.remove(0, sent);
            if (pending.isEmpty())
                pending = chunk;
        }
        m_ended = true;
    }

    QByteArray m_floodPath;
    QByteArray m_otherAnswer;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_ended {false};
    std::atomic<qint64> m_sent {0};
    std::thread m_thread;
};
