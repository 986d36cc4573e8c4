/*
 * Carries one session over a WebSocket. start() opens it under a handshake deadline; until it is
 * open, text and audio share one outbox, which onConnected() empties oldest first, and after that
 * they are written directly. Incoming text is parsed as JSON and dispatched on its "type", mostly
 * into the shared session state. A socket error, a disconnect and the handshake deadline all end
 * in onSocketFailure(), while close() ends the connection without reporting an error to the state.
 * Whichever comes first sets the closed state and the failure text that later sends get.
 */
#include "speech/PipelineTransport.h"

#include "shared/DebugLog.h"
#include "shared/NotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

PipelineTransport::PipelineTransport(const QUrl &url, std::shared_ptr<PipelineSessionState> state, QObject *parent)
    : QObject(parent)
    , m_url(url)
    , m_state(std::move(state))
{
    // A "context" frame carries up to ~640 kB of base64 and must leave as one frame.
    m_socket.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    // Both limits are needed: a message may arrive split over several frames, so a frame limit
    // alone does not bound the whole.
    m_socket.setMaxAllowedIncomingMessageSize(quint64(maxIncomingMessageBytes));
    m_socket.setMaxAllowedIncomingFrameSize(quint64(maxIncomingMessageBytes));
    connect(&m_socket, &QWebSocket::connected, this, &PipelineTransport::onConnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &PipelineTransport::handleIncoming);
    // Binary frames from the service carry nothing for us and are dropped silently.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError) {
        onSocketFailure(m_socket.errorString());
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        // The service's words: one line in the log, bounded.
        QString reason = DebugLog::loggable(m_socket.closeReason(), DebugLog::serviceTextChars);
        if (reason.isEmpty())
            reason = QStringLiteral("The connection was closed (code %1)").arg(int(m_socket.closeCode()));
        onSocketFailure(reason);
    });
}

PipelineTransport::~PipelineTransport()
{
    // Members are destroyed in reverse order, so m_state, m_failure and m_outbox go before
    // m_socket. Disconnecting here keeps a signal from the dying socket out of handlers that use
    // them.
    m_socket.disconnect(this);
}

void PipelineTransport::start()
{
    // The state is shared and can outlive this object, so its callback holds a guarded pointer
    // rather than this.
    QPointer<PipelineTransport> self(this);
    m_state->setOnReadyTransition([self](bool ready) {
        if (self && self->onReadyChanged)
            self->onReadyChanged(ready);
    });
    m_socketState = SocketState::connecting;
    // The timer is never cancelled; once the handshake has succeeded or failed, the check makes it
    // do nothing.
    QTimer::singleShot(m_state->timeouts().handshake, this, [this] {
        if (m_socketState == SocketState::connecting) {
            // Reported first: the abort's own "closed" must not be taken for the reason.
            onSocketFailure(QStringLiteral("The request timed out."));
            m_socket.abort();
        }
    });
    m_socket.open(m_url);
}

void PipelineTransport::onConnected()
{
    // A late connect after a failure or close() must not mark the socket open again.
    if (m_socketState != SocketState::connecting)
        return;
    m_socketState = SocketState::open;
    for (const Outgoing &frame : std::exchange(m_outbox, {}))
        write(frame);
}

void PipelineTransport::write(const Outgoing &frame)
{
    const qint64 sent = frame.binary ? m_socket.sendBinaryMessage(frame.data)
                                     : m_socket.sendTextMessage(QString::fromUtf8(frame.data));
    // Audio has to be taken whole: 3199 of 3200 bytes counts as a failure. For text any positive
    // count passes, and an empty frame passes with 0.
    const bool ok = sent == frame.data.size() || (!frame.binary && sent > 0);
    if (frame.sent) {
        if (ok)
            frame.sent->resolve({});
        else
            frame.sent->reject(PipelineError::connectionFailed(m_socket.errorString()));
    } else if (!ok) {
        debugWarning(LogTags::pipeline, QStringLiteral("binary send error: ") + m_socket.errorString());
    }
}

QCoro::Task<Expected<void, PipelineError>> PipelineTransport::sendText(QString text)
{
    Outgoing frame {text.toUtf8(), false, std::make_shared<Waiter<Expected<void, PipelineError>>>()};
    // Kept apart because the frame may be moved into the outbox. On an open socket write() settles
    // the waiter before wait() is called, so Waiter has to hold on to an early outcome.
    const auto sent = frame.sent;
    switch (m_socketState) {
    case SocketState::open:
        write(frame);
        break;
    case SocketState::idle:
    case SocketState::connecting:
        m_outbox.push_back(std::move(frame));
        break;
    case SocketState::closed:
        co_return PipelineError::connectionFailed(m_failure.isEmpty() ? QStringLiteral("Not connected") : m_failure);
    }
    co_return co_await sent->wait();
}

void PipelineTransport::sendBinary(const QByteArray &chunk)
{
    switch (m_socketState) {
    case SocketState::open:
        write({chunk, true, nullptr});
        break;
    case SocketState::idle:
    case SocketState::connecting:
        // The outbox is shared with text, so audio keeps its place relative to messages handed in
        // before the handshake completes.
        m_outbox.push_back({chunk, true, nullptr});
        break;
    case SocketState::closed:
        debugWarning(LogTags::pipeline, QStringLiteral("binary send error: ")
                     + (m_failure.isEmpty() ? QStringLiteral("Not connected") : m_failure));
        break;
    }
}

