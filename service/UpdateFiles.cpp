/*
 * Registers the download route, whose handler checks the name, opens the file and hands it to
 * FileStream. The handler keeps this object's address and reads m_folder on each request, so the
 * object must live as long as requests can arrive.
 */
#include "UpdateFiles.h"

#include "FileStream.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

UpdateFiles::UpdateFiles(QHttpServer &http, const QString &folder)
    : m_folder(folder)
{
    http.route(QStringLiteral("/static/updates/<arg>"), QHttpServerRequest::Method::Get,
               [this](const QString &name, QHttpServerResponder &&responder) {
        // The first character must be a letter or digit, so ".." and ".hidden" do not match.
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
        const QFileInfo info(QDir(m_folder).filePath(name));
        auto file = std::make_unique<QFile>(info.filePath());
        // Checked from left to right, so a file is opened just when its name has matched. All
        // three failures give the same 404.
        if (!plainName.match(name).hasMatch() || !info.isFile() || !file->open(QIODevice::ReadOnly))
            return responder.write(QHttpServerResponder::StatusCode::NotFound);
        // On a refusal the file opened above is closed as its pointer goes out of scope.
        if (FileStream::sending() >= maxSending) {
            qInfo("[Http] refused %s: %d files on their way", qPrintable(name), FileStream::sending());
            return responder.write(QJsonDocument(QJsonObject {{QStringLiteral("detail"),
                                                               QStringLiteral("服务繁忙，请稍后再试")}}),
                                   QHttpServerResponder::StatusCode::ServiceUnavailable);
        }
        const QByteArray type = name.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
        // Ownership of the open file is passed on; the responder itself writes nothing here.
        FileStream::start(responder.socket(), std::move(file), type);
    });
}
