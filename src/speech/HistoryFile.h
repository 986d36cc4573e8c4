#pragma once

#include "speech/TranscriptionRecord.h"

#include <QList>
#include <QString>

// Reading and writing history.json: a JSON array of records, newest first.
namespace HistoryFile {

struct Contents
{
    enum class State {
        missing,    // no file: an empty history
        read,       // an array; elements that could not be decoded were skipped
        unreadable, // the file exists but cannot be opened or is no JSON array
        damaged,    // no JSON array, but records were found whole in it (error says why)
    };
    State state = State::missing;
    QList<TranscriptionRecord> records;
    int skipped = 0; // elements left out
    QString error;
};

Contents read(const QString &path);

QByteArray encode(const QList<TranscriptionRecord> &records);

// Replaces the file atomically (mode 0600). Returns an empty string on
// success, otherwise the reason; the old file is then left as it was.
QString write(const QString &path, const QList<TranscriptionRecord> &records);

} // namespace HistoryFile