void PipelineTransport::onSocketFailure(const QString &description)
{
    // One loss can raise several signals; the first gives the reason and the rest stop here. After
    // a handshake timeout, for example, the abort's disconnect does not replace "The request timed
    // out."
    if (m_socketState == SocketState::closed)
        return;
    // Set before any sender is rejected, so one that sends again at once is refused instead of
    // queued.
    m_socketState = SocketState::closed;
    m_failure = description;
    debugWarning(LogTags::pipeline, QStringLiteral("receive loop exit: ") + description);
    const PipelineError error = PipelineError::connectionFailed(description);
    for (const Outgoing &frame : std::exchange(m_outbox, {}))
        if (frame.sent)
            frame.sent->reject(error);
    m_state->onError(error);
}

void PipelineTransport::close(const QString &reason)
{
    if (m_socketState == SocketState::closed)
        return;
    m_socketState = SocketState::closed;
    m_failure = QStringLiteral("Cancelled");
    debugLog(LogTags::pipeline, QStringLiteral("receive loop exit: ") + reason);
    const PipelineError error = PipelineError::connectionFailed(m_failure);
    for (const Outgoing &frame : std::exchange(m_outbox, {}))
        if (frame.sent)
            frame.sent->reject(error);
    // Detached first, so the disconnect this close causes is not handled as a lost connection.
    m_socket.disconnect(this);
    m_socket.close(QWebSocketProtocol::CloseCodeNormal);
}

void PipelineTransport::handleIncoming(const QString &text)
{
    if (m_socketState == SocketState::closed)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // object() gives an empty object for an array or invalid JSON, so the type can be read before
    // isObject() is checked.
    const QJsonValue typeValue = doc.object().value(QStringLiteral("type"));
    if (!doc.isObject() || !typeValue.isString()) {
        // Its length and kind only: the frame may hold dictated text.
        const QString kind = doc.isObject() ? QStringLiteral("no string \"type\"")
                             : doc.isArray() ? QStringLiteral("a JSON array") : QStringLiteral("not JSON");
        logOddMessage(QStringLiteral("unparseable inbound message: %1 characters, %2").arg(text.size()).arg(kind));
        return;
    }
    const QJsonObject message = doc.object();
    const QString type = typeValue.toString();
    if (type == QLatin1String("prepare_ack")) {
        m_state->onPrepareAck();
    } else if (type == QLatin1String("ready")) {
        m_state->onReady();
    } else if (type == QLatin1String("asr_done")) {
        QPointer<PipelineTransport> self(this);
        // Posted rather than called, so the handler runs outside message handling; the session
        // state is not touched.
        QMetaObject::invokeMethod(this, [self] {
            if (self && self->onAsrDone)
                self->onAsrDone();
        }, Qt::QueuedConnection);
    } else if (type == QLatin1String("update_available")) {
        NotificationCenter::shared().post(Notifications::updateAvailable);
    } else if (type == QLatin1String("result")) {
        PipelineResult result;
        // A missing or non-string "text" becomes an empty string, and the result is still
        // delivered.
        result.text = message.value(QStringLiteral("text")).toString();
        const QJsonValue debug = message.value(QStringLiteral("debug"));
        if (debug.isObject())
            result.debug = debug.toObject();
        m_state->onResult(result);
    } else if (type == QLatin1String("error")) {
        const QJsonValue code = message.value(QStringLiteral("code"));
        const QJsonValue messageText = message.value(QStringLiteral("message"));
        m_state->onError(mapServerError(code.toString(), messageText.isString() ? messageText.toString()
                                                                         : QStringLiteral("Unknown error")));
    } else {
        logOddMessage(QStringLiteral("unknown server message type (%1 characters): %2")
                          .arg(type.size())
                          .arg(DebugLog::loggable(type, 40)));
    }
}

void PipelineTransport::logOddMessage(const QString &line)
{
    // A service that sends nothing else must not fill (and rotate away) the log.
    ++m_oddMessages;
    // Messages 1 to 5 are logged, the 6th logs the closing notice, and from the 7th on nothing is
    // written.
    if (m_oddMessages <= loggedOddMessages)
        debugWarning(LogTags::pipeline, line);
    else if (m_oddMessages == loggedOddMessages + 1)
        debugWarning(LogTags::pipeline, QStringLiteral("more messages the session cannot use: not logged"));
}

PipelineError PipelineTransport::mapServerError(const QString &code, const QString &message)
{
    // The match is exact and case-sensitive; any other code, including the empty string a missing
    // one becomes, gives a server error.
    if (code == QLatin1String("token_invalid") || code == QLatin1String("device_removed")
        || code == QLatin1String("banned"))
        return PipelineError::tokenExpired(DebugLog::loggable(message, DebugLog::serviceTextChars));
    return PipelineError::serverError(DebugLog::loggable(message, DebugLog::serviceTextChars));
}
