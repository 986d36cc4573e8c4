#pragma once

#include <QList>
#include <QtGlobal>

// The waveform level of one captured buffer, 0 to 1: tanh(20 × RMS) of the
// samples (full scale ±1). An empty buffer is silent.
float audioLevel(const float *samples, qsizetype frames);

// Levels for the waveform at a steady five a second, whatever lengths the
// captured buffers have: one level, as audioLevel() gives it, per 200 ms of
// audio.
class AudioLevelMeter
{
public:
    static constexpr int levelsPerSecond = 5;

    explicit AudioLevelMeter(double sampleRate);

    // Adds captured frames; returns the level of every 200 ms window they
    // complete (usually none or one).
    QList<float> add(const float *samples, qsizetype frames);

private:
    qsizetype m_window;
    qsizetype m_frames = 0;
    double m_sumOfSquares = 0;
};
