#include "shared/AtomicFile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace AtomicFile {

QString write(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // QSaveFile buffers small writes and commits even when flushing them
    // fails: a full disk would replace the old file with an empty one. So
    // every byte is written, flushed and synced before the commit.
    const qint64 written = file.write(data);
    QString error;
    if (!file.setPermissions(permissions) || written != data.size() || !file.flush()
        || file.error() != QFileDevice::NoError)
        error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("short write: %1 of %2 bytes").arg(written).arg(data.size());
    else if (::fsync(file.handle()) != 0)
        error = QString::fromLocal8Bit(::strerror(errno));
    if (!error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace AtomicFile
