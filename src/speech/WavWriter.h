#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes 16 kHz 16-bit mono PCM as a WAV file with the canonical 44-byte
// header (RIFF header, 16-byte "fmt " chunk, "data" chunk header, samples),
// so the samples always start at offset 44. The sizes in the header are
// filled in by finish().
class WavWriter
{
public:
    static constexpr int headerSize = 44;
    // A second of the takes' audio: 16 kHz, mono, 16-bit.
    static constexpr int bytesPerSecond = 32000;

    // The header for dataBytes bytes of 16-bit mono PCM at sampleRate.
    static QByteArray header(quint32 dataBytes, quint32 sampleRate = 16000);

    // Writes the sizes of a file whose writer never finished (its process was
    // killed): the audio is whatever follows the header, cut to whole
    // samples and to at most maxDataBytes. False when it holds no audio or
    // cannot be written.
    static bool repair(const QString &path, quint32 maxDataBytes);

    // True while a writer (of this process or another) has path open: a
    // take being recorded, never one to recover or remove.
    static bool isBeingWritten(const QString &path);

    // Creates path (it must not exist yet; mode 0600), holds it as being
    // written until finish() (see isBeingWritten) and writes the header.
    bool open(const QString &path);
    // Appends samples; false once any write has failed.
    bool append(const QByteArray &pcm);
    // Writes the final sizes and closes the file; false when that or any
    // earlier write failed.
    bool finish();

    QString errorString() const { return m_error; }
    quint32 dataBytes() const { return m_dataBytes; }

private:
    void fail(const QString &what);

    QFile m_file;
    quint32 m_dataBytes = 0;
    QString m_error;
};
