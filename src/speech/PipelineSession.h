#pragma once

#include "speech/PipelineError.h"
#include "speech/PipelineResult.h"
#include "speech/PipelineSessionState.h"
#include "speech/PipelineTransport.h"
#include "speech/RecognitionSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One recognition over one WebSocket: announce the dictation ("prepare", or
// "start" for a stored recording), send the screen context, stream 16 kHz mono
// 16-bit PCM, send "stop" and return the service's text.
//
// Lives on the main thread. sendAudio() may be called from any thread (the
// audio capture thread); cancel() and signalConnectionFailed() too. Audio is
// buffered until the service is ready; every frame leaves from the main
// thread, in hand-in order, and all of them before "stop". After a terminal
// failure the log says why, the socket is closed and further audio is dropped.
class PipelineSession : public QObject,
                        public RecognitionSession,
                        public std::enable_shared_from_this<PipelineSession>
{
    Q_OBJECT
public:
    using PipelineResult = ::PipelineResult;
    using PipelineError = ::PipelineError;

    // Sessions are shared with the audio thread; the last owner may be on any
    // thread, so deletion is always handed to the main thread.
    static std::shared_ptr<PipelineSession> create(PipelineTimeouts timeouts = {});
    ~PipelineSession() override;

    QCoro::Task<Expected<void, PipelineError>> prepare(QString wsBase, QString token, SessionVocabulary vocabulary,
                                                       std::optional<QString> activeAppBundle) override;
    QCoro::Task<Expected<void, PipelineError>> start(QString wsBase, QString token, SessionVocabulary vocabulary);
    QCoro::Task<Expected<void, PipelineError>> sendContext(std::optional<QString> screenshotBase64,
                                                           std::optional<QString> screenOCRText) override;
    void sendAudio(const QByteArray &chunk) override;
    QCoro::Task<Expected<void, PipelineError>> awaitReady();
    QCoro::Task<Expected<PipelineResult, PipelineError>> finish(double duration) override;
    void cancel() override;
    void signalConnectionFailed(const PipelineError &error) override;

    PipelineSessionState &state() { return *m_state; }
    // Bytes of audio held back until the service is ready.
    qsizetype pendingAudioBytes() const;

    static QJsonObject makePrepareMessage(const SessionVocabulary &vocabulary,
                                          const std::optional<QString> &activeAppBundle);

private:
    explicit PipelineSession(PipelineTimeouts timeouts);

    Expected<void, PipelineError> openSocket(const QString &wsBase, const QString &token);
    QCoro::Task<Expected<void, PipelineError>> sendJSON(QJsonObject object);
    void handleReadyChanged(bool ready);
    void drainChunks();
    std::vector<QByteArray> takeChunks();
    void cleanup();

    QPointer<PipelineTransport> m_transport;
    std::shared_ptr<PipelineSessionState> m_state;

    mutable std::mutex m_chunksLock;
    std::vector<QByteArray> m_pendingChunks; // guarded by m_chunksLock
    bool m_isReady = false;                  // guarded by m_chunksLock
    bool m_dropAudio = false;                // guarded by m_chunksLock
    bool m_drainPosted = false;              // guarded by m_chunksLock
};
