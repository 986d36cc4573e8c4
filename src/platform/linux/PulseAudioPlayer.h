#pragma once

#include "platform/AudioPlayer.h"
#include "platform/PlaybackCursor.h"

#include <pulse/pulseaudio.h>

class PulseAudioBackend;

// A playback stream on the server's default sink (it follows the default),
// fed from the server's thread: the current sound at its gain, silence
// around it. Must not outlive its backend.
class PulseAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    explicit PulseAudioPlayer(PulseAudioBackend &backend);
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

    // With the main loop locked.
    bool isOpenLocked() const;
    void releaseLocked();
    void notifyOutputChanged();

    PulseAudioBackend &m_backend;
    // Guarded by the main loop lock.
    pa_stream *m_stream = nullptr;
    AudioStreamFormat m_format;
    PlaybackCursor m_cursor;
    bool m_reportLoss = false; // the stream was open: its loss is news
};
