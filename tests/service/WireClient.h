#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QWebSocket>

// A bare WebSocket client for the service's tests. It sends exactly what it
// is told and writes down every frame that arrives, and the end of the
// connection, as one line each (see events()).
class WireClient : public QObject
{
    Q_OBJECT

public:
    explicit WireClient(const QString &url);

    // Waits until the handshake is done; false when it failed.
    bool waitConnected();
    void sendJson(const QJsonObject &message);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &bytes);

    // What arrived, in order:
    //   "<type>" for a JSON object with a string "type" (but see below),
    //   "result: <text>", "error <code>: <message>" with "(no code)" or
    //   "(no message)" for a missing key, "typeless" for an object without
    //   a string "type", "not json (<n> chars): <first 6 chars>",
    //   "binary (<n> bytes)", and last "closed <close code>" after a close
    //   handshake, "aborted" when the connection just dropped, or "refused"
    //   when the WebSocket handshake failed.
    QStringList events() const { return m_events; }
    QList<QJsonObject> messages() const { return m_messages; }
    QJsonObject lastOfType(const QString &type) const;

    // Milliseconds since the client was made: now, and when an event arrived
    // (-1 when it has not).
    qint64 nowMs() const { return m_clock.elapsed(); }
    qint64 arrivalMs(const QString &event) const;
    // When the last message of this "type" was sent (-1 when none was).
    qint64 sentMs(const QString &type) const { return m_sent.value(type, -1); }

    bool ended() const { return m_ended; }
    // Waits until `count` events have arrived or the connection has ended.
    bool waitForEvents(qsizetype count, int timeoutMs = 5000);
    bool waitForEvent(const QString &event, int timeoutMs = 5000);

private:
    void onText(const QString &text);
    void record(const QString &event);

    QElapsedTimer m_clock;
    QStringList m_events;
    QList<qint64> m_arrivals;
    QHash<QString, qint64> m_sent;
    QList<QJsonObject> m_messages;
    bool m_connected = false;
    bool m_closing = false; // a close frame was exchanged
    bool m_ended = false;
    QWebSocket m_socket; // last: it reports its end while being destroyed
};
