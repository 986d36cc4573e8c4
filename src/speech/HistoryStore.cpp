#include "speech/HistoryStore.h"

#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "speech/HistoryFile.h"
#include "speech/HistoryJournal.h"
#include "speech/RecordingArchive.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStorageInfo>

#include <sys/stat.h>

namespace {

// The names the recorder gives its copies ("20260305_142501.wav",
// "20260305_142501-2.wav"); nothing else in the folder is ours to delete.
bool isRecordingName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}_\\d{6}(-\\d{1,3})?\\.wav$"));
    return pattern.match(name).hasMatch();
}

// The recorder's takes ("parlino_online_<uuid>.wav").
bool isTakeName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^parlino_online_[0-9A-Fa-f-]{36}\\.wav$"));
    return pattern.match(name).hasMatch();
}

const QString setAsideSuffix = QStringLiteral(".unreadable-");

} // namespace

HistoryStore::HistoryStore(Settings &settings, const QString &supportDir, Clock now, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTime))
    , m_filePath(supportDir + QStringLiteral("/history.json"))
    , m_journalPath(HistoryJournal::pathBeside(m_filePath))
    , m_recordingsDir(supportDir + QStringLiteral("/recordings"))
{
    m_writer.setMaxThreadCount(1);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &HistoryStore::retry);
    if (!AppPaths::makePrivateFolder(supportDir))
        debugWarning(LogTags::history, QStringLiteral("无法设为仅本人可读: ") + supportDir);

    // A stored period that is not valid counts as unset.
    bool isNumber = false;
    const int days = settings.value(SettingsKeys::historyRetentionDays).toInt(&isNumber);
    if (isNumber && isValidRetention(days))
        m_retentionDays = days;

    const bool journalFound = load();
    pruneOld();
    for (const TranscriptionRecord &record : std::as_const(m_records))
        noteStray(record);
    // A journal found at start is folded into history.json at once; the
    // recordings wait for it.
    if (journalFound) {
        m_compactionWanted = true;
        writeNext();
    } else {
        archiveStrayRecordings();
    }
}

HistoryStore::~HistoryStore()
{
    waitForPendingWrites();
    if (m_held) {
        if (m_journalLines.size() > 0)
            debugWarning(LogTags::history, QStringLiteral("数据文件夹已交给另一进程，未写入的更改不再保存"));
        return;
    }
    // The journal is folded into history.json, and a history the last write
    // could not save (a disk full until now) is tried once more, so that
    // records made meanwhile outlive the run.
    if (m_journalBytes > 0 || m_journalOff) {
        m_compactionWanted = true;
        writeNext();
        waitForPendingWrites();
    }
}

void HistoryStore::setRetentionDays(int days)
{
    if (!isValidRetention(days))
        return;
    m_retentionDays = days;
    emit retentionDaysChanged();
    m_settings.setValue(SettingsKeys::historyRetentionDays, days);
}

void HistoryStore::addSuccess(const QString &text, std::optional<double> duration,
                              const std::optional<QString> &audioFilePath)
{
    add({QUuid::createUuid(), m_now(), text, TranscriptionRecord::successStatus, std::nullopt, duration,
         audioFilePath});
}

void HistoryStore::addError(const QString &message, std::optional<double> duration,
                            const std::optional<QString> &audioFilePath, const QDateTime &date)
{
    add({QUuid::createUuid(), date.isValid() ? date : m_now(), QString(), TranscriptionRecord::errorStatus, message, duration,
         audioFilePath});
}

QUuid HistoryStore::addPending(std::optional<double> duration, const std::optional<QString> &audioFilePath)
{
    const QUuid id = QUuid::createUuid();
    m_pending.insert(id);
    add({id, m_now(), QString(), TranscriptionRecord::errorStatus, unfinishedMessage, duration, audioFilePath});
    emit pendingChanged(id);
    return id;
}

void HistoryStore::settle(const QUuid &id)
{
    if (m_pending.remove(id))
        emit pendingChanged(id);
}

