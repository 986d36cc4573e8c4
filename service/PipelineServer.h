#pragma once

#include "PipelineConnection.h"

#include <QObject>

#include <memory>

class QHttpServer;
class QWebSocket;
class RecognitionLog;
class Recognizer;
class TokenRegistry;

// Serves the recognition WebSocket "/ws/pipeline" on the HTTP server's port,
// beside its other routes. An upgrade on any other path is refused by the
// RequestGate before the HTTP server sees it; a socket without a valid "token" query value gets an error
// frame and is closed. With scenarios allowed, the "scenario" query value
// picks the misbehaviour of that one connection (see Scenario.h).
class PipelineServer : public QObject
{
    Q_OBJECT

public:
    static constexpr char path[] = "/ws/pipeline";

    PipelineServer(QHttpServer &http, const TokenRegistry &tokens, Recognizer &recognizer,
                   RecognitionLog &log, bool allowScenarios, const PipelineLimits &limits,
                   PipelineConnection::Console console, QObject *parent = nullptr);

private:
    void acceptPending();
    void accept(std::unique_ptr<QWebSocket> socket);
    void refuse(std::unique_ptr<QWebSocket> socket, const QString &code, const QString &message);

    QHttpServer &m_http;
    const TokenRegistry &m_tokens;
    Recognizer &m_recognizer;
    RecognitionLog &m_log;
    const bool m_allowScenarios;
    const PipelineLimits m_limits;
    PipelineConnection::Console m_console;
};
