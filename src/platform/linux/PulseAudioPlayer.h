#pragma once

#include "platform/AudioPlayer.h"
#include "platform/PlaybackCursor.h"

#include <QTimer>

#include <pulse/pulseaudio.h>

#include <chrono>

class PulseAudioBackend;

// A playback stream on the server's default sink (it follows the default),
// fed from the server's thread: the current sound at its gain, silence
// around it. The stream opens paused and plays from the first sound on;
// keepAwake after the last sound it pauses again, so that an idle
// application wakes neither the server nor the processor. Must not outlive
// its backend.
class PulseAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    // Long enough for the closing sound of the longest dictation to find the
    // output still awake.
    static constexpr std::chrono::milliseconds defaultKeepAwake = std::chrono::minutes(5);

    explicit PulseAudioPlayer(PulseAudioBackend &backend, std::chrono::milliseconds keepAwake = defaultKeepAwake);
    ~PulseAudioPlayer() override;

    bool open(const AudioStreamFormat &format, QString *error) override;
    bool isOpen() const override;
    bool play(const PcmSound &sound, float gain, QString *error) override;
    void stop() override;
    bool isPlaying() const override;

private:
    static void onState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onMoved(pa_stream *stream, void *self);

    // Pauses the stream once the last sound has played; main thread.
    void sleepWhenIdle();

    // With the main loop locked.
    bool isOpenLocked() const;
    void setCorkedLocked(bool corked);
    void releaseLocked();
    void notifyOutputChanged();

    PulseAudioBackend &m_backend;
    // Guarded by the main loop lock.
    pa_stream *m_stream = nullptr;
    AudioStreamFormat m_format;
    PlaybackCursor m_cursor;
    bool m_reportLoss = false; // the stream was open: its loss is news
    bool m_corked = false;

    QTimer m_sleepTimer;
};
