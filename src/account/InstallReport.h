#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>

class Settings;

struct InstallReportConfig {
    QString origin; // empty: the built-in service origin (never "proxyServerBase")
    std::chrono::milliseconds timeout {60000};
};

// The one report of a new installation: POST origin + "/api/track/install"
// with the device identifier, the application version and the system's
// version. It is attempted once per installation, whatever its outcome.
class InstallReport : public QObject
{
    Q_OBJECT
public:
    using Config = InstallReportConfig;

    explicit InstallReport(Config config = {}, QObject *parent = nullptr);

    // The launch step: when "installEventSent" is not yet set in settings, sets
    // it first and sends the report in the background; the report deletes
    // itself when done. Returns that report, or nullptr when it was sent on an
    // earlier launch.
    static InstallReport *sendOnFirstLaunch(Settings &settings, const QString &deviceId, const QString &appVersion,
                                            Config config = {});

    // "1.2.0 (57)"; the build number alone when the short version is empty.
    static QString appVersionString(const QString &shortVersion, const QString &buildNumber);

    // True when the service recorded the report (status 200).
    QCoro::Task<bool> send(QString deviceId, QString appVersion, QString osVersion);

signals:
    void finished(bool recorded);

private:
    QCoro::Task<> sendAndFinish(QString deviceId, QString appVersion, QString osVersion);

    Config m_config;
    QNetworkAccessManager m_network;
};
