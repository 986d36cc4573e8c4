#pragma once

#include <QByteArray>
#include <QString>

// What the reference service's deterministic recognizer answers for audio:
// "pcm bytes=<count> fnv=<FNV-1a 32 of all bytes, 8 lower-case hex digits>".
inline QString recognizedPcmText(const QByteArray &pcm)
{
    quint32 hash = 0x811c9dc5u;
    for (const char c : pcm) {
        hash ^= quint8(c);
        hash *= 0x01000193u;
    }
    return QStringLiteral("pcm bytes=%1 fnv=%2").arg(pcm.size()).arg(hash, 8, 16, QLatin1Char('0'));
}
