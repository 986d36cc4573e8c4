#pragma once

#include <QFile>
#include <QSet>
#include <QStringList>

// The shared libraries mapped into a process now: the distinct files of
// /proc/<pid>/maps that are libraries. Empty when the process cannot be read.
inline QStringList mappedLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.contains(".so"))
            files.insert(QString::fromLocal8Bit(line.mid(path)));
    }
    QStringList sorted(files.begin(), files.end());
    sorted.sort();
    return sorted;
}