void HistoryStore::complete(const QUuid &id, const QString &text, std::optional<double> duration)
{
    std::optional<TranscriptionRecord> record = recordWith(id);
    settle(id);
    if (!record)
        return;
    const bool lengthWanted = duration && !(record->duration.value_or(0) > 0);
    if (record->status == TranscriptionRecord::successStatus && record->text == text && !lengthWanted)
        return;
    record->text = text;
    record->status = TranscriptionRecord::successStatus;
    record->errorMessage.reset();
    if (lengthWanted)
        record->duration = duration;
    updateRecord(*record);
}

void HistoryStore::fail(const QUuid &id, const QString &message)
{
    std::optional<TranscriptionRecord> record = recordWith(id);
    settle(id);
    if (!record)
        return;
    record->errorMessage = message;
    updateRecord(*record);
}

std::optional<TranscriptionRecord> HistoryStore::recordWith(const QUuid &id) const
{
    for (const TranscriptionRecord &record : m_records)
        if (record.id == id)
            return record;
    return std::nullopt;
}

void HistoryStore::add(TranscriptionRecord record)
{
    if (!MainThread::expect(LogTags::history, "HistoryStore::add")) {
        QMetaObject::invokeMethod(this, [this, record] { add(record); }, Qt::QueuedConnection);
        return;
    }
    m_oldestMs = std::min(m_oldestMs, record.date.toMSecsSinceEpoch());
    const QByteArray line = HistoryJournal::put(record);
    noteStray(record);
    m_records.prepend(std::move(record));
    pruneOld();
    changed(line);
}

void HistoryStore::deleteRecord(QUuid id)
{
    const qsizetype removed = m_records.removeIf([&](const TranscriptionRecord &r) {
        if (r.id != id)
            return false;
        deleteAudioFile(r);
        return true;
    });
    settle(id);
    if (removed > 0)
        changed(HistoryJournal::remove(id));
}

void HistoryStore::deleteAudioFile(const TranscriptionRecord &record)
{
    if (record.audioFilePath)
        removeRecording(*record.audioFilePath);
}

void HistoryStore::clearAll()
{
    if (!MainThread::expect(LogTags::history, "HistoryStore::clearAll")) {
        QMetaObject::invokeMethod(this, &HistoryStore::clearAll, Qt::QueuedConnection);
        return;
    }
    for (const TranscriptionRecord &record : std::as_const(m_records))
        deleteAudioFile(record);
    m_records.clear();
    for (const QUuid &id : std::exchange(m_pending, {}))
        emit pendingChanged(id);
    changed(HistoryJournal::clear());
}

void HistoryStore::updateRecord(const TranscriptionRecord &record)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&](const TranscriptionRecord &r) { return r.id == record.id; });
    if (found == m_records.end())
        return;
    m_oldestMs = std::min(m_oldestMs, record.date.toMSecsSinceEpoch());
    *found = record;
    noteStray(record);
    changed(HistoryJournal::put(record));
}

