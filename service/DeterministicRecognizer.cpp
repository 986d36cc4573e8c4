/*
 * Turns audio bytes into a repeatable text of their count and hash.
 */
#include "DeterministicRecognizer.h"

namespace {

quint32 fnv1a32(const QByteArray &bytes)
{
    quint32 hash = 0x811c9dc5u;
    for (const char byte : bytes) {
        // Without the cast, a signed char of 0x80 or more would sign-extend into the upper bits.
        hash ^= static_cast<quint8>(byte);
        hash *= 0x01000193u;
    }
    return hash;
}

} // namespace

QString DeterministicRecognizer::recognize(const RecognitionInput &input)
{
    return QStringLiteral("pcm bytes=%1 fnv=%2")
        .arg(input.pcm.size())
        .arg(fnv1a32(input.pcm), 8, 16, QLatin1Char('0'));
}
