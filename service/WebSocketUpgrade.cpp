#include "WebSocketUpgrade.h"

namespace WebSocketUpgrade {

bool isAsked(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    bool websocket = false;
    bool upgrade = false;
    for (const auto &[name, value] : headers) {
        if (name.compare("upgrade", Qt::CaseInsensitive) == 0)
            websocket = websocket || value.trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
        if (name.compare("connection", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &token : value.split(','))
            upgrade = upgrade || token.trimmed().compare("upgrade", Qt::CaseInsensitive) == 0;
    }
    return websocket && upgrade;
}

} // namespace WebSocketUpgrade
