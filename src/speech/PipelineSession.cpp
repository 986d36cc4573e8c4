/*
 * Runs one speech recognition over a WebSocket. A caller opens it with prepare(), usually followed
 * by sendContext(), or with start(); it then hands in audio through sendAudio() and collects the
 * result with finish(). Audio queues under m_chunksLock until the service is ready and is then
 * sent from the main thread in the order it came. m_state, shared with the transport, is what the
 * waits for readiness, errors and the result run on. After a failure or cleanup() the session
 * drops further audio, so a session serves one recognition.
 */
#include "speech/PipelineSession.h"

#include "shared/APIProxy.h"

#include "shared/DebugLog.h"
#include "shared/AppVersion.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <QCoro/QCoroTimer>

namespace {

// Built outside the coroutines: g++ 12 miscompiles braced initialiser lists inside them.
QJsonObject contextMessage(const std::optional<QString> &screenshotBase64, const std::optional<QString> &screenOCRText)
{
    // An absent value leaves its key out, while a present but empty string is sent as it is.
    QJsonObject message {{QStringLiteral("type"), QStringLiteral("context")}};
    if (screenshotBase64)
        message.insert(QStringLiteral("screenshot_base64"), *screenshotBase64);
    if (screenOCRText)
        message.insert(QStringLiteral("screen_ocr_text"), *screenOCRText);
    return message;
}

QJsonObject stopMessage(double duration)
{
    return {{QStringLiteral("type"), QStringLiteral("stop")}, {QStringLiteral("duration"), duration}};
}

} // namespace

std::shared_ptr<PipelineSession> PipelineSession::create(PipelineTimeouts timeouts)
{
    // The shared pointer is needed by shared_from_this() and weak_from_this() below. Its deleter
    // uses deleteLater(), so the session is destroyed on its own thread even if the last reference
    // is dropped on another one.
    return std::shared_ptr<PipelineSession>(new PipelineSession(timeouts),
                                            [](PipelineSession *session) { session->deleteLater(); });
}

PipelineSession::PipelineSession(PipelineTimeouts timeouts)
    : m_state(std::make_shared<PipelineSessionState>(timeouts))
{
    // Its timers and posted hand-overs run on the main thread, whoever creates the session.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // An object can only be moved away by the thread it lives in, which holds here because
        // both were just created by this one.
        moveToThread(app->thread());
        m_state->moveToThread(app->thread());
    }
}

PipelineSession::~PipelineSession()
{
    if (m_transport)
        m_transport->close(QStringLiteral("session released"));
    delete m_transport;
}