// Reads history.json and replays the journal on top. Files that cannot be
// read in full are set aside. True when a journal was found.
bool HistoryStore::load()
{
    HistoryFile::Contents contents = HistoryFile::read(m_filePath);
    switch (contents.state) {
    case HistoryFile::Contents::State::missing:
        break;
    case HistoryFile::Contents::State::unreadable:
        debugWarning(LogTags::history, QStringLiteral("历史记录文件无法读取: ") + contents.error);
        m_unreadable.append({m_filePath, false});
        break;
    case HistoryFile::Contents::State::damaged:
        debugWarning(LogTags::history, QStringLiteral("历史记录文件已损坏（%1），读出其中完整的 %2 条记录")
                                           .arg(contents.error)
                                           .arg(contents.records.size()));
        m_records = std::move(contents.records);
        m_unreadable.append({m_filePath, true});
        break;
    case HistoryFile::Contents::State::read:
        m_records = std::move(contents.records);
        m_historyBytes = QFileInfo(m_filePath).size();
        if (contents.skipped > 0) {
            debugWarning(LogTags::history, QStringLiteral("跳过无法读取的历史记录 %1 条").arg(contents.skipped));
            m_unreadable.append({m_filePath, true});
        }
        break;
    }

    const HistoryJournal::Contents journal = HistoryJournal::read(m_journalPath);
    qint64 journalEnd = 0;
    switch (journal.state) {
    case HistoryJournal::Contents::State::missing:
        break;
    case HistoryJournal::Contents::State::unreadable:
        debugWarning(LogTags::history, QStringLiteral("历史记录日志无法读取: ") + journal.error);
        m_unreadable.append({m_journalPath, false});
        break;
    case HistoryJournal::Contents::State::read:
        HistoryJournal::replay(m_records, journal.changes);
        journalEnd = journal.complete;
        if (journal.damaged > 0) {
            debugWarning(LogTags::history, QStringLiteral("跳过无法读取的历史记录日志 %1 行").arg(journal.damaged));
            m_unreadable.append({m_journalPath, true});
        }
        if (journal.complete < journal.size)
            debugWarning(LogTags::history, QStringLiteral("历史记录日志末行不完整，已忽略"));
        break;
    }
    m_journal = std::make_shared<HistoryJournal::Appender>(m_journalPath, journalEnd);
    m_journalBytes = journalEnd;

    // What was set aside is replaced by a whole history.json at the next write.
    if (!m_unreadable.isEmpty()) {
        m_compactionWanted = true;
        setAsideUnreadableFiles();
    }
    return journal.size > 0;
}

// Moves (or, when part of it was read, copies) each file that could not be
// read to a name of its own, so that no later write can destroy what could
// not be read. Until that succeeds, the files stay as they are and nothing
// is saved. True when nothing is left to set aside.
bool HistoryStore::setAsideUnreadableFiles()
{
    const QString stamp = m_now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    m_unreadable.removeIf([&](const Unreadable &file) {
        if (!QFileInfo::exists(file.path)) // gone meanwhile: nothing left to keep
            return true;
        const QString prefix = file.path + setAsideSuffix;
        QString aside = prefix + stamp;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = prefix + QStringLiteral("%1-%2").arg(stamp).arg(n);
        const bool ok = file.copy ? QFile::copy(file.path, aside) : QFile::rename(file.path, aside);
        debugWarning(LogTags::history, ok ? QStringLiteral("原文件已另存为 ") + aside
                                            : QStringLiteral("原文件无法另存: ") + file.path);
        if (ok)
            m_setAsidePaths.append(aside);
        return ok;
    });
    return m_unreadable.isEmpty();
}

// Drops records older than the retention period, with their recordings.
// The caller publishes and saves.
void HistoryStore::pruneOld()
{
    const QDateTime cutoff = m_now().toLocalTime().addDays(-m_retentionDays);
    // As an instant: comparing dates of different time specs converts each
    // one, which in a long history costs more than the rest of a change.
    const qint64 cutoffMs = cutoff.toMSecsSinceEpoch();
    // Only when a record may be old: a change to a long history does not
    // look at every record.
    if (m_oldestMs < cutoffMs) {
        QList<QUuid> pruned;
        qint64 oldest = std::numeric_limits<qint64>::max();
        m_records.removeIf([&](const TranscriptionRecord &r) {
            const qint64 ms = r.date.toMSecsSinceEpoch();
            if (ms >= cutoffMs) {
                oldest = std::min(oldest, ms);
                return false;
            }
            deleteAudioFile(r);
            if (m_pending.contains(r.id))
                pruned.append(r.id);
            return true;
        });
        m_oldestMs = oldest;
        for (const QUuid &id : std::as_const(pruned))
            settle(id);
    }
    pruneOrphanRecordings(cutoff);
}

