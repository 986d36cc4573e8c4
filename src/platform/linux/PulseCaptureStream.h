#pragma once

#include "platform/AudioBackend.h"

#include <pulse/pulseaudio.h>

#include <atomic>

class PulseAudioBackend;

// A record stream that follows the server's default source: mono float at
// the rate the source had when the stream was built. Built corked, so the
// microphone is not in use until start().
class PulseCaptureStream : public AudioCaptureStream
{
public:
    PulseCaptureStream(PulseAudioBackend &backend, AudioStreamFormat sourceFormat);
    ~PulseCaptureStream() override;

    AudioStreamFormat inputFormat() const override { return m_sourceFormat; }
    std::optional<AudioStreamFormat> currentFormat() override;
    quint32 currentDevice() override;
    void setFrameHandler(FrameHandler handler) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    bool start(QString *error) override;
    void pause() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // Connects the record stream; false when the server refuses it.
    bool connectStream(bool corked);

private:
    static void onState(pa_stream *stream, void *self);
    static void onRead(pa_stream *stream, size_t bytes, void *self);
    static void onMoved(pa_stream *stream, void *self);

    // With the main loop locked.
    bool setCorkedLocked(bool corked);
    void releaseLocked();

    PulseAudioBackend &m_backend;
    const AudioStreamFormat m_sourceFormat;
    pa_stream *m_stream = nullptr;  // guarded by the main loop lock
    FrameHandler m_handler;         // guarded by the main loop lock
    std::function<void()> m_configurationHandler; // guarded by the main loop lock
    std::atomic<bool> m_running{false};
};
