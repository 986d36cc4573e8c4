#pragma once

// A dictation's text as the reference service sends it: one second of
// silence through a recognition session, with the service's "text" scenario
// choosing the result. Needs parlino_app (or parlino_speech). Header only.
#include "ServiceProcess.h"
#include "speech/PipelineSession.h"

#include <QUrl>

#include <QCoroTask>

#include <optional>

inline QCoro::Task<std::optional<QString>> serviceTextTask(QString wsBase, QString token, QString chosen)
{
    const std::shared_ptr<PipelineSession> session = PipelineSession::create();
    const QString query = token + QStringLiteral("&scenario=text=") + QString::fromLatin1(QUrl::toPercentEncoding(chosen));
    const SessionVocabulary noWords;
    Expected<void, PipelineError> ready = co_await session->start(wsBase, query, noWords);
    if (ready)
        ready = co_await session->awaitReady();
    if (!ready)
        co_return std::nullopt;
    session->sendAudio(QByteArray(32000, '\0'));
    const Expected<PipelineResult, PipelineError> result = co_await session->finish(1.0);
    if (!result)
        co_return std::nullopt;
    co_return result.value().text;
}

// The text the service sends for chosen; none when the session failed.
inline std::optional<QString> serviceText(const ServiceProcess &service, const QString &chosen)
{
    return QCoro::waitFor(serviceTextTask(service.wsBase(), service.devToken(), chosen));
}
