#pragma once

#include "speech/AudioLevel.h"
#include "speech/PcmResampler.h"
#include "speech/WavWriter.h"

// One take's handling of the captured audio, run on the capture thread for
// every buffer: the levels for the waveform, the 16 kHz PCM chunk for the
// recognition service, and the same chunk appended to the take's WAV file,
// so that the file holds exactly the streamed audio.
class CaptureTake
{
public:
    explicit CaptureTake(int captureRate) : m_resampler(captureRate), m_meter(captureRate) {}

    // Creates the take's WAV file at path; false with errorString() set.
    bool open(const QString &path);

    struct Output {
        QList<float> levels; // one per 200 ms of audio completed by this buffer
        QByteArray chunk;    // empty when the buffer yields no 16 kHz samples
    };
    Output process(const float *samples, qsizetype frames);

    // Completes the WAV file; false when it, or any write of the take, failed.
    bool finish();
    QString errorString() const;
    quint32 dataBytes() const { return m_writer.dataBytes(); }

private:
    PcmResampler m_resampler;
    AudioLevelMeter m_meter;
    WavWriter m_writer;
};
