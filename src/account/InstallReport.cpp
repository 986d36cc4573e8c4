/*
 * Reports a new installation to the service in the background. sendOnFirstLaunch() marks the
 * report as sent, creates an object without a parent and detaches its coroutine. That coroutine
 * awaits the request, announces the outcome through finished and schedules the object's deletion.
 */
#include "account/InstallReport.h"

#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/NetworkFetch.h"
#include "shared/ServiceUrl.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QSysInfo>

InstallReport::InstallReport(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
}

InstallReport *InstallReport::sendOnFirstLaunch(Settings &settings, const QString &deviceId,
                                                const QString &appVersion, Config config)
{
    if (settings.boolValue(SettingsKeys::installEventSent))
        return nullptr;
    // Set before the request starts, so a quit or crash while it is under way does not lead to a
    // second report.
    settings.setValue(SettingsKeys::installEventSent, true);

    // Has no parent: the report owns itself until sendAndFinish() disposes of it, so callers must
    // not delete it as a matter of course.
    auto *report = new InstallReport(std::move(config));
    detach(report->sendAndFinish(deviceId, appVersion, QSysInfo::prettyProductName()));
    return report;
}

QString InstallReport::appVersionString(const QString &shortVersion, const QString &buildNumber)
{
    if (shortVersion.isEmpty())
        return buildNumber;
    return shortVersion + QStringLiteral(" (") + buildNumber + QLatin1Char(')');
}

QCoro::Task<> InstallReport::sendAndFinish(QString deviceId, QString appVersion, QString osVersion)
{
    // The object may be destroyed during the wait; then neither the signal nor the deletion may
    // touch it.
    QPointer<InstallReport> self(this);
    const bool recorded = co_await send(deviceId, appVersion, osVersion);
    if (!self)
        co_return;
    emit finished(recorded);
    // Deletion is deferred because this coroutine, a member of the object, is still running.
    deleteLater();
}

QCoro::Task<bool> InstallReport::send(QString deviceId, QString appVersion, QString osVersion)
{
    const QString origin = m_config.origin.isEmpty() ? APIProxy::builtInBase() : m_config.origin;
    const std::optional<QUrl> url = serviceUrl(origin, QStringLiteral("/api/track/install"));
    if (!url) {
        debugWarning(LogTags::installEvent, QStringLiteral("安装上报失败: ") + QStringLiteral("无效的服务器地址"));
        co_return false;
    }
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setTransferTimeout(int(m_config.timeout.count()));
    // The report carries the device id: a redirect may not take it elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QJsonObject body;
    body.insert(QStringLiteral("device_id"), deviceId);
    body.insert(QStringLiteral("app_version"), appVersion);
    body.insert(QStringLiteral("os_version"), osVersion);

    const FetchedReply reply = co_await fetch(m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)),
                                                 maxServiceAnswerBytes, m_config.timeout);
    // Tested before the other fields: an abandoned request ends quietly, without a warning in the
    // log.
    if (reply.abandoned)
        co_return false;
    if (!reply.status) {
        debugWarning(LogTags::installEvent, QStringLiteral("安装上报失败: ") + reply.errorString);
        co_return false;
    }
    if (*reply.status != 200)
        co_return false;
    // Just the first 12 characters of the identifier reach the log.
    debugLog(LogTags::installEvent, QStringLiteral("安装上报成功 device=") + deviceId.left(12));
    co_return true;
}
