#pragma once

#include "speech/AudioRecorder.h"
#include "speech/RecordingResult.h"

#include <QString>
#include <QUuid>

#include <optional>

class HistoryStore;

// A stopped take's recording and its history record, from the stop to the
// dictation's outcome. The stop archives the take and writes its record at
// once as pending, so that a run that ends before the outcome keeps both
// (a failed record whose recording can be recognised again); the outcome
// then replaces it with the text or a failure, or deletes the record and
// its recording. The controller keeps it with the dictation and hands it to
// the delivery: nothing else writes a dictation's record. Main thread only.
class TakeRecord
{
public:
    // Archives the take's file (a take that yields no file has a record
    // without a recording) and writes its pending record.
    TakeRecord(HistoryStore &history, const RecordingResult &take, double duration);
    TakeRecord(const TakeRecord &) = delete;
    TakeRecord &operator=(const TakeRecord &) = delete;

    // A take an earlier run was recording when it was killed: kept where it
    // is as a failed record, dated when it was recorded, to recognise again.
    static void keepInterrupted(HistoryStore &history, const AudioRecorder::InterruptedTake &take);

    const QUuid &id() const { return m_id; }
    // Where the recording stays when the recordings folder could not take
    // it: the data folder, or where the recorder left it.
    const std::optional<QString> &keptOutsideArchive() const { return m_outsideArchive; }
    // Where the recording is now: where its record names it (the history
    // moves a take into the recordings), else where it was archived.
    std::optional<QString> audioPath() const;

    // The outcomes; a record deleted meanwhile stays deleted.
    void complete(const QString &text);
    void fail(const QString &message);
    // The dictation yields no text: the record and its recording go.
    void drop();

private:
    std::optional<QString> archive(const QString &temporaryFile);

    HistoryStore &m_history;
    std::optional<QString> m_archivedAt;
    std::optional<QString> m_outsideArchive;
    QUuid m_id;
};
