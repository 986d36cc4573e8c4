#pragma once

#include "platform/PcmSound.h"

#include <QObject>

#include <optional>

class AudioPlayer;

// Plays the short cue of a dictation start or stop. The output stream stays
// open for the whole run, so that the cue sounds at once and USB audio
// hardware stays awake; when the output changes, the stream is reopened.
class SoundEffectEngine : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultCuePath = QStringLiteral(":/sounds/ToggleSound.wav");

    explicit SoundEffectEngine(AudioPlayer &player, const QString &cuePath = defaultCuePath,
                               QObject *parent = nullptr);
    ~SoundEffectEngine() override;

    // Plays the cue once at volume (0...1), from its start.
    void playToggleSound(float volume);

    bool hasCue() const { return m_cue.has_value(); }
    bool isRunning() const;

private:
    void loadToggleSound(const QString &path);
    void connectAndStart();

    AudioPlayer &m_player;
    std::optional<PcmSound> m_cue;
    bool m_isStarting = false;
};
