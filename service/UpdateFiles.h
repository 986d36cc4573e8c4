#pragma once

#include <QString>

class QHttpServer;

// GET /static/updates/<name>: the files of one folder (the manifest
// latest.json and the release archives beside it), by plain file name only.
// Each file is streamed from disk (FileStream.h), so that an answer costs a
// few hundred KiB whatever the file's size; past `maxSending` files on their
// way at once, over every connection, a request is answered 503.
class UpdateFiles
{
public:
    static constexpr int maxSending = 32;

    UpdateFiles(QHttpServer &http, const QString &folder);

private:
    const QString m_folder;
};
