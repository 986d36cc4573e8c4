#pragma once

#include "shared/DebugLog.h"
#include "DebugLogText.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <numbers>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace AudioTestSupport {

// frames of a sine wave at frequency Hz, amplitude of full scale 1.
inline std::vector<float> sine(double frequency, double rate, qsizetype frames, float amplitude,
                               qsizetype startFrame = 0)
{
    std::vector<float> samples(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i)
        samples[size_t(i)] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(startFrame + i) / rate));
    return samples;
}

inline std::vector<qint16> samplesOf(const QByteArray &pcm)
{
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return samples;
}

// A WAV file as the recognition service and the history page read it.
struct Wav {
    bool canonical = false; // RIFF/WAVE, 16-byte PCM format chunk, data at 44
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    quint32 declaredDataBytes = 0;
    QByteArray data;        // everything from offset 44
};

inline Wav readWav(const QByteArray &bytes)
{
    Wav wav;
    if (bytes.size() < 44)
        return wav;
    const char *b = bytes.constData();
    wav.canonical = bytes.startsWith("RIFF") && bytes.mid(8, 8) == "WAVEfmt " && qFromLittleEndian<quint32>(b + 16) == 16
        && qFromLittleEndian<quint16>(b + 20) == 1 && bytes.mid(36, 4) == "data"
        && qFromLittleEndian<quint32>(b + 4) == quint32(bytes.size() - 8);
    wav.channels = qFromLittleEndian<quint16>(b + 22);
    wav.sampleRate = qFromLittleEndian<quint32>(b + 24);
    wav.bitsPerSample = qFromLittleEndian<quint16>(b + 34);
    wav.declaredDataBytes = qFromLittleEndian<quint32>(b + 40);
    wav.data = bytes.mid(44);
    return wav;
}

inline Wav readWavFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? readWav(file.readAll()) : Wav{};
}

// The permission bits of a file, or -1 when it does not exist.
inline int fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// While it lives, files of this process cannot grow past bytes: writes
// beyond fail as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_previous); }
    bool isSet() const { return m_set; }

private:
    rlimit m_previous{};
    bool m_set = false;
};

} // namespace AudioTestSupport
