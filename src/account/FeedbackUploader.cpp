/*
 * Builds one multipart problem report and posts it to the service. submit() drives the sequence:
 * the address is resolved first, the log tail and the recording are read on a worker pool, and the
 * account, diagnostics and body are put together when that read is back. The same log tail serves
 * twice, as an uploaded part and as the text in which the recorder's format is searched. After
 * both waits the coroutine checks that the uploader still exists before it touches a member. A log
 * or recording that cannot be read does not fail the report; its part is left out.
 */
#include "account/FeedbackUploader.h"

#include "account/AuthManager.h"
#include "shared/AppVersion.h"
#include "platform/AudioBackend.h"
#include "platform/MachineModel.h"
#include "shared/APIProxy.h"
#include "shared/AppPaths.h"
#include "shared/BlockingWork.h"
#include "shared/DebugLog.h"
#include "shared/NetworkFetch.h"
#include "shared/ServiceUrl.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent>
#include <QCoroFuture>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>


namespace {

const QString errorDomain = QStringLiteral("FeedbackUploader");

// The boundary must be the same bytes multipartBody() was given, or the receiver cannot split the
// body. Without a token the header is left out altogether, so a signed-out user can still send a
// report.
QNetworkRequest uploadRequest(const QUrl &url, const QByteArray &boundary, const std::optional<QString> &token,
                              std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // Qt's transfer timeout takes milliseconds as an int and aborts a transfer on which no bytes
    // move for that long; the default of 120000 fits easily.
    request.setTransferTimeout(int(timeout.count()));
    // The report carries the login token, the phone number, the log and the
    // recording: a redirect may only stay on the same scheme, host and port.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// What the upload reads from disk: the log tail and the recording, when there.
struct Payload {
    // None when the file could not be read. An empty log file gives a present but empty value,
    // which still becomes a part.
    std::optional<QByteArray> log;
    std::optional<QByteArray> recording;
};

// Runs on a pool thread while the uploader may be deleted, so it works on its own copies of the
// paths and touches no member.
Payload readPayload(const QString &logPath, const QString &recordingPath)
{
    Payload payload;
    payload.log = FeedbackUploader::readTail(logPath, FeedbackUploader::maxLogBytes);
    QFile file(recordingPath);
    // An empty path is how submit() says that no recording was asked for. Unlike the log, the
    // recording is read whole.
    if (!recordingPath.isEmpty() && file.open(QIODevice::ReadOnly))
        payload.recording = file.readAll();
    return payload;
}

// The metadata part comes first and is there in every report; the other two depend on what could
// be read.
QList<FeedbackUploader::Part> bodyParts(const FeedbackUploader::DiagnosticInfo &info, const Payload &payload)
{
    QList<FeedbackUploader::Part> parts;
    parts.append({"metadata", "metadata.json", "application/json",
                  QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact)});
    if (payload.log)
        parts.append({"log", "debug.log", "text/plain", *payload.log});
    if (payload.recording)
        parts.append({"recording", "recording.wav", "audio/wav", *payload.recording});
    return parts;
}

FeedbackError invalidAddress()
{
    return FeedbackError {errorDomain, -1, QStringLiteral("无效的服务器地址")};
}

// The two cancelled exits of submit() pass no code and so report 0, which is also
// QNetworkReply::NoError. A failure is therefore told by the presence of the error, not by its
// code.
FeedbackError transportError(const QString &description, int code = 0)
{
    return FeedbackError {QStringLiteral("QNetworkReply"), code, description};
}

FeedbackError serverError(int status, const QByteArray &body)
{
    // A decoder object is used because it reports invalid bytes, which QString::fromUtf8() would
    // silently replace. A binary or empty body falls back to the status: a 502 without a body
    // reads "HTTP 502".
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    // The service's text is shown and logged: on one line, bounded.
    const QString message = decoder.hasError() || text.isEmpty() ? QStringLiteral("HTTP ") + QString::number(status)
                                                                 : DebugLog::loggable(text, DebugLog::serviceTextChars);
    return FeedbackError {errorDomain, status, message};
}

} // namespace

// Takes a snapshot, so a later login or logout does not alter a report being built. It reads
// currentUser(), which changes on the main thread, and so belongs there too. Token and user are
// filled independently: a token may be there while the profile is not loaded yet.
FeedbackAccount FeedbackAccount::from(const AuthManager &auth)
{
    FeedbackAccount account;
    account.deviceId = auth.deviceId();
    account.deviceName = auth.deviceName();
    account.token = auth.cachedToken();
    if (const std::optional<UserInfo> &user = auth.currentUser()) {
        account.userPhone = user->phone;
        account.userId = user->id;
    }
    return account;
}

