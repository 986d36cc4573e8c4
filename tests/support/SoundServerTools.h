#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>

// pactl against the session's sound server: its output, trimmed, or
// "<failed: …>" with its error when it failed or did not end within 30 s.
inline QString pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Loads a second virtual microphone, fed through the FIFO at fifo: the
// module's index, or "<failed: …>".
inline QString loadPipeMicrophone(const QString &name, const QString &description, const QString &fifo)
{
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                  QStringLiteral("source_name=") + name, QStringLiteral("file=") + fifo,
                  QStringLiteral("format=s16le"), QStringLiteral("rate=48000"), QStringLiteral("channels=1"),
                  QStringLiteral("source_properties=device.description=") + description});
}

// Seconds of a loud 440 Hz tone, 48 kHz 16-bit mono.
inline QByteArray tone(int seconds)
{
    QByteArray pcm(48000 * 2 * seconds, '\0');
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < 48000 * seconds; ++i)
        samples[i] = qint16(16000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    return pcm;
}
