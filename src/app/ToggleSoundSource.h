#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QMutex>

// An endless 16-bit PCM stream for an audio sink, open from the start:
// silence, and the cue once from its start at the given gain each time play()
// is called.
class ToggleSoundSource : public QIODevice
{
    Q_OBJECT
public:
    explicit ToggleSoundSource(QObject *parent = nullptr);

    // Reads a RIFF/WAVE file of 16-bit PCM. On failure returns false, sets
    // error and keeps the cue it had.
    bool loadWav(const QByteArray &wav, QString *error);

    bool hasCue() const { return !m_cue.isEmpty(); }
    QAudioFormat format() const { return m_format; }
    qint64 frameCount() const;

    // Starts the cue from its beginning, cutting off one still playing.
    // gain is clamped to 0...1 and applied to the samples.
    void play(float gain);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    mutable QMutex m_mutex;
    QAudioFormat m_format;
    QByteArray m_cue;
    qint64 m_position = -1; // byte offset into the cue; -1 when silent
    float m_gain = 1.0f;
};
