#include "FeedbackApi.h"

#include "TokenRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <variant>

namespace {

using Status = QHttpServerResponse::StatusCode;

QHttpServerResponse text(const QString &message, Status status)
{
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), message.toUtf8(), status);
}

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

QByteArray partName(QByteArrayView headers)
{
    const QByteArray key = "name=\"";
    for (const QByteArray &line : headers.toByteArray().split('\n')) {
        if (!line.trimmed().toLower().startsWith("content-disposition: form-data;"))
            continue;
        const qsizetype at = line.indexOf(key);
        const qsizetype end = at < 0 ? -1 : line.indexOf('"', at + key.size());
        if (end > at)
            return line.mid(at + key.size(), end - at - key.size());
    }
    return {};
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

// The header block of one part is small; a longer one is no part of ours.
constexpr qsizetype maxPartHeaderBytes = 4096;

// The first place of `needle` in `haystack` from `from` on, or -1. Boyer-Moore
// with its good-suffix rule: a first match costs time linear in the haystack
// whatever the boundary, which the sender chooses.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    const std::boyer_moore_searcher searcher(needle.begin(), needle.end());
    const auto found = std::search(haystack.begin() + from, haystack.end(), searcher);
    return found == haystack.end() ? -1 : found - haystack.begin();
}

// The parts of a multipart body, by the file each is stored as; the reason
// for refusing the body otherwise. The body is read once from its start, and
// the reading stops at the first part that is not one of the three known
// ones or comes a second time: its content is never searched.
std::variant<QHash<QString, QByteArray>, QString> readParts(QByteArrayView body, const QByteArray &boundary)
{
    const QString malformed = QStringLiteral("请求格式错误");
    const QByteArray delimiter = "--" + boundary;
    const QByteArray contentEnd = "\r\n" + delimiter;
    if (!body.startsWith(QByteArray(delimiter + "\r\n")))
        return malformed;
    QHash<QString, QByteArray> files;
    qsizetype at = delimiter.size() + 2;
    for (;;) {
        const qsizetype headersEnd = body.first(std::min(body.size(), at + maxPartHeaderBytes)).indexOf("\r\n\r\n", at);
        if (headersEnd < 0)
            return malformed;
        const QByteArray name = partName(body.sliced(at, headersEnd - at));
        const QString file = fileNameFor(name);
        if (file.isEmpty() || files.contains(file))
            return QStringLiteral("未知或重复的字段: ") + QString::fromUtf8(name);
        const qsizetype contentStart = headersEnd + 4;
        const qsizetype end = find(body, contentEnd, contentStart);
        if (end < 0)
            return malformed;
        files.insert(file, body.sliced(contentStart, end - contentStart).toByteArray());
        at = end + contentEnd.size();
        const QByteArrayView rest = body.sliced(at);
        if (rest == "--\r\n")
            return files;
        if (!rest.startsWith("\r\n"))
            return malformed;
        at += 2;
    }
}

// Reports hold a recording, a log and a phone number: for the service's
// user only, as its database and secret are.
constexpr QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
           && file.write(content) == content.size() && file.commit();
}

qint64 folderBytes(const QString &path)
{
    qint64 bytes = 0;
    for (QDirIterator files(path, QDir::Files | QDir::Hidden); files.hasNext();)
        bytes += files.nextFileInfo().size();
    return bytes;
}

} // namespace

FeedbackApi::FeedbackApi(QHttpServer &http, const TokenRegistry &tokens, const QString &folder, Limits limits)
    : m_tokens(tokens)
    , m_folder(folder)
    , m_limits(limits)
    , m_perAddress(limits.perSenderPerHour, 3600)
    , m_perAccount(limits.perSenderPerHour, 3600)
{
    http.route(QStringLiteral("/api/feedback"), QHttpServerRequest::Method::Post,
               [this](const QHttpServerRequest &request) { return receive(request); });
}

QHttpServerResponse FeedbackApi::receive(const QHttpServerRequest &request)
{
    // A signed-in sender is counted by its token, so that anonymous reports
    // from the same address cannot use up its share. Every request counts,
    // a refused one too: reading a body is the cost, not storing it.
    const QByteArray authorization = request.value("Authorization");
    const bool authenticated = authorization.startsWith("Bearer ")
                               && m_tokens.status(QString::fromUtf8(authorization.mid(7))) == TokenStatus::Valid;
    RateLimiter &limiter = authenticated ? m_perAccount : m_perAddress;
    const QString sender = authenticated ? QString::fromUtf8(authorization.mid(7)) : request.remoteAddress().toString();
    if (limiter.isBlocked(sender))
        return text(QStringLiteral("反馈过于频繁，请稍后再试"), Status::TooManyRequests);
    limiter.record(sender);
    if (request.body().size() > m_limits.maxBodyBytes)
        return text(QStringLiteral("反馈内容过大"), Status::PayloadTooLarge);
    const QByteArray boundary = boundaryOf(request.value("Content-Type"));
    if (boundary.isEmpty())
        return text(QStringLiteral("请求格式错误"), Status::BadRequest);
    const auto parts = readParts(request.body(), boundary);
    if (const QString *refusal = std::get_if<QString>(&parts))
        return text(*refusal, Status::BadRequest);
    const auto &files = std::get<QHash<QString, QByteArray>>(parts);
    if (!QJsonDocument::fromJson(files.value(QStringLiteral("metadata.json"))).isObject())
        return text(QStringLiteral("缺少 metadata"), Status::BadRequest);

    QDir root(m_folder);
    if (!root.mkpath(QStringLiteral(".")) || !QFile::setPermissions(m_folder, privateFolder))
        return text(QStringLiteral("无法保存反馈"), Status::InternalServerError);
    qint64 bytes = 0;
    for (const QByteArray &content : std::as_const(files))
        bytes += content.size();
    if (!makeRoom(bytes))
        return text(QStringLiteral("无法保存反馈"), Status::InternalServerError);

    // Names sort by age: a time to the millisecond that never repeats.
    m_lastStamp = std::max(QDateTime::currentDateTimeUtc(), m_lastStamp.addMSecs(1));
    const QString id = m_lastStamp.toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'-"))
                       + QUuid::createUuid().toString(QUuid::Id128).left(8);
    // Written under a hidden name first, so that a report shows up whole or not at all.
    const QString pending = QStringLiteral(".") + id;
    QDir(root.filePath(pending)).removeRecursively();
    bool written = root.mkdir(pending, privateFolder);
    for (auto file = files.cbegin(); written && file != files.cend(); ++file)
        written = writeFile(root.filePath(pending + QLatin1Char('/') + file.key()), file.value());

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

// Removes the oldest reports until one more of the given size fits both caps.
// Report names begin with their UTC time, so name order is age order.
bool FeedbackApi::makeRoom(qint64 bytes) const
{
    const QDir root(m_folder);
    QStringList reports = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QList<qint64> sizes;
    qint64 total = bytes;
    for (const QString &report : std::as_const(reports)) {
        sizes.append(folderBytes(root.filePath(report)));
        total += sizes.constLast();
    }
    for (qsizetype i = 0; i < reports.size() && (reports.size() - i >= m_limits.maxReports || total > m_limits.maxTotalBytes); ++i) {
        if (!QDir(root.filePath(reports.at(i))).removeRecursively())
            return false;
        total -= sizes.at(i);
        qInfo("[Feedback] oldest report %s removed to make room", qPrintable(reports.at(i)));
    }
    return total <= m_limits.maxTotalBytes;
}