QJsonObject FeedbackUploader::DiagnosticInfo::toJson() const
{
    QJsonArray devices;
    for (const DeviceDetail &device : audioDevices) {
        devices.append(QJsonObject {{QStringLiteral("name"), device.name},
                                    {QStringLiteral("uid"), device.uid},
                                    {QStringLiteral("channels"), device.channels},
                                    {QStringLiteral("isBuiltIn"), device.isBuiltIn},
                                    {QStringLiteral("isDefault"), device.isDefault}});
    }
    QJsonObject json {{QStringLiteral("appVersion"), appVersion},
                      {QStringLiteral("macosVersion"), macosVersion},
                      {QStringLiteral("machineModel"), machineModel},
                      {QStringLiteral("deviceId"), deviceId},
                      {QStringLiteral("deviceName"), deviceName},
                      {QStringLiteral("engineFormat"), engineFormat},
                      {QStringLiteral("audioDevices"), devices},
                      {QStringLiteral("userNote"), userNote},
                      {QStringLiteral("timestamp"), timestamp}};
    // Optional facts that are absent leave their key out instead of sending null.
    if (userPhone)
        json.insert(QStringLiteral("userPhone"), *userPhone);
    if (userId)
        json.insert(QStringLiteral("userId"), *userId);
    if (selectedDeviceUID)
        json.insert(QStringLiteral("selectedDeviceUID"), *selectedDeviceUID);
    return json;
}

FeedbackUploader::FeedbackUploader(Settings &settings, const APIProxy &proxy, Config config, QObject *parent)
    : QObject(parent), m_settings(settings), m_proxy(proxy), m_config(std::move(config))
{
}

QString FeedbackUploader::logPath() const
{
    return m_config.logPath.isEmpty() ? DebugLog::filePath() : m_config.logPath;
}

