#pragma once

#include "shared/Expected.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

// A dictation's WAV file as the history keeps it: 16 kHz 16-bit mono PCM
// after the canonical 44-byte header. Reading is bounded, so a file that
// grew out of all proportion, or is not ours, costs no memory. Any thread.
namespace StoredRecording {

constexpr qsizetype headerSize = 44;
// Ten minutes of audio, twice the longest dictation.
constexpr qsizetype maxPcmBytes = 32000 * 600;

// The whole file, or the Chinese text shown to the user.
Expected<QByteArray, QString> read(const QString &path);

// read() on a thread for blocking work; the value is always present.
QFuture<std::optional<Expected<QByteArray, QString>>> readInBackground(const QString &path);

// Whether the file starts with the header of 16 kHz 16-bit mono PCM that the
// recorder writes (the size fields are not checked).
bool hasRecorderHeader(const QByteArray &file);

} // namespace StoredRecording
