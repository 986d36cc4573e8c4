#pragma once

#include "Recognizer.h"
#include "Scenario.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebSocketProtocol>

#include <deque>
#include <functional>
#include <memory>

class QWebSocket;
class RecognitionLog;

// What one connection may cost the service.
struct PipelineLimits
{
    // 300 s of 16 kHz 16-bit mono audio and a margin; beyond it the session
    // ends with an error "audio_too_long".
    qint64 maxAudioBytes = 330 * 32000;
    // Any one message, text or binary. A "context" with a 480000-byte
    // screenshot (640000 characters of base64) and the screen's text fits.
    qint64 maxMessageBytes = 1024 * 1024;
    // A connection without a message for this long ends with an error
    // "idle_timeout".
    int idleTimeoutMs = 60000;
    // Answers (and the socket's own pongs) waiting for a client that does not
    // read them; past this the connection is dropped.
    qint64 maxUnsentBytes = 4 * 1024 * 1024;
};

// One recognition on one accepted WebSocket, from the service's side.
//
// Live dictation: "prepare" -> "prepare_ack"; "context" -> "ready"; binary PCM;
// "stop" -> "asr_done", "result". Stored recording: "start" -> "ready"; binary
// PCM; "stop" -> "asr_done", "result". Audio is taken only between "ready"
// and "stop"; frames outside that window are counted, not recognised. A
// malformed message is answered with an error of code "bad_request" and the
// connection stays open. The result's "debug" object reports what arrived.
//
// Too much audio or too long a silence (see PipelineLimits) ends the session:
// an error, then a close frame. When the socket ends, one console line says
// how (closed by the client, by the service, or dropped) and what arrived.
//
// Answers leave through one queue, in order, each after its delay (zero
// unless the scenario asks otherwise). The connection deletes itself when its
// socket disconnects.
class PipelineConnection : public QObject
{
    Q_OBJECT

public:
    using Console = std::function<void(const QString &line)>;

    PipelineConnection(std::unique_ptr<QWebSocket> socket, const QString &token, const Scenario &scenario,
                       const PipelineLimits &limits, Recognizer &recognizer, RecognitionLog &log,
                       Console console, QObject *parent = nullptr);
    ~PipelineConnection() override;

private:
    void onText(const QString &text);
    void onBinary(const QByteArray &bytes);
    void onDisconnected();
    void end(const QString &code, const QString &message, QWebSocketProtocol::CloseCode closeCode);
    void onAnnounce(const QJsonObject &message);
    void onContext(const QJsonObject &message, int frames);
    void onStop(const QJsonObject &message);
    void becomeReady();

    void queue(int delayMs, std::function<void()> send);
    void sendNextAnswers();

    void sendJson(const QJsonObject &message);
    void sendType(const QString &type);
    void sendResult(bool finished);
    void sendScriptedError(const QString &code);
    void refuse(const QString &message);
    void abort();
    // Drops a client that lets its answers pile up unread; true when it did.
    bool dropIfNotReading();

    RecognitionInput input() const;
    QJsonObject debug() const;

    std::unique_ptr<QWebSocket> m_socket;
    const QString m_token;
    const Scenario m_scenario;
    const PipelineLimits m_limits;
    Recognizer &m_recognizer;
    RecognitionLog &m_log;
    Console m_console;
    QString m_name; // in the console line: the scenario's label, else a serial number

    QTimer m_idleTimer;
    QTimer m_unreadCheck; // pings are answered by the socket itself, unseen here
    qint64 m_audioBytes = 0;  // every binary byte received, for the cap
    int m_textFrames = 0;     // frames of the text message being received
    int m_contextFrames = 0;  // frames the "context" message came in
    bool m_closeHandshake = false; // a close frame went one way or the other
    bool m_serviceClosed = false;  // by end()
    bool m_droppedUnread = false;  // by dropIfNotReading()

    QJsonObject m_announce; // "prepare" or "start", empty until it arrives
    QJsonObject m_context;
    bool m_contextReceived = false;
    qsizetype m_screenshotBytes = 0;
    bool m_readySent = false;
    bool m_stopped = false;
    double m_duration = 0;
    QByteArray m_pcm;
    int m_frames = 0;
    int m_framesBeforeReady = 0;
    int m_framesAfterStop = 0;

    struct Answer
    {
        int delayMs;
        std::function<void()> send;
    };
    std::deque<Answer> m_answers;
    QTimer m_answerTimer;
};
