#pragma once

#include "platform/AudioInputDevice.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A sound in memory: 16-bit signed little-endian samples, interleaved.
struct PcmSound
{
    AudioStreamFormat format;
    QByteArray samples;

    qsizetype bytesPerFrame() const { return qsizetype(format.channels) * 2; }
    qsizetype frameCount() const { return format.channels ? samples.size() / bytesPerFrame() : 0; }

    // Reads a RIFF/WAVE file of 16-bit PCM (any rate and channel count);
    // nullopt with error set when it is not one or is cut short.
    static std::optional<PcmSound> fromWav(const QByteArray &wav, QString *error);
};
