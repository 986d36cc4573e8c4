#include "UpdateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpServer>
#include <QRegularExpression>

UpdateFiles::UpdateFiles(QHttpServer &http, const QString &folder)
    : m_folder(folder)
{
    http.route(QStringLiteral("/static/updates/<arg>"), QHttpServerRequest::Method::Get, [this](const QString &name) {
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
        const QFileInfo file(QDir(m_folder).filePath(name));
        if (!plainName.match(name).hasMatch() || !file.isFile())
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        return QHttpServerResponse::fromFile(file.filePath());
    });
}