// Recordings no record names (a dictation that never reached the history, a
// record replaced by another) go once they are older than the cut-off. Only
// files with the recorder's names, in the folder itself, never through a link.
void HistoryStore::pruneOrphanRecordings(const QDateTime &cutoff)
{
    if (QFileInfo(m_recordingsDir).isSymLink())
        return;
    QFileInfoList old;
    for (const QFileInfo &file : QDir(m_recordingsDir).entryInfoList(QDir::Files | QDir::NoSymLinks))
        if (isRecordingName(file.fileName()) && file.lastModified() < cutoff)
            old.append(file);
    if (old.isEmpty())
        return;
    QSet<QString> named;
    for (const TranscriptionRecord &record : std::as_const(m_records))
        if (record.audioFilePath)
            named.insert(QDir::cleanPath(*record.audioFilePath));
    for (const QFileInfo &file : std::as_const(old)) {
        const QString path = QDir::cleanPath(file.absoluteFilePath());
        if (!named.contains(path) && !named.contains(file.canonicalFilePath()))
            removeRecording(path);
    }
}

void HistoryStore::removeRecording(const QString &path)
{
    if (!isKeptRecording(path)) {
        debugWarning(LogTags::history, QStringLiteral("录音路径不在录音文件夹内，不删除: ") + path);
        return;
    }
    QFile::remove(path);
}

bool HistoryStore::isStrayRecording(const QString &path) const
{
    // Most are in the recordings folder: told without a look at the disk.
    if (path.startsWith(m_recordingsDir + QLatin1Char('/')))
        return false;
    const QFileInfo file(path);
    if (!file.isAbsolute())
        return false;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return false;
    if (folder == QFileInfo(dataDir()).canonicalFilePath())
        return isRecordingName(file.fileName());
    if (!isTakeName(file.fileName()))
        return false;
    if (folder == QFileInfo(dataDir() + QStringLiteral("/takes")).canonicalFilePath())
        return true;
    const QString runtime = AppPaths::privateDir();
    return !runtime.isEmpty() && folder == QFileInfo(runtime).canonicalFilePath();
}

void HistoryStore::noteStray(const TranscriptionRecord &record)
{
    if (record.audioFilePath && isStrayRecording(*record.audioFilePath))
        m_strays.insert(record.id);
}

// Only while every change is on disk, so that a record always names a file
// that is there: the one it named before the move until its new version is
// written, the copy from then on. A run that ends in between leaves the
// original where the next start moves it again.
void HistoryStore::archiveStrayRecordings()
{
    if (m_strays.isEmpty() || m_held || m_writing || m_journalOff || m_compactionWanted || !m_journalLines.isEmpty())
        return;
    bool failed = false;
    for (const QUuid &id : QSet<QUuid>(m_strays)) {
        const std::optional<TranscriptionRecord> record = recordWith(id);
        if (!record || !record->audioFilePath || !isStrayRecording(*record->audioFilePath)
            || !QFileInfo::exists(*record->audioFilePath)) {
            m_strays.remove(id);
            continue;
        }
        const QFileInfo original(*record->audioFilePath);
        const std::optional<QString> copy =
            RecordingArchive::save(original.absoluteFilePath(), m_recordingsDir, original.lastModified());
        if (!copy) {
            failed = true;
            continue;
        }
        m_strays.remove(id);
        m_movedOriginals.append(original.absoluteFilePath());
        TranscriptionRecord moved = *record;
        moved.audioFilePath = *copy;
        updateRecord(moved);
    }
    if (failed) {
        debugWarning(LogTags::history, QStringLiteral("录音暂时无法移入录音文件夹，稍后再试"));
        scheduleRetry();
    }
}

QStringList HistoryStore::recordingsAtRisk() const
{
    const QString runtime = QFileInfo(AppPaths::privateDir()).canonicalFilePath();
    QStringList atRisk;
    for (const QUuid &id : m_strays) {
        const std::optional<TranscriptionRecord> record = recordWith(id);
        if (record && record->audioFilePath && !runtime.isEmpty()
            && QFileInfo(QFileInfo(*record->audioFilePath).absolutePath()).canonicalFilePath() == runtime)
            atRisk.append(*record->audioFilePath);
    }
    return atRisk;
}

