#pragma once

#include "Recognizer.h"
#include "Scenario.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QWebSocket;
class RecognitionLog;

// One recognition on one accepted WebSocket, from the service's side.
//
// Live dictation: "prepare" -> "prepare_ack"; "context" -> "ready"; binary PCM;
// "stop" -> "asr_done", "result". Stored recording: "start" -> "ready"; binary
// PCM; "stop" -> "asr_done", "result". Audio is taken only between "ready"
// and "stop"; frames outside that window are counted, not recognised. A
// malformed message is answered with an error of code "bad_request" and the
// connection stays open. The result's "debug" object reports what arrived.
//
// Answers leave through one queue, in order, each after its delay (zero
// unless the scenario asks otherwise). The connection deletes itself when its
// socket disconnects.
class PipelineConnection : public QObject
{
    Q_OBJECT

public:
    PipelineConnection(std::unique_ptr<QWebSocket> socket, const QString &token, const Scenario &scenario,
                       Recognizer &recognizer, RecognitionLog &log, QObject *parent = nullptr);
    ~PipelineConnection() override;

private:
    void onText(const QString &text);
    void onBinary(const QByteArray &bytes);
    void onAnnounce(const QJsonObject &message);
    void onContext(const QJsonObject &message);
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

    RecognitionInput input() const;
    QJsonObject debug() const;

    std::unique_ptr<QWebSocket> m_socket;
    const QString m_token;
    const Scenario m_scenario;
    Recognizer &m_recognizer;
    RecognitionLog &m_log;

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
