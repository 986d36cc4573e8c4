#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a tool to its end; its output, or "<failed: …>" with its error output.
inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// text spoken by espeak-ng in voice, as the virtual microphone takes it:
// 48 kHz 16-bit mono samples. Empty when a tool failed; error says why.
inline QByteArray spokenAudio(const QString &voice, const QString &text, const QString &folder, QString *error)
{
    const QString wav = QDir(folder).filePath(voice + QStringLiteral(".wav"));
    const QString raw = QDir(folder).filePath(voice + QStringLiteral(".raw"));
    *error = runTool(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("190"), QStringLiteral("-w"), wav,
                      text});
    if (error->isEmpty())
        *error = runTool(QStringLiteral("sox"),
                         {wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
                          QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                          QStringLiteral("signed-integer"), QStringLiteral("-t"), QStringLiteral("raw"), raw});
    QFile file(raw);
    if (!error->isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
