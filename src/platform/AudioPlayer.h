#pragma once

#include "platform/PcmSound.h"

#include <QObject>

// Plays sounds on the default output, one at a time, with the volume applied
// as a gain on the samples. From the first sound on, the output stream plays
// silence between sounds, so that a sound starts at once and the output
// hardware stays awake; it does so cheaply, from a large buffer, until told
// to rest. Main thread only.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    // Opens the output stream for sounds of format, or reopens it when it has
    // another format or was lost. False with error when the server refuses.
    virtual bool open(const AudioStreamFormat &format, QString *error) = 0;
    virtual bool isOpen() const = 0;
    // Plays sound from its start at gain (clamped to 0...1), cutting off the
    // sound still playing; opens the stream for the sound's format first when
    // needed. False with error when no stream could be opened.
    virtual bool play(const PcmSound &sound, float gain, QString *error) = 0;
    // Silences the sound playing, if any; the stream stays open.
    virtual void stop() = 0;
    // Silences the sound playing and pauses the stream: nothing is fed to the
    // output any more, which may then sleep. The stream stays open; the next
    // sound wakes it.
    virtual void rest() = 0;
    // A sound is playing: it has not been stopped, and its length has not
    // passed since it started.
    virtual bool isPlaying() const = 0;

signals:
    // The output stream was moved to another device, or lost with its
    // device; open() makes a new one.
    void outputChanged();
};
