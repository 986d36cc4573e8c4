#include "app/TakeRecord.h"

#include "shared/DebugLog.h"
#include "shared/MainThread.h"
#include "speech/HistoryStore.h"
#include "speech/RecordingArchive.h"
#include "speech/WavWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

TakeRecord::TakeRecord(HistoryStore &history, const RecordingResult &take, double duration)
    : m_history(history)
{
    if (take.kind == RecordingResult::Kind::success)
        m_archivedAt = archive(take.fileURL);
    m_id = m_history.addPending(duration, m_archivedAt);
}

std::optional<QString> TakeRecord::archive(const QString &temporaryFile)
{
    // A take in the data folder's takes stays there for now: the history
    // moves it into the recordings once its record is on disk, so that a run
    // that ends in between finds it in one place or the other, never neither.
    const QString takes = QFileInfo(m_history.dataDir() + QStringLiteral("/takes")).canonicalFilePath();
    if (!takes.isEmpty() && QFileInfo(QFileInfo(temporaryFile).absolutePath()).canonicalFilePath() == takes)
        return temporaryFile;
    const QDateTime time = QDateTime::currentDateTime();
    std::optional<QString> copy = RecordingArchive::save(temporaryFile, m_history.recordingsDir(), time);
    if (!copy) {
        // The runtime folder goes at the logout: the take stays in the data
        // folder itself, and the user hears that it is not in the archive.
        copy = RecordingArchive::save(temporaryFile, m_history.dataDir(), time);
        debugWarning(LogTags::app, copy ? QStringLiteral("录音文件夹无法写入，录音保存在数据文件夹")
                                        : QStringLiteral("录音副本未保存，保留临时文件"));
        m_outsideArchive = copy.value_or(temporaryFile);
    }
    if (!copy)
        return temporaryFile; // not lost: its history record points at the temporary file
    QFile::remove(temporaryFile);
    return copy;
}

void TakeRecord::keepInterrupted(HistoryStore &history, const AudioRecorder::InterruptedTake &take)
{
    const qint64 audioBytes = std::max<qint64>(0, QFileInfo(take.path).size() - WavWriter::headerSize);
    const double seconds = double(audioBytes) / WavWriter::bytesPerSecond;
    history.addError(QStringLiteral("录音意外中断，未完成识别"), seconds, take.path, take.recordedAt);
}

std::optional<QString> TakeRecord::audioPath() const
{
    for (const TranscriptionRecord &record : m_history.records())
        if (record.id == m_id)
            return record.audioFilePath;
    return m_archivedAt;
}

void TakeRecord::complete(const QString &text)
{
    MainThread::expect(LogTags::app, "TakeRecord::complete");
    m_history.complete(m_id, text);
}

void TakeRecord::fail(const QString &message)
{
    MainThread::expect(LogTags::app, "TakeRecord::fail");
    m_history.fail(m_id, message);
}

void TakeRecord::drop()
{
    MainThread::expect(LogTags::app, "TakeRecord::drop");
    m_history.deleteRecord(m_id);
}
