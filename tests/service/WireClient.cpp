/*
 * Drives a WebSocket connection from a test and turns whatever happens on it into a list of short
 * event strings. Socket signals arrive through the event loop, which the wait methods keep
 * running, and each one that is logged goes through record, which stamps it with the time. Tests
 * then compare the strings, look up parsed messages or ask when an event arrived.
 */
#include "WireClient.h"

#include <QJsonDocument>
#include <QTest>

WireClient::WireClient(const QString &url)
{
    // Started before the connection opens, so send and arrival times share one origin and can be
    // subtracted.
    m_clock.start();
    connect(&m_socket, &QWebSocket::connected, this, [this] { m_connected = true; });
    connect(&m_socket, &QWebSocket::aboutToClose, this, [this] { m_closing = true; });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &WireClient::onText);
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        record(QStringLiteral("binary (%1 bytes)").arg(bytes.size()));
    });
    // The two flags tell the endings apart: never connected is "refused", a connection that
    // announced its closing is "closed 1000" or another code, and one that dropped without that is
    // "aborted".
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        m_ended = true;
        if (!m_connected)
            record(QStringLiteral("refused"));
        else if (m_closing)
            record(QStringLiteral("closed %1").arg(int(m_socket.closeCode())));
        else
            record(QStringLiteral("aborted"));
    });
    m_socket.open(QUrl(url));
}

bool WireClient::waitConnected()
{
    // A refused connection ends the wait at once instead of using up the five seconds.
    return QTest::qWaitFor([&] { return m_connected || m_ended; }, 5000) && m_connected;
}

void WireClient::sendJson(const QJsonObject &message)
{
    m_sent.insert(message.value(QLatin1String("type")).toString(), m_clock.elapsed());
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void WireClient::sendText(const QString &text)
{
    m_socket.sendTextMessage(text);
}

void WireClient::sendBinary(const QByteArray &bytes)
{
    m_socket.sendBinaryMessage(bytes);
}

QJsonObject WireClient::lastOfType(const QString &type) const
{
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->value(QLatin1String("type")).toString() == type)
            return *it;
    }
    return {};
}

bool WireClient::waitForEvents(qsizetype count, int timeoutMs)
{
    // Also true when the connection ended with fewer events, so callers still have to check the
    // list itself.
    return QTest::qWaitFor([&] { return m_events.size() >= count || m_ended; }, timeoutMs);
}

bool WireClient::waitForEvent(const QString &event, int timeoutMs)
{
    // Looks again after the wait, since the end of the connection stops it too.
    return QTest::qWaitFor([&] { return m_events.contains(event) || m_ended; }, timeoutMs)
           && m_events.contains(event);
}

void WireClient::onText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // A top-level array counts as not JSON here: "[1]" is recorded as "not json (3 chars): [1]".
    if (!document.isObject()) {
        record(QStringLiteral("not json (%1 chars): %2").arg(text.size()).arg(text.left(6)));
        return;
    }
    const QJsonObject message = document.object();
    m_messages << message;
    const QJsonValue type = message.value(QLatin1String("type"));
    if (!type.isString()) {
        record(QStringLiteral("typeless"));
    } else if (type.toString() == QLatin1String("result")) {
        record(QStringLiteral("result: ") + message.value(QLatin1String("text")).toString());
    } else if (type.toString() == QLatin1String("error")) {
        const QString code = message.contains(QLatin1String("code")) ? message.value(QLatin1String("code")).toString()
                                                                      : QStringLiteral("(no code)");
        const QString detail = message.contains(QLatin1String("message"))
                                   ? message.value(QLatin1String("message")).toString()
                                   : QStringLiteral("(no message)");
        // An error with code "busy" and no message reads "error busy: (no message)". Passing both
        // to one arg call keeps a "%2" inside the code from being replaced.
        record(QStringLiteral("error %1: %2").arg(code, detail));
    } else {
        record(type.toString());
    }
}

qint64 WireClient::arrivalMs(const QString &event) const
{
    // Finds the first occurrence when an event was recorded repeatedly, and gives -1 when there is
    // none.
    const qsizetype index = m_events.indexOf(event);
    return index < 0 ? -1 : m_arrivals.at(index);
}

void WireClient::record(const QString &event)
{
    // Both lists grow together, so an event and its arrival time share an index.
    m_events << event;
    m_arrivals << m_clock.elapsed();
}
