#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class APIProxy;
class AudioBackend;
class AuthManager;

// Why an upload failed. Failures of the upload itself carry the domain
// "FeedbackUploader" (code -1: no usable service address; otherwise the HTTP
// status); transport failures carry "QNetworkReply" and its error code.
struct FeedbackError {
    QString domain;
    int code = 0;
    QString localizedDescription;
};

// The account facts a report carries, as the account client has them.
struct FeedbackAccount {
    QString deviceId;
    QString deviceName;
    std::optional<QString> token;
    std::optional<QString> userPhone;
    std::optional<qint64> userId;

    static FeedbackAccount from(const AuthManager &auth);
};

struct FeedbackUploaderConfig {
    QString logPath;       // empty: the debug log
    QString recordingPath; // empty: the recorder's copy of the last dictation
    AudioBackend *audio = nullptr;             // none: no devices are listed
    std::function<FeedbackAccount()> account;  // empty: signed out
    std::function<QString()> machineModel;     // empty: the platform's
    std::chrono::milliseconds timeout {120000};
};

// Sends a problem report to the service as one multipart request: the
// diagnostics, the end of the debug log and, on request, the last recording.
class Settings;

class FeedbackUploader : public QObject
{
    Q_OBJECT
public:
    using Config = FeedbackUploaderConfig;

    // The part of the debug log that is sent: its last bytes.
    static constexpr qint64 maxLogBytes = 512000;

    struct DeviceDetail {
        QString name;
        QString uid;
        int channels = 0;
        bool isBuiltIn = false;
        bool isDefault = false;
    };

    struct DiagnosticInfo {
        QString appVersion;
        QString macosVersion; // the operating system's version
        QString machineModel;
        QString deviceId;
        QString deviceName;
        std::optional<QString> userPhone;
        std::optional<qint64> userId;
        std::optional<QString> selectedDeviceUID;
        QString engineFormat;
        QList<DeviceDetail> audioDevices;
        QString userNote;
        QString timestamp;

        QJsonObject toJson() const;
    };

    struct Part {
        QByteArray name;
        QByteArray fileName;
        QByteArray contentType;
        QByteArray content;
    };

    // A report goes to the service address proxy holds at the time.
    FeedbackUploader(Settings &settings, const APIProxy &proxy, Config config = {}, QObject *parent = nullptr);

    // Collects the diagnostics, reads the log tail and the recording, uploads
    // them, and answers none on success (status 200).
    QCoro::Task<std::optional<FeedbackError>> submit(bool includeRecording, QString userNote);

    // The diagnostics, with the recorder's format taken from the log tail.
    DiagnosticInfo collectDiagnostics(const FeedbackAccount &account, const QString &userNote,
                                      const std::optional<QByteArray> &log) const;

    // The request body: each part with its headers, then the closing delimiter.
    static QByteArray multipartBody(const QByteArray &boundary, const QList<Part> &parts);
    // At most maxBytes from the end of the file; none when it cannot be read.
    static std::optional<QByteArray> readTail(const QString &path, qint64 maxBytes);
    // The recorder's latest "引擎输入格式" in the log text, or "未知".
    static QString engineFormat(const QByteArray &log);

private:
    FeedbackAccount account() const;
    QList<DeviceDetail> listAudioInputDevices() const;
    QString logPath() const;

    Settings &m_settings;
    const APIProxy &m_proxy;
    Config m_config;
    QNetworkAccessManager m_network;
};
