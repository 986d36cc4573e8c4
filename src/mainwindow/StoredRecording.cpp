/*
 * Loads a stored recording whole, up to 19,200,044 bytes (header plus ten minutes), and recognises
 * the recorder's own header. Failures come back as text in the result.
 */
#include "mainwindow/StoredRecording.h"

#include "shared/BlockingWork.h"
#include "speech/WavWriter.h"

#include <QFile>
#include <QtConcurrent>

namespace StoredRecording {

Expected<QByteArray, QString> read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取录音文件");
    if (file.size() > headerSize + maxPcmBytes)
        return QStringLiteral("录音文件过大");
    // Asking for one byte over the limit tells a file that just fits from one that grew after the
    // size check.
    QByteArray bytes = file.read(headerSize + maxPcmBytes + 1);
    if (file.error() != QFile::NoError)
        return QStringLiteral("无法读取录音文件");
    if (bytes.size() > headerSize + maxPcmBytes) // it grew while we read
        return QStringLiteral("录音文件过大");
    return bytes;
}

QFuture<std::optional<Expected<QByteArray, QString>>> readInBackground(const QString &path)
{
    // The path is captured by copy because the work can outlive the caller's string.
    return QtConcurrent::run(&blockingPool(), [path] { return std::optional(read(path)); });
}

bool hasRecorderHeader(const QByteArray &file)
{
    static const QByteArray ours = WavWriter::header(0);
    // Everything but the RIFF size (bytes 4-7) and the data size (bytes 40-43).
    return file.size() >= headerSize && file.left(4) == ours.left(4) && file.mid(8, 32) == ours.mid(8, 32);
}

} // namespace StoredRecording