void HistoryStore::scheduleRetry()
{
    if (m_held || m_retryTimer.isActive())
        return;
    m_retryTimer.start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, retryDelayMax);
}

// A failed save is tried again as a whole write once the disk has room for
// it; until then only the free space is looked at.
void HistoryStore::retry()
{
    if (m_held || m_writing)
        return;
    if (m_journalOff) {
        const QStorageInfo disk(dataDir());
        if (disk.isValid() && disk.bytesAvailable() < m_historyBytes + m_journalLines.size()) {
            scheduleRetry();
            return;
        }
        debugLog(LogTags::history, QStringLiteral("重新尝试保存历史记录"));
        m_compactionWanted = true;
        writeNext();
        return;
    }
    archiveStrayRecordings();
}

QString HistoryStore::saveNow()
{
    waitForPendingWrites();
    if (m_journalOff || !m_journalLines.isEmpty()) {
        m_compactionWanted = m_compactionWanted || m_journalOff;
        writeNext();
        waitForPendingWrites();
    }
    archiveStrayRecordings();
    waitForPendingWrites();
    return m_journalOff ? m_lastError : QString();
}

void HistoryStore::holdWrites()
{
    saveNow();
    m_held = true;
    m_heldFiles = fileStamps();
    m_retryTimer.stop();
}

void HistoryStore::resumeWrites()
{
    m_held = false;
    if (fileStamps() != m_heldFiles) {
        // What this process holds is the history: the files may be gone,
        // set aside or partly written by the process that had the folder.
        debugWarning(LogTags::history, QStringLiteral("历史记录文件在交出数据文件夹期间被改动，重新整体保存"));
        m_compactionWanted = true;
    }
    if (m_journalOff)
        m_compactionWanted = true;
    writeNext();
    archiveStrayRecordings();
}

QList<qint64> HistoryStore::fileStamps() const
{
    QList<qint64> stamps;
    for (const QString &path : {m_filePath, m_journalPath}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            stamps << -1;
        else
            stamps << qint64(st.st_dev) << qint64(st.st_ino) << qint64(st.st_size) << qint64(st.st_mtim.tv_sec)
                   << qint64(st.st_mtim.tv_nsec);
    }
    return stamps;
}

bool HistoryStore::isKeptRecording(const QString &path) const
{
    if (isStrayRecording(path))
        return true;
    const QFileInfo file(path);
    if (!file.isAbsolute() || file.fileName() == QLatin1String(".") || file.fileName() == QLatin1String(".."))
        return false;
    const QString root = QFileInfo(m_recordingsDir).canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return !root.isEmpty() && !folder.isEmpty()
        && (folder == root || folder.startsWith(root + QLatin1Char('/')));
}

QString HistoryStore::dataDir() const
{
    return QFileInfo(m_filePath).path();
}

// A change is appended to the journal on the writer thread, one write at a
// time: changes made while a write runs are written together by the next
// one, and the caller's thread never waits for the disk nor copies the
// history. history.json is rewritten whole (from a snapshot of the records)
// when the journal has grown past its bound, and after a write failed: a
// failed append is never taken for a saved change. Every change reaches the
// journal before a rewrite that holds it, so that a journal left over by a
// crash right after the rewrite replays to the same history; lines that could
// not be appended are tried again with the next write. The records stay in
// memory when nothing may be written yet.
void HistoryStore::changed(const QByteArray &journalLine)
{
    emit recordsChanged();
    m_journalLines += journalLine;
    m_journalBytes += journalLine.size();
    if (m_journalOff || m_journalBytes > compactionBound(m_historyBytes))
        m_compactionWanted = true;
    writeNext();
}

