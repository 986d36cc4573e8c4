#include "FeedbackApi.h"

#include "TokenRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <optional>

namespace {

using Status = QHttpServerResponse::StatusCode;

QHttpServerResponse text(const QString &message, Status status)
{
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), message.toUtf8(), status);
}

struct Part {
    QByteArray name;
    QByteArray content;
};

QByteArray boundaryOf(const QByteArray &contentType)
{
    const QByteArray prefix = "multipart/form-data; boundary=";
    if (!contentType.startsWith(prefix))
        return {};
    QByteArray boundary = contentType.mid(prefix.size()).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    return boundary.size() <= 70 ? boundary : QByteArray();
}

QByteArray partName(const QByteArray &headers)
{
    const QByteArray key = "name=\"";
    for (const QByteArray &line : headers.split('\n')) {
        if (!line.trimmed().toLower().startsWith("content-disposition: form-data;"))
            continue;
        const qsizetype at = line.indexOf(key);
        const qsizetype end = at < 0 ? -1 : line.indexOf('"', at + key.size());
        if (end > at)
            return line.mid(at + key.size(), end - at - key.size());
    }
    return {};
}

// The parts of a multipart body; none when it is malformed.
std::optional<QList<Part>> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n"))
        return std::nullopt;
    QList<Part> parts;
    qsizetype at = delimiter.size() + 2;
    for (;;) {
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0)
            return std::nullopt;
        const qsizetype contentEnd = body.indexOf("\r\n" + delimiter, headersEnd + 4);
        if (contentEnd < 0)
            return std::nullopt;
        parts.append({partName(body.mid(at, headersEnd - at)), body.mid(headersEnd + 4, contentEnd - headersEnd - 4)});
        at = contentEnd + 2 + delimiter.size();
        if (body.mid(at) == "--\r\n")
            return parts;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
    }
}

QString fileNameFor(const QByteArray &partName)
{
    if (partName == "metadata")
        return QStringLiteral("metadata.json");
    if (partName == "log")
        return QStringLiteral("debug.log");
    if (partName == "recording")
        return QStringLiteral("recording.wav");
    return {};
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

FeedbackApi::FeedbackApi(QHttpServer &http, const TokenRegistry &tokens, const QString &folder, Limits limits)
    : m_tokens(tokens), m_folder(folder), m_limits(limits)
{
    http.route("/api/feedback", QHttpServerRequest::Method::Post,
               [this](const QHttpServerRequest &request) { return receive(request); });
}

QHttpServerResponse FeedbackApi::receive(const QHttpServerRequest &request)
{
    if (request.body().size() > m_limits.maxBodyBytes)
        return text(QStringLiteral("反馈内容过大"), Status::PayloadTooLarge);
    const QByteArray boundary = boundaryOf(request.value("Content-Type"));
    const std::optional<QList<Part>> parts = boundary.isEmpty() ? std::nullopt : parseMultipart(request.body(), boundary);
    if (!parts)
        return text(QStringLiteral("请求格式错误"), Status::BadRequest);

    QHash<QString, QByteArray> files;
    for (const Part &part : *parts) {
        const QString name = fileNameFor(part.name);
        if (name.isEmpty() || files.contains(name))
            return text(QStringLiteral("未知或重复的字段: ") + QString::fromUtf8(part.name), Status::BadRequest);
        files.insert(name, part.content);
    }
    if (!QJsonDocument::fromJson(files.value(QStringLiteral("metadata.json"))).isObject())
        return text(QStringLiteral("缺少 metadata"), Status::BadRequest);

    QDir root(m_folder);
    if (!root.mkpath(QStringLiteral(".")))
        return text(QStringLiteral("无法保存反馈"), Status::InternalServerError);
    if (root.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= m_limits.maxReports)
        return text(QStringLiteral("反馈已达上限"), Status::InsufficientStorage);

    const QString id = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'-"))
                       + QUuid::createUuid().toString(QUuid::Id128).left(8);
    // Written under a hidden name first, so that a report shows up whole or not at all.
    const QString pending = QStringLiteral(".") + id;
    QDir(root.filePath(pending)).removeRecursively();
    bool written = root.mkdir(pending);
    for (auto file = files.cbegin(); written && file != files.cend(); ++file)
        written = writeFile(root.filePath(pending + QLatin1Char('/') + file.key()), file.value());

    const QByteArray authorization = request.value("Authorization");
    const bool authenticated = authorization.startsWith("Bearer ")
                               && m_tokens.status(QString::fromUtf8(authorization.mid(7))) == TokenStatus::Valid;
    const QJsonObject received {{QStringLiteral("received_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                {QStringLiteral("authenticated"), authenticated}};
    written = written
              && writeFile(root.filePath(pending + QStringLiteral("/received.json")), QJsonDocument(received).toJson())
              && root.rename(pending, id);
    if (!written) {
        QDir(root.filePath(pending)).removeRecursively();
        return text(QStringLiteral("无法保存反馈"), Status::InternalServerError);
    }
    return text(QStringLiteral("ok"), Status::Ok);
}
