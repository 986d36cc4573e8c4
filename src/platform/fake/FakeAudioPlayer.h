#pragma once

#include "platform/AudioPlayer.h"

#include <QList>

// A player that records what it was asked to play; the test decides whether
// the output opens and when it changes.
class FakeAudioPlayer : public AudioPlayer
{
public:
    bool open(const AudioStreamFormat &format, QString *error) override
    {
        ++opens;
        if (failOpen) {
            if (error)
                *error = QStringLiteral("fake output refused");
            m_open = false;
            return false;
        }
        openFormat = format;
        m_open = true;
        return true;
    }
    bool isOpen() const override { return m_open; }
    bool play(const PcmSound &sound, float gain, QString *error) override
    {
        if ((!m_open || openFormat != sound.format) && !open(sound.format, error))
            return false;
        played.append({sound, gain});
        m_playing = true;
        resting = false;
        return true;
    }
    void stop() override { m_playing = false; }
    void rest() override
    {
        m_playing = false;
        resting = true;
        ++rests;
    }
    bool isPlaying() const override { return m_playing; }

    // The output device went away: the stream is gone until the next open().
    void simulateOutputLost()
    {
        m_open = false;
        m_playing = false;
        emit outputChanged();
    }

    struct Play {
        PcmSound sound;
        float gain = 0;
    };
    QList<Play> played;
    AudioStreamFormat openFormat;
    bool failOpen = false;
    int opens = 0;
    bool resting = false; // told to rest since the last sound
    int rests = 0;

private:
    bool m_open = false;
    bool m_playing = false;
};