// The content is inserted raw, so the boundary must not occur in it. Names go between quotes
// unescaped and must hold no quotes or line breaks; bodyParts() passes literals.
QByteArray FeedbackUploader::multipartBody(const QByteArray &boundary, const QList<Part> &parts)
{
    QByteArray body;
    for (const Part &part : parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"; filename=\"" + part.fileName + "\"\r\n";
        body += "Content-Type: " + part.contentType + "\r\n\r\n";
        body += part.content;
        // This line break belongs to the delimiter that follows, not to the content, so the
        // receiver gets a part's bytes unchanged.
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

std::optional<QByteArray> FeedbackUploader::readTail(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // A file of 600000 bytes with a limit of 512000 is read from offset 88000; a shorter one from
    // its start. The cut ignores line and character borders, so the first line may be incomplete.
    if (size > maxBytes && !file.seek(size - maxBytes))
        return std::nullopt;
    // The read is bounded as well, so the limit holds even if the log grows after its size was
    // taken.
    QByteArray tail = file.read(maxBytes);
    // An empty result alone is no failure, since the file may be empty; the file's error state
    // tells the two apart.
    if (tail.isEmpty() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    return tail;
}

QString FeedbackUploader::engineFormat(const QByteArray &log)
{
    const QString text = QString::fromUtf8(log);
    // The lines are views into text, which must stay alive and unchanged while they are in use.
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    const QString marker = QStringLiteral("格式: ");
    // Walks from the end, so the first match is the most recent one.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const bool names = line->contains(QStringLiteral("引擎格式:")) || line->contains(QStringLiteral("引擎输入格式:"));
        const qsizetype at = line->indexOf(marker);
        if (names && at >= 0) {
            // In "引擎输入格式: 48000 Hz" the marker starts at index 4 and is 4 characters long, so the
            // format starts at index 8. The marker includes the space after the colon; a line
            // without that space is passed over.
            QStringView format = line->mid(at + marker.size());
            while (!format.isEmpty() && (format.front() == u' ' || format.front() == u'\t'))
                format = format.mid(1);
            while (!format.isEmpty() && (format.back() == u' ' || format.back() == u'\t'))
                format.chop(1);
            return format.toString();
        }
    }
    return QStringLiteral("未知");
}

QList<FeedbackUploader::DeviceDetail> FeedbackUploader::listAudioInputDevices() const
{
    QList<DeviceDetail> details;
    if (!m_config.audio)
        return details;
    for (const AudioInputDevice &device : m_config.audio->inputDevices()) {
        const std::optional<AudioStreamFormat> format = m_config.audio->deviceInputFormat(device.id);
        // Devices whose input format is unavailable or has no channels cannot record and are left
        // out of the list.
        if (!format || format->channels == 0)
            continue;
        details.append(DeviceDetail {device.name, device.uid, int(format->channels), device.isBuiltIn, device.isDefault});
    }
    return details;
}

FeedbackAccount FeedbackUploader::account() const
{
    return m_config.account ? m_config.account() : FeedbackAccount();
}

FeedbackUploader::DiagnosticInfo FeedbackUploader::collectDiagnostics(const FeedbackAccount &account,
                                                                      const QString &userNote,
                                                                      const std::optional<QByteArray> &log) const
{
    const QString model = m_config.machineModel ? m_config.machineModel() : machineModel();
    const QString version = AppVersion::shortVersion();
    const Settings &settings = m_settings;

    DiagnosticInfo info;
    info.appVersion = version.isEmpty() ? QStringLiteral("?") : version;
    info.macosVersion = QSysInfo::prettyProductName();
    info.machineModel = model.isEmpty() ? QStringLiteral("未知") : model;
    info.deviceId = account.deviceId;
    // The host name stands in when the account source gives no device name, as when no account
    // function is configured.
    info.deviceName = account.deviceName.isEmpty() ? QSysInfo::machineHostName() : account.deviceName;
    info.userPhone = account.userPhone;
    info.userId = account.userId;
    // The key's presence is tested first, so that no stored choice stays distinct from a stored
    // one and is omitted from the JSON.
    if (settings.contains(SettingsKeys::manualInputDeviceUID))
        info.selectedDeviceUID = settings.stringValue(SettingsKeys::manualInputDeviceUID);
    // Without a log the search runs over empty bytes and yields "未知".
    info.engineFormat = engineFormat(log.value_or(QByteArray()));
    info.audioDevices = listAudioInputDevices();
    info.userNote = userNote;
    info.timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return info;
}

QCoro::Task<std::optional<FeedbackError>> FeedbackUploader::submit(bool includeRecording, QString userNote)
{
    // Checked before any file is read, so an unusable address costs no disk work. The address is
    // settled here: a change of the setting during the read does not affect this report.
    const std::optional<QUrl> url = serviceUrl(m_proxy.serverBase(), QStringLiteral("/api/feedback"));
    if (!url)
        co_return invalidAddress();

    // The files are read off the main thread: the recording can be several megabytes.
    const QString recordingPath = !includeRecording ? QString()
                                  : m_config.recordingPath.isEmpty() ? AppPaths::lastRecordingFile()
                                                                     : m_config.recordingPath;
    // The coroutine's frame can outlive the uploader. After each wait this pointer must be tested
    // before members are used again.
    QPointer<FeedbackUploader> self(this);
    // Made in a statement of its own: g++ 12 mishandles temporaries inside a co_await expression.
    QFuture<Payload> reading = QtConcurrent::run(&blockingPool(), readPayload, logPath(), recordingPath);
    const Payload payload = co_await reading;
    if (!self)
        co_return transportError(QStringLiteral("cancelled"));

    // Asked for after the read, so a logout meanwhile counts. The metadata and the Authorization
    // header both use this one snapshot.
    const FeedbackAccount who = account();
    const DiagnosticInfo info = collectDiagnostics(who, userNote, payload.log);
    // A random UUID makes a clash with the content practically impossible. The result has 9 + 36 =
    // 45 characters, within the 70 that multipart allows.
    const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray body = multipartBody(boundary, bodyParts(info, payload));

    debugLog(LogTags::feedback, QStringLiteral("开始上传: log=") + QString::number(payload.log ? payload.log->size() : 0)
             + QStringLiteral("B, recording=") + QString::number(payload.recording ? payload.recording->size() : 0)
             + QStringLiteral("B"));

    QNetworkReply *sent = m_network.post(uploadRequest(*url, boundary, who.token, m_config.timeout), body);
    QCoro::Task<FetchedReply> fetching = fetch(sent, maxServiceAnswerBytes, m_config.timeout);
    const FetchedReply reply = co_await std::move(fetching);
    // Deleting the uploader also destroys m_network and its replies, so this wait can end without
    // a usable answer.
    if (!self || reply.abandoned)
        co_return transportError(QStringLiteral("cancelled"));

    // No status means that no HTTP answer arrived; the error is then Qt's own, not the service's.
    if (!reply.status) {
        debugWarning(LogTags::feedback, QStringLiteral("❌ 上传失败: ") + reply.errorString);
        co_return transportError(reply.errorString, reply.error);
    }
    // Success is exactly 200: another 2xx status, such as 204, is reported as an error too.
    if (*reply.status != 200) {
        const FeedbackError error = serverError(*reply.status, reply.body);
        debugWarning(LogTags::feedback, QStringLiteral("❌ 服务器返回错误: ") + error.localizedDescription);
        co_return error;
    }
    debugLog(LogTags::feedback, QStringLiteral("✅ 反馈上传成功"));
    co_return std::nullopt;
}
