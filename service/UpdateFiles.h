#pragma once

#include <QString>

class QHttpServer;

// GET /static/updates/<name>: the files of one folder (the manifest
// latest.json and the release archives beside it), by plain file name only.
class UpdateFiles
{
public:
    UpdateFiles(QHttpServer &http, const QString &folder);

private:
    const QString m_folder;
};
