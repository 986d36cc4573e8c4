#pragma once

#include "platform/PcmSound.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class AudioPlayer;

// Plays the short cue of a dictation start or stop. The output stream stays
// open for the whole run, so that the cue sounds at once; after a cue it
// keeps the output (USB audio hardware) awake for a working spell, and lets
// it rest once restAfter has passed without a cue. When the output changes,
// the stream is reopened.
class SoundEffectEngine : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultCuePath = QStringLiteral(":/sounds/ToggleSound.wav");
    static constexpr std::chrono::minutes defaultRestAfter {5};

    explicit SoundEffectEngine(AudioPlayer &player, const QString &cuePath = defaultCuePath,
                               std::chrono::milliseconds restAfter = defaultRestAfter, QObject *parent = nullptr);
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
    QTimer m_rest; // from the last cue to the output's rest
    bool m_isStarting = false;
};
