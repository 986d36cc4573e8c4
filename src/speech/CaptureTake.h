#pragma once

#include "speech/PcmResampler.h"
#include "speech/WavWriter.h"

// One take's handling of the captured audio, run on the capture thread for
// every buffer: the level for the waveform, the 16 kHz PCM chunk for the
// recognition service, and the same chunk appended to the take's WAV file,
// so that the file holds exactly the streamed audio.
class CaptureTake
{
public:
    explicit CaptureTake(int captureRate) : m_resampler(captureRate) {}

    // Creates the take's WAV file at path; false with errorString() set.
    bool open(const QString &path);

    struct Output {
        float level = 0;
        QByteArray chunk; // empty when the buffer yields no 16 kHz samples
    };
    Output process(const float *samples, qsizetype frames);

    // Completes the WAV file; false when it, or any write of the take, failed.
    bool finish();
    QString errorString() const;
    quint32 dataBytes() const { return m_writer.dataBytes(); }

private:
    PcmResampler m_resampler;
    WavWriter m_writer;
};