// Checks the address before anything is created, so a refused one leaves the session without a
// transport.
Expected<void, PipelineError> PipelineSession::openSocket(const QString &wsBase, const QString &token)
{
    // The token goes into the query as it is; it never reaches the log.
    const QUrl url(wsBase + QStringLiteral("/ws/pipeline?token=") + token, QUrl::StrictMode);
    if ((url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss")) || !APIProxy::isAllowedUrl(url))
        return PipelineError::connectionFailed(QStringLiteral("Invalid URL"));

    auto *transport = new PipelineTransport(url, m_state, this);
    // The session owns the transport, so a strong reference in its callbacks would form a cycle
    // and keep both alive.
    std::weak_ptr<PipelineSession> weak = weak_from_this();
    transport->onReadyChanged = [weak](bool ready) {
        if (auto self = weak.lock())
            self->handleReadyChanged(ready);
    };
    transport->onAsrDone = [weak] {
        if (auto self = weak.lock(); self && self->onAsrDone)
            self->onAsrDone();
    };
    // Set before start(), so that handleReadyChanged() finds the transport if it is called early.
    m_transport = transport;
    transport->start();
    return {};
}

// Builds the opening message for both routes; start() replaces the type afterwards. Optional parts
// are left out when there is nothing to send.
QJsonObject PipelineSession::makePrepareMessage(const SessionVocabulary &vocabulary,
                                                const std::optional<QString> &activeAppBundle)
{
    const QString version = AppVersion::shortVersion();
    QJsonObject message {
        {QStringLiteral("type"), QStringLiteral("prepare")},
        {QStringLiteral("engines"), QJsonArray::fromStringList(vocabulary.engines)},
        {QStringLiteral("hot_words_manual"), QJsonArray::fromStringList(vocabulary.manualWords)},
        {QStringLiteral("hot_words_auto"), QJsonArray::fromStringList(vocabulary.autoWords)},
        {QStringLiteral("client_version"), version.isEmpty() ? QStringLiteral("0.0.0") : version},
        {QStringLiteral("client_protocol_version"), 2},
    };
    if (!vocabulary.replacements.isEmpty()) {
        QJsonObject replacements;
        for (auto it = vocabulary.replacements.begin(); it != vocabulary.replacements.end(); ++it)
            replacements.insert(it.key(), it.value());
        message.insert(QStringLiteral("hot_word_replacements"), replacements);
    }
    if (activeAppBundle)
        message.insert(QStringLiteral("active_app_bundle"), *activeAppBundle);
    return message;
}

QCoro::Task<Expected<void, PipelineError>> PipelineSession::sendJSON(QJsonObject object)
{
    if (!m_transport)
        co_return PipelineError::connectionFailed(QStringLiteral("Not connected"));
    co_return co_await m_transport->sendText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QCoro::Task<Expected<void, PipelineError>> PipelineSession::prepare(QString wsBase, QString token,
                                                                    SessionVocabulary vocabulary,
                                                                    std::optional<QString> activeAppBundle)
{
    // Held in the coroutine frame, this keeps the session alive across the awaits even if the
    // caller lets go of it.
    const auto self = shared_from_this();
    if (const Expected<void, PipelineError> opened = openSocket(wsBase, token); !opened)
        co_return opened;
    const Expected<void, PipelineError> sent = co_await sendJSON(makePrepareMessage(vocabulary, activeAppBundle));
    if (!sent)
        co_return sent;
    debugLog(LogTags::pipeline, QStringLiteral("prepare sent"));
    // Waits briefly for an early refusal. An error ends prepare(), but a probe that merely times
    // out is logged and counts as success.
    const Expected<PipelineSessionState::EarlyProbe, PipelineError> probe =
        co_await m_state->awaitEarlyProbe(m_state->timeouts().earlyProbe);
    if (!probe)
        co_return probe.error();
    if (probe.value() == PipelineSessionState::EarlyProbe::passed)
        debugLog(LogTags::pipeline, QStringLiteral("early probe passed (%1 within window)")
                     .arg(m_state->didReceivePrepareAck() ? QStringLiteral("prepare_ack")
                                                          : QStringLiteral("no-ack-but-no-error")));
    else
        debugWarning(LogTags::pipeline, QStringLiteral("early probe timeout (100ms) — proceeding (server may be old / slow)"));
    co_return {};
}

// Returns once the message is sent, without a probe or a wait for readiness; finish() does that
// waiting later.
QCoro::Task<Expected<void, PipelineError>> PipelineSession::start(QString wsBase, QString token,
                                                                  SessionVocabulary vocabulary)
{
    const auto self = shared_from_this();
    if (const Expected<void, PipelineError> opened = openSocket(wsBase, token); !opened)
        co_return opened;
    QJsonObject message = makePrepareMessage(vocabulary, std::nullopt);
    // Inserting under an existing key overwrites it, so "prepare" becomes "start".
    message.insert(QStringLiteral("type"), QStringLiteral("start"));
    const Expected<void, PipelineError> sent = co_await sendJSON(message);
    if (!sent)
        co_return sent;
    debugLog(LogTags::pipeline, QStringLiteral("start sent"));
    co_return {};
}

QCoro::Task<Expected<void, PipelineError>> PipelineSession::sendContext(std::optional<QString> screenshotBase64,
                                                                        std::optional<QString> screenOCRText)
{
    const auto self = shared_from_this();
    if (!m_transport)
        co_return PipelineError::connectionFailed(QStringLiteral("Not connected — call prepare() first"));
    // An error that is already known is returned at once instead of being hidden behind a failed
    // send.
    if (m_state->terminalError())
        co_return *m_state->terminalError();

    const QJsonObject message = contextMessage(screenshotBase64, screenOCRText);
    const Expected<void, PipelineError> sent =
        co_await m_transport->sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (!sent) {
        // The service's own reason, when it arrives just after, says more than the socket's.
        co_await QCoro::sleepFor(m_state->timeouts().contextFailureGrace);
        if (m_state->terminalError())
            co_return *m_state->terminalError();
        co_return sent;
    }
    debugLog(LogTags::pipeline, QStringLiteral("context sent"));
    // Success therefore means that the service is ready, not just that the context went out.
    co_return co_await awaitReady();
}

QCoro::Task<Expected<void, PipelineError>> PipelineSession::awaitReady()
{
    const auto self = shared_from_this();
    co_return co_await m_state->awaitReady();
}

// Counts what is queued here; chunks already handed to the transport are not included.
qsizetype PipelineSession::pendingAudioBytes() const
{
    std::lock_guard lock(m_chunksLock);
    qsizetype bytes = 0;
    for (const QByteArray &chunk : m_pendingChunks)
        bytes += chunk.size();
    return bytes;
}

std::vector<QByteArray> PipelineSession::takeChunks()
{
    std::lock_guard lock(m_chunksLock);
    // Cleared under the same lock that empties the list: a chunk added afterwards then posts its
    // own drain. Left set, it would keep that chunk waiting with nothing to send it.
    m_drainPosted = false;
    return std::exchange(m_pendingChunks, {});
}

// Takes the lock because audio may come from another thread. Until the service is ready chunks
// just collect, and handleReadyChanged() sends them.
void PipelineSession::sendAudio(const QByteArray &chunk)
{
    std::lock_guard lock(m_chunksLock);
    if (m_dropAudio)
        return;
    m_pendingChunks.push_back(chunk);
    // Once ready, chunks stream: one drain on the main thread sends whatever
    // has queued up, so frames keep their hand-in order.
    if (m_isReady && !m_drainPosted) {
        // One posted drain serves all that arrives before it runs: three quick chunks cost one
        // call, not three.
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &PipelineSession::drainChunks, Qt::QueuedConnection);
    }
}

void PipelineSession::drainChunks()
{
    // Taken before the transport check, so chunks left over after a teardown are discarded. The
    // lock is already released when sending starts.
    const std::vector<QByteArray> chunks = takeChunks();
    if (!m_transport)
        return;
    for (const QByteArray &chunk : chunks)
        m_transport->sendBinary(chunk);
}

void PipelineSession::handleReadyChanged(bool ready)
{
    std::vector<QByteArray> chunks;
    bool firstFailure = false;
    {
        std::lock_guard lock(m_chunksLock);
        // Changing the flag and taking the list under one lock leaves no gap: a chunk is either in
        // the list sent below or posts a drain, which runs on the main thread after this method
        // and so keeps the order.
        m_isReady = ready;
        if (!ready) {
            // A failed session takes no more audio and keeps its socket no longer.
            firstFailure = !m_dropAudio;
            m_dropAudio = true;
            m_pendingChunks.clear();
        } else {
            chunks = std::exchange(m_pendingChunks, {});
        }
    }
    if (!ready) {
        // A repeated failure, or one after cleanup(), finds m_dropAudio already set and is not
        // logged again.
        if (firstFailure && m_state->terminalError()) {
            const PipelineError &error = *m_state->terminalError();
            debugWarning(LogTags::pipeline, QStringLiteral("session failed: %1: %2")
                             .arg(QString::fromLatin1(PipelineError::kindName(error.kind())),
                                  DebugLog::loggable(error.detail(), DebugLog::serviceTextChars)));
        }
        // Only closed here; the pointer stays set until cleanup() or the destructor disposes of
        // the transport.
        if (m_transport)
            m_transport->close(QStringLiteral("closed after the failure"));
        return;
    }
    if (!chunks.empty() && m_transport) {
        debugLog(LogTags::pipeline, QStringLiteral("flushing %1 buffered audio chunks").arg(chunks.size()));
        for (const QByteArray &chunk : chunks)
            m_transport->sendBinary(chunk);
    }
}

// Waits for readiness, sends the remaining audio and the stop message, then waits for the result.
// A success tears the connection down.
QCoro::Task<Expected<PipelineResult, PipelineError>> PipelineSession::finish(double duration)
{
    const auto self = shared_from_this();
    if (const Expected<void, PipelineError> ready = co_await m_state->awaitReady(); !ready) {
        // A result that arrived before the failure is still the outcome.
        if (!m_state->hasBufferedResult())
            co_return ready.error();
        // The result is already in m_state, so the socket can go before it is fetched.
        cleanup();
        co_return co_await m_state->awaitResult(m_state->timeouts().result);
    }
    // The transport may have been removed by cancel() during the wait above.
    if (!m_transport)
        co_return PipelineError::connectionFailed(QStringLiteral("Not connected"));

    // Chunks whose drain has not run yet must go out before the stop message. That drain later
    // finds an empty list and sends nothing.
    const std::vector<QByteArray> chunks = takeChunks();
    if (!chunks.empty()) {
        debugLog(LogTags::pipeline, QStringLiteral("finish: flushing %1 buffered chunks before stop").arg(chunks.size()));
        for (const QByteArray &chunk : chunks)
            m_transport->sendBinary(chunk);
    }
    if (const Expected<void, PipelineError> sent = co_await sendJSON(stopMessage(duration)); !sent)
        co_return sent.error();
    debugLog(LogTags::pipeline, QStringLiteral("stop sent, duration=%1s").arg(duration, 0, 'f', 1));

    // After a failed wait the socket stays open until the caller cancels or lets the session go.
    const Expected<PipelineResult, PipelineError> result = co_await m_state->awaitResult(m_state->timeouts().result);
    if (result)
        cleanup();
    co_return result;
}

// The hand-overs below hold the session only as their receiver, never a
// reference to it: a session let go meanwhile drops them unrun. A posted call
// that held the last reference would, if the event loop never ran it again,
// hand the session to deleteLater() from inside Qt's own teardown of the
// pending events, which waits for itself and never ends the process.
void PipelineSession::cancel()
{
    signalConnectionFailed(PipelineError::connectionFailed(QStringLiteral("Cancelled")));
    // On the session's own thread the teardown happens at once, so audio handed in afterwards is
    // dropped. From another thread it is queued behind the failure posted above.
    if (QThread::currentThread() == thread())
        cleanup();
    else
        QMetaObject::invokeMethod(this, &PipelineSession::cleanup, Qt::QueuedConnection);
}

void PipelineSession::signalConnectionFailed(const PipelineError &error)
{
    // The error is copied into the call, and waiting coroutines learn of it from the event loop
    // rather than from inside the caller's own stack.
    QMetaObject::invokeMethod(this, [this, error] { m_state->signalConnectionFailed(error); }, Qt::QueuedConnection);
}

// Can be called repeatedly: a second call finds no transport and just clears the queue again.
void PipelineSession::cleanup()
{
    {
        std::lock_guard lock(m_chunksLock);
        m_pendingChunks.clear();
        m_isReady = false;
        m_dropAudio = true;
    }
    if (PipelineTransport *transport = m_transport) {
        // Cleared before closing, so a callback set off by close() sees no transport and does not
        // close it a second time.
        m_transport = nullptr;
        transport->close(QStringLiteral("cancelled (normal teardown)"));
        // Deferred because this may run inside a call made by the transport itself, for instance
        // when onAsrDone leads to cancel().
        transport->deleteLater();
    }
}
