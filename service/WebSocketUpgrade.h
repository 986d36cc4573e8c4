#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Whether a request's headers ask to upgrade the connection to a WebSocket:
// an Upgrade header of "websocket" and a Connection header that holds the
// token "upgrade", both without regard to case. A Connection value is a list
// of tokens split at commas; only a whole token counts ("xupgrade" does not).
// The request gate and the WebSocket route judge by this one rule.
namespace WebSocketUpgrade {

using Headers = QList<QPair<QByteArray, QByteArray>>;

bool isAsked(const Headers &headers);

// Why an upgrade that isAsked() cannot become a WebSocket, for the log;
// null when it can: the method GET, one Upgrade header, one
// Sec-WebSocket-Key of 16 bytes in base64 and Sec-WebSocket-Version 13.
const char *problem(const QByteArray &method, const Headers &headers);

} // namespace WebSocketUpgrade
