/*
 * Builds histories on disk for the tests and fills them with made-up records and recordings. A
 * history is written to history.json first and then opened by a new HistoryStore, so records enter
 * as they would at an application start. resetHistory() moves to a new folder, while loadHistory()
 * stays in the current one and keeps its recordings.
 */
#include "LibraryFixture.h"

#include "speech/HistoryFile.h"
#include "speech/WavWriter.h"

#include <QDir>
#include <QFile>

LibraryFixture::LibraryFixture(Settings &settings)
    : m_settings(settings), m_hotWords(settings), m_prompts(settings)
{
    resetHistory();
}

void LibraryFixture::resetHistory()
{
    // The counter goes up before use, so the first folder is support-1 and no reset meets files of
    // an earlier one.
    m_folder = m_dir.filePath(QStringLiteral("support-%1").arg(++m_resets));
    loadHistory({});
}

void LibraryFixture::loadHistory(const QList<TranscriptionRecord> &records)
{
    // A write still pending in the old store could otherwise land after the one below and replace
    // the new records. On the call from the constructor there is no store yet.
    if (m_history)
        m_history->waitForPendingWrites();
    m_history.reset();
    QDir().mkpath(m_folder);
    if (!HistoryFile::write(m_folder + QStringLiteral("/history.json"), records).isEmpty())
        qFatal("cannot write the history");
    m_history.emplace(m_settings, m_folder);
}

QString LibraryFixture::writeRecording(const QString &name, qsizetype pcmBytes)
{
    QDir().mkpath(m_history->recordingsDir());
    const QString path = QDir(m_history->recordingsDir()).filePath(name);
    QByteArray bytes = WavWriter::header(quint32(pcmBytes));
    // Steps of 7 that wrap at 256: 0, 7, 14 up to 252 at i = 36, then 3.
    for (qsizetype i = 0; i < pcmBytes; ++i)
        bytes.append(char((i * 7) & 0xff));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

TranscriptionRecord LibraryFixture::record(const QString &text, int minutesAgo, bool failed,
                                          std::optional<QString> audioFilePath)
{
    TranscriptionRecord r;
    r.id = QUuid::createUuid();
    // Whole seconds, as history.json keeps them.
    r.date = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60 * qint64(minutesAgo));
    r.status = failed ? TranscriptionRecord::errorStatus : TranscriptionRecord::successStatus;
    if (failed)
        r.errorMessage = text;
    else
        r.text = text;
    r.duration = 12.5;
    r.audioFilePath = std::move(audioFilePath);
    return r;
}

QList<TranscriptionRecord> LibraryFixture::manyRecords(int count)
{
    static const QStringList phrases = {
        QStringLiteral("明天上午十点在三楼会议室开项目周会，请大家提前准备好本周进展。"),
        QStringLiteral("把这个需求的优先级调高一点"),
        QStringLiteral("Please send the quarterly report to the finance team before Friday."),
        QStringLiteral("帕里诺的语音输入在嘈杂的咖啡馆里也能识别得很准确，连 Kubernetes 这样的专业术语都没有出错。"),
    };
    QList<TranscriptionRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool failed = i % 7 == 3;
        const QString text = failed ? QStringLiteral("网络连接失败，请重试") : phrases.at(i % phrases.size())
                                                                            + QStringLiteral(" #%1").arg(i);
        // Minutes ago, growing with i so that the newest comes first: of 100 records, number 50 is
        // 50 * 8640 / 100 = 4320 minutes, or three days, old.
        records.append(record(text, int(qint64(i) * 6 * 24 * 60 / std::max(count, 1)), failed));
    }
    return records;
}
