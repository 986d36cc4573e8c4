/*
 * Turns samples into waveform levels through one shared formula, either per buffer or per fixed
 * window across buffers.
 */
#include "speech/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace {

float levelOf(double sumOfSquares, qsizetype frames)
{
    return float(std::tanh(20.0 * std::sqrt(sumOfSquares / double(frames))));
}

} // namespace

float audioLevel(const float *samples, qsizetype frames)
{
    if (frames <= 0)
        return 0.0f;
    double sumOfSquares = 0;
    for (qsizetype i = 0; i < frames; ++i)
        sumOfSquares += double(samples[i]) * samples[i];
    return levelOf(sumOfSquares, frames);
}

// At 48000 Hz a window is 9600 frames. The minimum of 1 matters because m_frames would never equal
// a window of 0.
AudioLevelMeter::AudioLevelMeter(double sampleRate)
    : m_window(std::max<qsizetype>(1, qsizetype(sampleRate) / levelsPerSecond))
{
}

QList<float> AudioLevelMeter::add(const float *samples, qsizetype frames)
{
    QList<float> levels;
    for (qsizetype i = 0; i < frames; ++i) {
        m_sumOfSquares += double(samples[i]) * samples[i];
        if (++m_frames == m_window) {
            levels.append(levelOf(m_sumOfSquares, m_frames));
            // Frames left after this carry over into the next add() call.
            m_frames = 0;
            m_sumOfSquares = 0;
        }
    }
    return levels;
}
