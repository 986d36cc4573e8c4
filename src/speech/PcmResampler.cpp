/*
 * Converts float audio to 16-bit PCM through the Speex resampler. The constructor creates the
 * filter state, process() feeds it one buffer after another, and the destructor releases it.
 */
#include "speech/PcmResampler.h"

#include <speex/speex_resampler.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

PcmResampler::PcmResampler(int inputRate) : m_inputRate(inputRate)
{
    // Leaves the state null, so isValid() is false and process() returns nothing.
    if (inputRate <= 0)
        return;
    int error = 0;
    m_state = speex_resampler_init(1, spx_uint32_t(inputRate), outputRate, SPEEX_RESAMPLER_QUALITY_DEFAULT,
                                   &error);
    if (m_state && error == RESAMPLER_ERR_SUCCESS)
        speex_resampler_skip_zeros(m_state); // no leading silence from the filter delay
}

PcmResampler::~PcmResampler()
{
    if (m_state)
        speex_resampler_destroy(m_state);
}

QByteArray PcmResampler::process(const float *samples, qsizetype frames)
{
    if (!m_state || frames <= 0)
        return {};
    // A little headroom over the exact ratio, so that one call takes all input.
    const qsizetype capacity = frames * outputRate / m_inputRate + 16;
    // For 480 frames at 48000 Hz this holds 480 * 16000 / 48000 + 16 = 176 samples.
    std::vector<float> resampled(static_cast<size_t>(capacity));
    QByteArray pcm;
    qsizetype consumed = 0;
    while (consumed < frames) {
        spx_uint32_t inLength = spx_uint32_t(frames - consumed);
        spx_uint32_t outLength = spx_uint32_t(capacity);
        if (speex_resampler_process_float(m_state, 0, samples + consumed, &inLength, resampled.data(),
                                          &outLength) != RESAMPLER_ERR_SUCCESS)
            break;
        const qsizetype start = pcm.size();
        pcm.resize(start + qsizetype(outLength) * 2);
        auto *out = reinterpret_cast<uchar *>(pcm.data() + start);
        for (spx_uint32_t i = 0; i < outLength; ++i) {
            // 0.5 becomes 16384; an overdriven 1.5 gives about 49151 and is clamped to 32767
            // instead of wrapping round.
            const float scaled = std::round(resampled[i] * 32767.0f);
            const qint16 sample = qint16(std::clamp(scaled, -32768.0f, 32767.0f));
            qToLittleEndian(sample, out + 2 * i);
        }
        consumed += inLength;
        // Without progress on either side the loop would never end.
        if (inLength == 0 && outLength == 0)
            break;
    }
    return pcm;
}
