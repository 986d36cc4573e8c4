#pragma once

#include "speech/TranscriptionRecord.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

#include <functional>
#include <limits>
#include <memory>

class Settings;
namespace HistoryJournal {
class Appender;
}

// The local dictation history, newest first, in "history.json" of the
// application support folder and the change journal beside it
// ("history.journal", see HistoryJournal.h); the recordings it names live in
// its "recordings" folder. The state belongs to the main thread; a writer
// thread appends each change to the journal, and rewrites history.json whole
// and atomically (compacts) when the journal has grown past a quarter of it,
// when one is found at start, and when the store ends. One write at a time:
// changes made meanwhile go into the next. A save that failed (a full disk)
// is tried again after a while, longer after each failure, without waiting
// for the next change. A recording a record names outside the recordings
// folder (a take kept where it was recorded) is moved in once its record is
// on disk, and tried again the same way while it cannot be.
class HistoryStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int defaultRetentionDays = 7;
    // The wait before a failed save or a recording that could not be moved
    // into the recordings folder is tried again; it doubles with each
    // failure, up to retryDelayMax.
    static constexpr std::chrono::milliseconds retryDelayFirst{2000};
    static constexpr std::chrono::milliseconds retryDelayMax{120000};

    // Any whole number of days from one up counts; zero or less would empty
    // the history at the next pruning.
    static bool isValidRetention(int days) { return days > 0; }

    // Loads supportDir/history.json and prunes old records at once; now gives
    // the current time (the system clock when empty). Pending writes finish
    // before the store is destroyed, and a history the last write could not
    // save is tried once more then.
    HistoryStore(Settings &settings, const QString &supportDir, Clock now = {}, QObject *parent = nullptr);
    ~HistoryStore() override;

    const QList<TranscriptionRecord> &records() const { return m_records; }

    int retentionDays() const { return m_retentionDays; }
    // Stores the period; it applies from the next pruning. A period that is
    // not valid is refused and changes nothing.
    void setRetentionDays(int days);

    QString filePath() const { return m_filePath; }
    // Where a history.json or journal that could not be read (or only in
    // part) was copied or moved when the store was built; empty when none was.
    QStringList setAsidePaths() const { return m_setAsidePaths; }
    QString recordingsDir() const { return m_recordingsDir; }
    // The support folder itself: it keeps a recording the recordings folder
    // could not take, under the same name, deleted with its record.
    QString dataDir() const;

    void addSuccess(const QString &text, std::optional<double> duration = std::nullopt,
                    const std::optional<QString> &audioFilePath = std::nullopt);
    // date: when the dictation was made; invalid for now.
    void addError(const QString &message, std::optional<double> duration = std::nullopt,
                  const std::optional<QString> &audioFilePath = std::nullopt, const QDateTime &date = {});
    // A dictation whose take is kept and whose text is still to come, recorded
    // at once as a failure (unfinishedMessage) that complete() or fail()
    // replaces: a run that ends before the outcome (a crash, a logout) leaves
    // a failed record whose recording can be recognised again. Gives its id.
    QUuid addPending(std::optional<double> duration, const std::optional<QString> &audioFilePath);
    static inline const QString unfinishedMessage = QStringLiteral("识别未完成");
    // The outcome of a pending record, or of a record recognised again;
    // nothing when it is gone meanwhile. Only the fields of the outcome
    // change (and the length, given as duration, of a record that has none):
    // a recording moved meanwhile stays where it went.
    void complete(const QUuid &id, const QString &text, std::optional<double> duration = std::nullopt);
    void fail(const QUuid &id, const QString &message);
    // A record added pending in this run whose outcome has not come yet and
    // that is still in the history (deleting, clearing or pruning it settles
    // it too): the history page shows it as being recognised, not as failed.
    bool isPending(const QUuid &id) const { return m_pending.contains(id); }
    // Removes every record with the id, and their recordings.
    void deleteRecord(QUuid id); // by value: callers pass the id of one of our own records
    void deleteRecord(const TranscriptionRecord &record) { deleteRecord(record.id); }
    void deleteAudioFile(const TranscriptionRecord &record);
    void clearAll();
    // Replaces, in place, the record with the same id; unknown ids do nothing.
    // Only for a record read just now: a copy kept across a wait would put
    // back what changed meanwhile (a recording moved into the recordings);
    // such callers change a record by its id (complete, fail).
    void updateRecord(const TranscriptionRecord &record);

    // Blocks until every scheduled write has reached the disk.
    void waitForPendingWrites();
    // Writes now whatever is not on disk yet (history.json whole when a save
    // failed), moves the recordings that wait for it, and waits. Empty when
    // the whole history is on disk; else why it is not.
    QString saveNow();
    // Recordings that records name in the private runtime folder, which the
    // end of the desktop session empties: not yet moved into the recordings.
    QStringList recordingsAtRisk() const;
    // For another process to take the data folder over: saves now, then
    // writes nothing (changes stay in memory, also at the end) until
    // resumeWrites(), which writes what came meanwhile, and the whole history
    // when its files changed meanwhile (the other process set them aside,
    // or wrote them, before it went).
    void holdWrites();
    void resumeWrites();

    // The journal's size past which history.json is rewritten: a quarter of
    // history.json, at least 1 MiB.
    static qint64 compactionBound(qint64 historyBytes) { return std::max<qint64>(1 << 20, historyBytes / 4); }

