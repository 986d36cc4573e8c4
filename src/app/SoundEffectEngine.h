#pragma once

#include "app/ToggleSoundSource.h"

#include <QMediaDevices>
#include <QObject>

#include <memory>

class QAudioSink;

// Plays the short cue of a dictation start or stop. The output stream stays
// open for the whole run, so that the cue sounds at once and USB audio
// hardware stays awake; a change of output devices reopens it.
class SoundEffectEngine : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultCuePath = QStringLiteral(":/sounds/ToggleSound.wav");

    explicit SoundEffectEngine(const QString &cuePath = defaultCuePath, QObject *parent = nullptr);
    ~SoundEffectEngine() override;

    // Plays the cue once at volume (0...1), from its start.
    void playToggleSound(float volume);

    bool hasCue() const { return m_source.hasCue(); }
    bool isRunning() const;

private:
    void loadToggleSound(const QString &path);
    void connectAndStart();

    ToggleSoundSource m_source;
    std::unique_ptr<QAudioSink> m_sink;
    QMediaDevices m_devices;
    bool m_isStarting = false;
};