void HistoryStore::writeNext()
{
    // After a failure only a rewrite goes, at the next change, the retry or the end.
    if (m_held || m_writing || (!m_compactionWanted && (m_journalLines.isEmpty() || m_journalOff)))
        return;
    if (!setAsideUnreadableFiles()) {
        debugWarning(LogTags::history, QStringLiteral("历史记录暂不保存，以免覆盖无法读取的原文件"));
        m_compactionWanted = true;
        return;
    }
    m_writing = true;
    m_movedOriginalsInWrite += std::exchange(m_movedOriginals, {});
    std::optional<QList<TranscriptionRecord>> snapshot;
    if (std::exchange(m_compactionWanted, false))
        snapshot = m_records; // shared: the next change on this thread copies it, once
    m_writer.start([this, snapshot = std::move(snapshot), lines = std::exchange(m_journalLines, {}),
                    journal = m_journal, slot = m_outcome, path = m_filePath]() mutable {
        WriteOutcome outcome;
        const QString appendError = lines.isEmpty() ? QString() : journal->append(lines);
        if (snapshot) {
            outcome.compacted = true;
            outcome.error = HistoryFile::write(path, *snapshot);
            snapshot.reset(); // released here, not on the main thread
            if (outcome.error.isEmpty()) {
                outcome.historyBytes = QFileInfo(path).size();
                if (const QString error = journal->empty(); !error.isEmpty())
                    debugWarning(LogTags::history, QStringLiteral("历史记录日志无法清空: ") + error);
            }
        } else {
            outcome.error = appendError;
        }
        if (!appendError.isEmpty()) {
            debugWarning(LogTags::history, QStringLiteral("历史记录日志写入失败，改为整体保存: ") + appendError);
            outcome.appendFailed = true;
            if (!outcome.error.isEmpty())
                outcome.unwritten = lines;
        }
        outcome.journalBytes = journal->size();
        {
            QMutexLocker lock(&slot->mutex);
            slot->outcome = std::move(outcome);
        }
        // The store outlives its writer thread; the context drops the call once it is gone.
        QMetaObject::invokeMethod(this, [this] { collectWrite(); }, Qt::QueuedConnection);
    });
}

void HistoryStore::collectWrite()
{
    std::optional<WriteOutcome> outcome;
    {
        QMutexLocker lock(&m_outcome->mutex);
        outcome = std::exchange(m_outcome->outcome, std::nullopt);
    }
    if (!outcome)
        return; // collected by waitForPendingWrites
    m_writing = false;
    m_journalLines.prepend(outcome->unwritten);
    m_journalBytes = outcome->journalBytes + m_journalLines.size();
    if (outcome->compacted && outcome->error.isEmpty()) {
        m_historyBytes = outcome->historyBytes;
        m_journalOff = false;
    } else if (outcome->appendFailed) {
        m_journalOff = true;
        m_compactionWanted = !outcome->compacted; // a failed rewrite waits for the next change
    }
    // A rewrite that failed while every change reached the journal (room for
    // a line, not for the whole history) loses nothing: history.json and the
    // journal still hold the history, and the next bound or the end tries again.
    const bool saved = outcome->error.isEmpty() || !outcome->appendFailed;
    if (!outcome->error.isEmpty() && saved) {
        debugWarning(LogTags::history, QStringLiteral("历史记录整体保存失败，更改已在日志中: ") + outcome->error);
        m_journalOff = false;
    }
    if (saved) {
        m_saveFailureShown = false;
        m_retryDelay = retryDelayFirst;
        for (const QString &original : std::exchange(m_movedOriginalsInWrite, {}))
            QFile::remove(original);
    } else {
        m_movedOriginals = std::exchange(m_movedOriginalsInWrite, {}) + m_movedOriginals;
        m_lastError = outcome->error;
        scheduleRetry();
    }
    if (!saved && outcome->compacted) {
        debugWarning(LogTags::history, QStringLiteral("历史记录保存失败: ") + outcome->error);
        m_journalOff = true;
        // Told through the event loop, also when collected by waitForPendingWrites.
        if (!std::exchange(m_saveFailureShown, true))
            QMetaObject::invokeMethod(this, [this, error = outcome->error] { emit saveFailed(error); },
                                      Qt::QueuedConnection);
    }
    writeNext();
    archiveStrayRecordings();
}

void HistoryStore::waitForPendingWrites()
{
    while (m_writing) {
        m_writer.waitForDone();
        collectWrite();
    }
}
