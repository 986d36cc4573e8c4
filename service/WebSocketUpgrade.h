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

bool isAsked(const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace WebSocketUpgrade
