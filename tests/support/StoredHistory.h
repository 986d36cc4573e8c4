#pragma once

#include "speech/HistoryFile.h"
#include "speech/HistoryJournal.h"

// The history as it is stored: history.json with its journal replayed on
// top, what the next start loads (read only; tests that run against
// parlino_speech).
inline QList<TranscriptionRecord> storedHistory(const QString &historyPath)
{
    QList<TranscriptionRecord> records = HistoryFile::read(historyPath).records;
    HistoryJournal::replay(records, HistoryJournal::read(HistoryJournal::pathBeside(historyPath)).changes);
    return records;
}
