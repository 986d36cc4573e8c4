#pragma once

#include "platform/AudioPlayer.h"
#include "platform/PlaybackCursor.h"

#include <pulse/pulseaudio.h>

#include <chrono>

class PulseAudioBackend;

// A playback stream on the server's default sink (it follows the default),
// fed from the server's thread: the current sound at its gain, silence
// around it. The stream opens paused and plays from the first sound on until
// it is told to rest, keeping the output awake: its buffer holds two
// seconds, so that the silence costs a refill twice a second. Resting pauses
// it again (corked: no refills, and the sink may suspend). A sound (and
// a stop) replaces what is buffered from the read position on, so that it
// is heard at once rather than behind the buffered silence. Must not outlive
// its backend.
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
    void rest() override;
    bool isPlaying() const override;

private:
    static void onState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onMoved(pa_stream *stream, void *self);

    // With the main loop locked.
    bool isOpenLocked() const;
    // Writes bytes from the cursor: from the read position on (replacing
    // what is buffered), or after what is buffered.
    static void writeLocked(pa_stream *stream, PlaybackCursor &cursor, size_t bytes, pa_seek_mode_t seek);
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
    // When the sound playing is over: it starts as it is written.
    std::chrono::steady_clock::time_point m_soundEnds;
};