signals:
    void recordsChanged();
    void pendingChanged(const QUuid &id);
    void retentionDaysChanged();
    // The history could not be written, neither to the journal nor whole (a
    // full disk, a folder that turned read-only): once, until a write
    // succeeds again. The records stay in memory and the next change tries
    // again.
    void saveFailed(const QString &error);

private:
    // What a write on the writer thread came to.
    struct WriteOutcome
    {
        bool compacted = false; // history.json rewritten, else lines appended
        QString error;          // of the rewrite, else of the append
        bool appendFailed = false;
        QByteArray unwritten;   // lines neither appended nor in a rewritten history.json
        qint64 historyBytes = 0;
        qint64 journalBytes = 0;
    };
    struct OutcomeSlot
    {
        QMutex mutex;
        std::optional<WriteOutcome> outcome;
    };

    void add(TranscriptionRecord record);
    std::optional<TranscriptionRecord> recordWith(const QUuid &id) const;
    void settle(const QUuid &id);
    bool load();
    bool setAsideUnreadableFiles();
    void pruneOld();
    void pruneOrphanRecordings(const QDateTime &cutoff);
    void removeRecording(const QString &path);
    bool isKeptRecording(const QString &path) const;
    // A recording of ours outside the recordings folder: a take in the
    // takes folder or the runtime folder, a copy in the data folder itself.
    bool isStrayRecording(const QString &path) const;
    void noteStray(const TranscriptionRecord &record);
    void archiveStrayRecordings();
    void scheduleRetry();
    // The identity, size and time of change of history.json and the journal.
    QList<qint64> fileStamps() const;
    void retry();
    void changed(const QByteArray &journalLine);
    void writeNext();
    void collectWrite();

    Settings &m_settings;
    Clock m_now;
    QString m_filePath;
    QString m_journalPath;
    QString m_recordingsDir;
    QList<TranscriptionRecord> m_records;
    // No record is older than this (milliseconds since the epoch); it may be
    // lower than the oldest record, never higher.
    qint64 m_oldestMs = std::numeric_limits<qint64>::min();
    QSet<QUuid> m_pending;
    // Files that could not be read (history.json, the journal) and could not
    // yet be set aside: saving waits until they are. Copied aside (partly
    // read) or moved aside (not read at all).
    struct Unreadable
    {
        QString path;
        bool copy = false;
    };
    QList<Unreadable> m_unreadable;
    int m_retentionDays = defaultRetentionDays;
    QStringList m_setAsidePaths;
    bool m_saveFailureShown = false;
    // Journal lines not yet handed to the writer, and the journal's size
    // with them.
    QByteArray m_journalLines;
    qint64 m_journalBytes = 0;
    qint64 m_historyBytes = 0;
    // history.json is to be rewritten whole by the next write.
    bool m_compactionWanted = false;
    // A write failed (a journal append or a whole write): changes are
    // written whole until a whole write succeeds, and once more at the end.
    bool m_journalOff = false;
    bool m_writing = false;
    bool m_held = false;
    QList<qint64> m_heldFiles; // what history.json and the journal were when writes were held
    QString m_lastError; // of the last failed save
    // Records whose recording lies outside the recordings folder.
    QSet<QUuid> m_strays;
    // Originals of recordings moved into the recordings folder: deleted once
    // the records naming the copies are on disk (those of the running write
    // once it has succeeded).
    QStringList m_movedOriginals;
    QStringList m_movedOriginalsInWrite;
    QTimer m_retryTimer;
    std::chrono::milliseconds m_retryDelay = retryDelayFirst;
    std::shared_ptr<HistoryJournal::Appender> m_journal; // used on the writer thread only
    std::shared_ptr<OutcomeSlot> m_outcome = std::make_shared<OutcomeSlot>();
    QThreadPool m_writer; // one thread; declared last so it finishes before the rest goes
};
