#pragma once

#include "speech/PipelineSessionState.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>

#include <deque>
#include <functional>
#include <memory>

// Owns the WebSocket of one recognition session: sends frames in order,
// receives the service's messages one at a time and turns each into a change
// of the session state or a hand-over to the main thread.
//
// Frames handed in before the handshake completes are held in order and go
// out once the socket is open; if it never opens they fail with the reason.
class PipelineTransport : public QObject
{
    Q_OBJECT
public:
    // The largest message the service may send; a larger one ends the
    // session as a lost connection. A result is a few kB of text.
    static constexpr qint64 maxIncomingMessageBytes = 4 * 1024 * 1024;
    // Messages the session cannot use are logged up to this many per session.
    static constexpr int loggedOddMessages = 5;

    PipelineTransport(const QUrl &url, std::shared_ptr<PipelineSessionState> state, QObject *parent = nullptr);
    ~PipelineTransport() override;

    std::function<void(bool)> onReadyChanged;
    std::function<void()> onAsrDone;

    // Installs the readiness hand-over on the state and begins the handshake.
    void start();

    // Completes once the frame is on the socket, or with the error when the
    // socket is not (or never becomes) open.
    QCoro::Task<Expected<void, PipelineError>> sendText(QString text);
    // Fire-and-forget; a failure is only logged.
    void sendBinary(const QByteArray &chunk);

    // Ends the receive loop and closes the socket normally (code 1000); the
    // log says why.
    void close(const QString &reason);

    void handleIncoming(const QString &text);
    static PipelineError mapServerError(const QString &code, const QString &message);

private:
    void logOddMessage(const QString &line);

    enum class SocketState { idle, connecting, open, closed };
    struct Outgoing {
        QByteArray data;
        bool binary = false;
        std::shared_ptr<Waiter<Expected<void, PipelineError>>> sent; // null for audio
    };

    void onConnected();
    void onSocketFailure(const QString &description);
    void write(const Outgoing &frame);

    QUrl m_url;
    QWebSocket m_socket;
    std::shared_ptr<PipelineSessionState> m_state;
    SocketState m_socketState = SocketState::idle;
    QString m_failure;
    int m_oddMessages = 0; // unparseable or of an unknown type
    std::deque<Outgoing> m_outbox;
};
