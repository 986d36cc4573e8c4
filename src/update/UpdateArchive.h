#pragma once

#include <QString>

// Unpacks a release archive (tar, gzip-compressed), read from the start of an
// open file, into an empty folder.
// Only plain files and folders with relative paths are accepted: an absolute
// path, a ".." component, a symbolic or hard link, a device or any other kind
// of entry refuses the whole archive. Call off the main thread.
namespace UpdateArchive {

struct Limits {
    qint64 maxEntries = 20000;
    qint64 maxTotalBytes = qint64(1) << 30;
};

struct Outcome {
    enum class Kind { unpacked, refused, failed };
    Kind kind = Kind::unpacked;
    QString reason; // why it was refused (unsafe or damaged) or failed (I/O)
    bool diskFull = false; // failed: the folder's file system had no room
};

Outcome extract(int fd, const QString &folder, Limits limits = {});

// The relative path when it is safe to create below a folder ("./a//b/" gives
// "a/b"); empty when it is absolute, climbs with "..", or names nothing.
QString safeRelativePath(const QByteArray &path);

} // namespace UpdateArchive
