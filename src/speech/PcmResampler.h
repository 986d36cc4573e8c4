#pragma once

#include <QByteArray>

struct SpeexResamplerState_;

// Turns mono float audio at the capture rate into the 16 kHz signed 16-bit
// little-endian mono PCM the recognition service takes. Keeps its filter
// state from buffer to buffer, so consecutive outputs join without a seam.
class PcmResampler
{
public:
    static constexpr int outputRate = 16000;

    explicit PcmResampler(int inputRate);
    ~PcmResampler();
    PcmResampler(const PcmResampler &) = delete;
    PcmResampler &operator=(const PcmResampler &) = delete;

    bool isValid() const { return m_state != nullptr; }
    int inputRate() const { return m_inputRate; }

    // All the output that frames of input yield (possibly none).
    QByteArray process(const float *samples, qsizetype frames);

private:
    SpeexResamplerState_ *m_state = nullptr;
    int m_inputRate = 0;
};
