/*
 * Hands out its own copy of a sound piece by piece, scaling each sample and advancing a byte
 * position that also tells whether anything is left to play.
 */
#include "platform/PlaybackCursor.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

void PlaybackCursor::start(const PcmSound &sound, float gain)
{
    m_sound = sound;
    // Whole frames only: a stray byte at the end would never be played.
    const qsizetype frameBytes = m_sound.bytesPerFrame();
    m_sound.samples.truncate(frameBytes > 0 ? m_sound.samples.size() - m_sound.samples.size() % frameBytes : 0);
    m_position = 0;
    m_gain = std::clamp(gain, 0.0f, 1.0f);
}

void PlaybackCursor::stop()
{
    // Standing at the end is the stopped state, so read() then gives silence.
    m_position = m_sound.samples.size();
}

void PlaybackCursor::read(char *out, qsizetype bytes)
{
    bytes -= bytes % 2;
    const qsizetype count = std::min(bytes, m_sound.samples.size() - m_position);
    const char *in = m_sound.samples.constData() + m_position;
    for (qsizetype i = 0; i < count; i += 2) {
        const qint16 sample = qFromLittleEndian<qint16>(in + i);
        // With a gain of at most 1 the product stays within 16 bits: -32768 at 0.5 gives -16384.
        qToLittleEndian<qint16>(qint16(std::lround(sample * m_gain)), out + i);
    }
    m_position += count;
    std::memset(out + count, 0, size_t(bytes - count));
}
