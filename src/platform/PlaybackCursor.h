#pragma once

#include "platform/PcmSound.h"

// What an output stream plays next: the current sound from where it stands,
// at its gain, and silence before and after it. Not thread-safe: the player
// guards it.
class PlaybackCursor
{
public:
    // Starts sound from its beginning, replacing the one playing; gain is
    // clamped to 0...1.
    void start(const PcmSound &sound, float gain);
    void stop();
    bool isPlaying() const { return m_position < m_sound.samples.size(); }

    // Fills bytes (whole 16-bit samples) of out: the sound, then silence.
    void read(char *out, qsizetype bytes);

private:
    PcmSound m_sound;
    qsizetype m_position = 0; // byte offset into the sound's samples
    float m_gain = 1.0f;
};
