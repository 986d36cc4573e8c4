#pragma once

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Whether the system still holds a TCP connection as established, asked
// without reading from it: a client that never reads does not see its peer
// close or reset the connection through QTcpSocket::state().
inline bool tcpEstablished(const QTcpSocket &socket)
{
    tcp_info info {};
    socklen_t size = sizeof info;
    return ::getsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) == 0
        && info.tcpi_state == TCP_ESTABLISHED;
}
