#pragma once

#include "speech/TranscriptionRecord.h"

#include <QList>
#include <QString>

// The change journal beside history.json ("history.journal"): one line a
// change, appended and synced as the change is made, so that a change costs
// what it writes and not the whole history. The history is history.json with
// the journal replayed on top; rewriting history.json (compacting) empties
// the journal. Each line is a JSON object of its own:
//   {"op":"put","record":{…}}  the record, replacing the one with its id
//   {"op":"delete","id":"…"}   no record with that id
//   {"op":"clear"}             no records at all
// Replaying is idempotent: a journal replayed on a history.json that already
// holds its changes gives the same history. A last line without its line
// break is an append cut short (a killed process) and counts as not written.
namespace HistoryJournal {

// "history.journal" in the folder of historyPath.
QString pathBeside(const QString &historyPath);

QByteArray put(const TranscriptionRecord &record);
QByteArray remove(const QUuid &id);
QByteArray clear();

struct Change
{
    enum class Kind { put, remove, clear };
    Kind kind = Kind::clear;
    TranscriptionRecord record; // put: the record; remove: only its id
};

struct Contents
{
    enum class State {
        missing,    // no file: nothing to replay
        read,       // lines that could not be decoded were skipped
        unreadable, // the file exists but cannot be opened
    };
    State state = State::missing;
    QList<Change> changes;
    int damaged = 0;     // whole lines left out
    qint64 size = 0;     // the file's size
    qint64 complete = 0; // up to the end of its last whole line
    QString error;
};

Contents read(const QString &path);

// Applies changes, in their order, to records (newest first): a put replaces
// the first record with its id in place, or goes in by its date; a delete
// removes every record with its id; a clear removes all.
void replay(QList<TranscriptionRecord> &records, const QList<Change> &changes);

// The journal as the writer thread writes it: each append at the end of the
// last whole line, synced before it counts.
class Appender
{
public:
    // end: where the whole lines of the file end; a torn line after them is
    // cut off before the first append.
    Appender(QString path, qint64 end);

    // Appends lines and syncs them. On failure the file is cut back to what
    // it held, and the reason returned; an empty string on success.
    QString append(const QByteArray &lines);
    // Empties the journal once history.json holds what it said; one that
    // cannot be emptied is removed.
    QString empty();
    qint64 size() const { return m_end; }

private:
    int open(bool create);
    bool syncFolder() const;

    QString m_path;
    qint64 m_end;
};

} // namespace HistoryJournal
