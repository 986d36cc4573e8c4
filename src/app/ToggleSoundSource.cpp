/*
 * Parses a WAV byte array into a cue and serves it as a never-ending 16-bit stream. loadWav()
 * works on local variables and swaps in format and samples at the end, play() sets the gain and
 * rewinds the offset, and readData() scales the samples as the reader pulls them. These three take
 * the same mutex, so a read sees either the old cue, offset and gain or the new ones.
 */
#include "app/ToggleSoundSource.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

ToggleSoundSource::ToggleSoundSource(QObject *parent) : QIODevice(parent)
{
    // Unbuffered: a read-ahead of silence would delay the cue.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool ToggleSoundSource::loadWav(const QByteArray &wav, QString *error)
{
    const auto fail = [error](const char *why) {
        *error = QString::fromUtf8(why);
        return false;
    };
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return fail("不是 WAVE 文件");
    QAudioFormat format;
    QByteArray samples;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (size > quint32(wav.size() - body))
            return fail("文件不完整");
        if (id == "fmt " && size >= 16) {
            const char *f = wav.constData() + body;
            const quint16 encoding = qFromLittleEndian<quint16>(f);
            const quint16 channels = qFromLittleEndian<quint16>(f + 2);
            const quint32 rate = qFromLittleEndian<quint32>(f + 4);
            const quint16 bits = qFromLittleEndian<quint16>(f + 14);
            if (encoding != 1 || bits != 16 || channels == 0 || rate == 0)
                return fail("只支持 16 位 PCM");
            format.setSampleRate(int(rate));
            format.setChannelCount(channels);
            format.setSampleFormat(QAudioFormat::Int16);
            haveFormat = true;
        } else if (id == "data") {
            samples = wav.mid(body, size);
        }
        // Chunk bodies are padded to an even length and size leaves the pad byte out: a body of 5
        // bytes advances by 6.
        at = body + size + (size & 1);
    }
    if (!haveFormat || samples.isEmpty())
        return fail("缺少格式或音频数据");
    // Drops a trailing partial frame: with two channels a frame is 4 bytes, so 1003 bytes become
    // 1000.
    samples.truncate(samples.size() - samples.size() % format.bytesPerFrame());
    QMutexLocker lock(&m_mutex);
    m_format = format;
    m_cue = samples;
    // The offset counted into the old samples, so a cue still playing ends here.
    m_position = -1;
    return true;
}

qint64 ToggleSoundSource::frameCount() const
{
    QMutexLocker lock(&m_mutex);
    // Until a cue is loaded the format is invalid, and its frame size of 0 must not be divided by.
    return m_format.isValid() ? m_cue.size() / m_format.bytesPerFrame() : 0;
}

void ToggleSoundSource::play(float gain)
{
    QMutexLocker lock(&m_mutex);
    m_gain = std::clamp(gain, 0.0f, 1.0f);
    m_position = 0;
}

qint64 ToggleSoundSource::bytesAvailable() const
{
    // Silence never runs out.
    return std::numeric_limits<qint32>::max() + QIODevice::bytesAvailable();
}

qint64 ToggleSoundSource::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&m_mutex);
    // Whole samples only, which keeps m_position even.
    const qint64 size = maxSize - maxSize % 2;
    qint64 written = 0;
    if (m_position >= 0) {
        const qint64 count = std::min(size, qint64(m_cue.size()) - m_position);
        const auto *in = reinterpret_cast<const qint16 *>(m_cue.constData() + m_position);
        for (qint64 i = 0; i < count / 2; ++i) {
            const qint16 sample = qFromLittleEndian(in[i]);
            // With the gain at most 1 the product stays within 16 bits, so no clipping is needed:
            // -32768 at 0.5 gives -16384.
            qToLittleEndian<qint16>(qint16(std::lround(sample * m_gain)), data + 2 * i);
        }
        written = count;
        m_position += count;
        // Also reached when play() was called without a cue: count is then 0 and the stream falls
        // silent again.
        if (m_position >= m_cue.size())
            m_position = -1;
    }
    // A read of 1000 bytes with 300 left of the cue gets those 300 and 700 zero bytes.
    std::memset(data + written, 0, size_t(size - written));
    return size;
}
