/*
 * Judges WebSocket handshakes from the method and headers alone, keeping no state. isAsked()
 * decides whether a request wants an upgrade, and problem() then checks the finer points of one
 * that does.
 */
#include "WebSocketUpgrade.h"

namespace WebSocketUpgrade {

namespace {

QList<QByteArray> valuesOf(const Headers &headers, const char *name)
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value.trimmed());
    }
    return values;
}

} // namespace

bool isAsked(const Headers &headers)
{
    // Gathered over all headers, since Connection may be repeated and the two may come in either
    // order.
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

const char *problem(const QByteArray &method, const Headers &headers)
{
    if (method != "GET")
        return "not a GET";
    // After isAsked() there is at least one, so another count means several.
    if (valuesOf(headers, "upgrade").size() != 1)
        return "more than one Upgrade header";
    const QList<QByteArray> keys = valuesOf(headers, "sec-websocket-key");
    // value(0) gives an empty array when the header is missing, which decodes to 0 bytes and fails
    // the size check. The abort option refuses stray characters instead of skipping them.
    const auto key = QByteArray::fromBase64Encoding(keys.value(0), QByteArray::AbortOnBase64DecodingErrors);
    if (keys.size() != 1 || !key || key.decoded.size() != 16)
        return "no Sec-WebSocket-Key of 16 bytes";
    // Compares the whole list, so "13" sent twice is refused too.
    if (valuesOf(headers, "sec-websocket-version") != QList<QByteArray> {"13"})
        return "no Sec-WebSocket-Version 13";
    return nullptr;
}

} // namespace WebSocketUpgrade
