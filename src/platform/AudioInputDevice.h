#pragma once

#include <QString>
#include <QtGlobal>

// One capture device of the sound server (monitor sources never count).
struct AudioInputDevice
{
    // The server's index of the source; noDevice stands for "none" or "unknown".
    static constexpr quint32 noDevice = 0xFFFFFFFFu;

    quint32 id = noDevice;
    QString name;      // human-readable description; empty when unknown
    QString uid;       // the source name, stable across runs; empty when unknown
    bool isDefault = false;
    bool isBuiltIn = false;
    // A microphone on real hardware (it has a bus or a form factor). Sources
    // the server makes up (null, pipe, remapped or echo-cancelled ones) are
    // not: they may be silent, so nothing switches to them by itself.
    bool isHardware = true;

    bool operator==(const AudioInputDevice &) const = default;
};

// Sample rate and channel count of a capture device or stream.
struct AudioStreamFormat
{
    double sampleRate = 0;
    quint32 channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioStreamFormat &) const = default;
};
