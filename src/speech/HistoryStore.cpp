#include "speech/HistoryStore.h"

#include "shared/AppPaths.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "speech/HistoryFile.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// The names the recorder gives its copies ("20260305_142501.wav",
// "20260305_142501-2.wav"); nothing else in the folder is ours to delete.
bool isRecordingName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}_\\d{6}(-\\d{1,3})?\\.wav$"));
    return pattern.match(name).hasMatch();
}

const QString setAsidePrefix = QStringLiteral("history.json.unreadable-");

} // namespace

HistoryStore::HistoryStore(Settings &settings, const QString &supportDir, Clock now, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_now(now ? std::move(now) : Clock(&QDateTime::currentDateTime))
    , m_filePath(supportDir + QStringLiteral("/history.json"))
    , m_recordingsDir(supportDir + QStringLiteral("/recordings"))
{
    m_writer.setMaxThreadCount(1);
    if (!AppPaths::makePrivateFolder(supportDir))
        debugLog(LogTags::history, QStringLiteral("无法设为仅本人可读: ") + supportDir);

    // A stored period that is not valid counts as unset.
    bool isNumber = false;
    const int days = settings.value(SettingsKeys::historyRetentionDays).toInt(&isNumber);
    if (isNumber && isValidRetention(days))
        m_retentionDays = days;

    load();
    pruneOld();
}

HistoryStore::~HistoryStore()
{
    waitForPendingWrites();
    // A history the last write could not save (a disk full until now) is
    // tried once more, so that records made meanwhile outlive the run.
    if (m_lastWriteFailed->load()) {
        startWrite();
        m_writer.waitForDone();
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
                            const std::optional<QString> &audioFilePath)
{
    add({QUuid::createUuid(), m_now(), QString(), TranscriptionRecord::errorStatus, message, duration,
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

void HistoryStore::complete(const QUuid &id, const QString &text)
{
    std::optional<TranscriptionRecord> record = recordWith(id);
    settle(id);
    if (!record)
        return;
    record->text = text;
    record->status = TranscriptionRecord::successStatus;
    record->errorMessage.reset();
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
    m_records.prepend(std::move(record));
    pruneOld();
    changed();
}

void HistoryStore::deleteRecord(const TranscriptionRecord &record)
{
    const qsizetype removed = m_records.removeIf([&](const TranscriptionRecord &r) {
        if (r.id != record.id)
            return false;
        deleteAudioFile(r);
        return true;
    });
    settle(record.id);
    if (removed > 0)
        changed();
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
    changed();
}

void HistoryStore::updateRecord(const TranscriptionRecord &record)
{
    const auto found = std::find_if(m_records.begin(), m_records.end(),
                                    [&](const TranscriptionRecord &r) { return r.id == record.id; });
    if (found == m_records.end())
        return;
    m_oldestMs = std::min(m_oldestMs, record.date.toMSecsSinceEpoch());
    *found = record;
    changed();
}

void HistoryStore::load()
{
    HistoryFile::Contents contents = HistoryFile::read(m_filePath);
    switch (contents.state) {
    case HistoryFile::Contents::State::missing:
        return;
    case HistoryFile::Contents::State::unreadable:
        debugLog(LogTags::history, QStringLiteral("历史记录文件无法读取: ") + contents.error);
        m_unreadable = Unreadable::moveAside;
        setAsideUnreadableFile();
        return;
    case HistoryFile::Contents::State::read:
        m_records = std::move(contents.records);
        if (contents.skipped > 0) {
            debugLog(LogTags::history, QStringLiteral("跳过无法读取的历史记录 %1 条").arg(contents.skipped));
            m_unreadable = Unreadable::copyAside;
            setAsideUnreadableFile();
        }
        return;
    }
}

// Moves (or, when part of it was read, copies) history.json to a name of its
// own, so that the next save cannot destroy what could not be read. Until
// that succeeds, history.json stays as it is and nothing is saved.
bool HistoryStore::setAsideUnreadableFile()
{
    if (!QFileInfo::exists(m_filePath)) { // gone meanwhile: nothing left to keep
        m_unreadable = Unreadable::none;
        return true;
    }
    const QString stamp = m_now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QFileInfo(m_filePath).dir().filePath(setAsidePrefix + stamp);
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = QFileInfo(m_filePath).dir().filePath(setAsidePrefix + QStringLiteral("%1-%2").arg(stamp).arg(n));
    const bool ok = m_unreadable == Unreadable::copyAside ? QFile::copy(m_filePath, aside)
                                                           : QFile::rename(m_filePath, aside);
    debugLog(LogTags::history, ok ? QStringLiteral("原文件已另存为 ") + aside
                                    : QStringLiteral("原文件无法另存: ") + m_filePath);
    if (ok) {
        m_unreadable = Unreadable::none;
        m_setAsidePath = aside;
    }
    return ok;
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
        debugLog(LogTags::history, QStringLiteral("录音路径不在录音文件夹内，不删除: ") + path);
        return;
    }
    QFile::remove(path);
}

bool HistoryStore::isKeptRecording(const QString &path) const
{
    const QFileInfo file(path);
    if (!file.isAbsolute() || file.fileName() == QLatin1String(".") || file.fileName() == QLatin1String(".."))
        return false;
    const QString root = QFileInfo(m_recordingsDir).canonicalFilePath();
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty() && folder == QFileInfo(dataDir()).canonicalFilePath() && isRecordingName(file.fileName()))
        return true;
    return !root.isEmpty() && !folder.isEmpty()
        && (folder == root || folder.startsWith(root + QLatin1Char('/')));
}

QString HistoryStore::dataDir() const
{
    return QFileInfo(m_filePath).path();
}

void HistoryStore::changed()
{
    emit recordsChanged();
    save();
}

// Hands a snapshot of the records to the writer thread, one write at a
// time: changes made while a write runs are written together by the next
// one, so a burst of changes to a long history costs one or two writes and
// the caller's thread never waits for the disk. A failed write is logged, and
// the next change writes the whole history again. The records stay in memory
// when nothing may be written yet.
void HistoryStore::save()
{
    if (m_unreadable != Unreadable::none && !setAsideUnreadableFile()) {
        debugLog(LogTags::history, QStringLiteral("历史记录暂不保存，以免覆盖无法读取的原文件"));
        return;
    }
    if (m_writing->load())
        m_saveWanted = true;
    else
        startWrite();
}

void HistoryStore::startWrite()
{
    m_saveWanted = false;
    m_writing->store(true);
    m_writer.start([this, writing = m_writing, failed = m_lastWriteFailed, path = m_filePath, records = m_records] {
        const QString error = HistoryFile::write(path, records);
        if (!error.isEmpty())
            debugLog(LogTags::history, QStringLiteral("历史记录保存失败: ") + error);
        failed->store(!error.isEmpty());
        writing->store(false);
        // The store outlives its writer thread; the context drops the call once it is gone.
        QMetaObject::invokeMethod(this, [this, error] { saveFinished(error); }, Qt::QueuedConnection);
    });
}

void HistoryStore::saveFinished(const QString &error)
{
    if (error.isEmpty())
        m_saveFailureShown = false;
    else if (!std::exchange(m_saveFailureShown, true))
        emit saveFailed(error);
    if (m_saveWanted && !m_writing->load())
        startWrite();
}

void HistoryStore::waitForPendingWrites()
{
    m_writer.waitForDone();
    if (m_saveWanted) {
        startWrite();
        m_writer.waitForDone();
    }
}
