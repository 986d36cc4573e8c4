#pragma once

#include "platform/AudioBackend.h"

#include <pulse/pulseaudio.h>

#include <atomic>

class PulseAudioBackend;

// A record stream from the named source, or, without a name, from the
// server's default source, which it follows: mono float at the rate the
// source had when this object was made, delivered in fragments of 20 ms. The
// server-side stream exists only while capturing.
class PulseCaptureStream : public AudioCaptureStream
{
public:
    PulseCaptureStream(PulseAudioBackend &backend, AudioStreamFormat sourceFormat, quint32 sourceIndex,
                       QByteArray sourceName, ConfigurationChangeHandler onConfigurationChange);
    ~PulseCaptureStream() override;

    AudioStreamFormat inputFormat() const override { return m_sourceFormat; }
    std::optional<AudioStreamFormat> currentFormat() override;
    quint32 currentDevice() override;
    void setFrameHandler(FrameHandler handler) override;
    bool start(QString *error) override;
    void pause(std::chrono::steady_clock::time_point endOfTake) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    bool hasFailed() const override { return m_failed; }

private:
    static void onState(pa_stream *stream, void *self);
    static void onRead(pa_stream *stream, size_t bytes, void *self);
    static void onMoved(pa_stream *stream, void *self);
    static void onDrainTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self);

    // With the main loop locked.
    bool connectLocked(pa_context *context, QString *error);
    // Where the stream stood at when (pa_rtclock_now()), in bytes.
    std::optional<qint64> capturedUpToLocked(pa_usec_t when) const;
    // Hands on what the server captured up to calledAt.
    void drainLocked(pa_usec_t calledAt);
    void releaseLocked();

    PulseAudioBackend &m_backend;
    const AudioStreamFormat m_sourceFormat;
    const quint32 m_sourceIndex;
    const QByteArray m_sourceName; // empty: the default source
    const ConfigurationChangeHandler m_onConfigurationChange;
    // Guarded by the main loop lock.
    pa_stream *m_stream = nullptr;
    FrameHandler m_handler;
    // Bytes read from the stream since it was connected, and, once a pause
    // was asked for, the position up to which the server had captured audio
    // by then (-1 while unknown).
    qint64 m_readBytes = 0;
    qint64 m_drainEnd = -1;
    // When the pause was asked for (pa_rtclock_now()); 0 while capturing.
    std::atomic<pa_usec_t> m_pausedAt{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
};
