#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Replacing a whole file so that a reader finds the old contents or the new,
// never a part: the new contents go to a temporary file beside it, which
// replaces the old one only once every byte has reached the disk. A write
// that fails (a full disk, a folder that turned read-only) leaves the old
// file as it was.
namespace AtomicFile {

// Replaces path with data and gives it permissions. Returns an empty string
// on success, otherwise the reason.
QString write(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions);

} // namespace AtomicFile
