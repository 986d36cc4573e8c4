#include "PipelineServer.h"

#include "TokenRegistry.h"
#include "WebSocketUpgrade.h"

#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

const QString pipelinePath = QString::fromLatin1(PipelineServer::path);

} // namespace

PipelineServer::PipelineServer(QHttpServer &http, const TokenRegistry &tokens, Recognizer &recognizer,
                               RecognitionLog &log, bool allowScenarios, const PipelineLimits &limits,
                               PipelineConnection::Console console, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_tokens(tokens)
    , m_recognizer(recognizer)
    , m_log(log)
    , m_allowScenarios(allowScenarios)
    , m_limits(limits)
    , m_console(std::move(console))
{
    // The HTTP server hands an upgrade request to its WebSocket side only when
    // a route takes it; this one writes nothing then. Any other request on
    // the path, one that only looks like an upgrade included, is told to
    // upgrade: none is left without an answer.
    m_http.route(pipelinePath, [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        if (!WebSocketUpgrade::isAsked(request.headers()))
            responder.write(QHttpServerResponder::StatusCode::UpgradeRequired);
    });
    // Direct: a socket must have its receivers before its first frame arrives.
    connect(&m_http, &QAbstractHttpServer::newWebSocketConnection, this, &PipelineServer::acceptPending);
}

void PipelineServer::acceptPending()
{
    while (m_http.hasPendingWebSocketConnections())
        accept(m_http.nextPendingWebSocketConnection());
}

void PipelineServer::accept(std::unique_ptr<QWebSocket> socket)
{
    const QUrl url = socket->requestUrl();
    const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    switch (m_tokens.status(token)) {
    case TokenStatus::Valid:
        break;
    case TokenStatus::Unknown:
        return refuse(std::move(socket), QStringLiteral("token_invalid"), QStringLiteral("登录已失效，请重新登录"));
    case TokenStatus::DeviceRemoved:
        return refuse(std::move(socket), QStringLiteral("device_removed"),
                      QStringLiteral("此设备已被移出账号，请重新登录"));
    case TokenStatus::Banned:
        return refuse(std::move(socket), QStringLiteral("banned"), QStringLiteral("账号已被停用"));
    }

    Scenario scenario;
    if (m_allowScenarios) {
        QString problem;
        const std::optional<Scenario> asked = Scenario::fromQuery(url.query(QUrl::FullyEncoded), &problem);
        if (!asked)
            return refuse(std::move(socket), QStringLiteral("bad_scenario"), problem);
        scenario = *asked;
    }
    new PipelineConnection(std::move(socket), token, scenario, m_limits, m_recognizer, m_log, m_console, this);
}

void PipelineServer::refuse(std::unique_ptr<QWebSocket> socket, const QString &code, const QString &message)
{
    qInfo("[Pipeline] refused a WebSocket: %s", qPrintable(code));
    // Kept until its close handshake is over.
    QWebSocket *raw = socket.release();
    raw->setParent(this);
    connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
    const QJsonObject error{{QStringLiteral("type"), QStringLiteral("error")},
                            {QStringLiteral("code"), code},
                            {QStringLiteral("message"), message}};
    raw->sendTextMessage(QString::fromUtf8(QJsonDocument(error).toJson(QJsonDocument::Compact)));
    // Closed once the HTTP server has finished handing the socket over.
    QMetaObject::invokeMethod(
        raw, [raw, code] { raw->close(QWebSocketProtocol::CloseCodePolicyViolated, code); }, Qt::QueuedConnection);
}
