/*
 * Recognises a stored recording again and writes the text back to its history record. retry()
 * makes the checks that need no waiting and starts run(), which waits for recognize() and reports
 * its outcome through end(). The text that recognize() returns is the error, empty on success. The
 * coroutines may outlive this object, so they check a QPointer before they touch members after a
 * wait.
 */
#include "mainwindow/HistoryRetry.h"

#include "account/AuthManager.h"
#include "mainwindow/StoredRecording.h"
#include "shared/APIProxy.h"
#include "shared/DebugLog.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"
#include "speech/HistoryStore.h"
#include "speech/PipelineSession.h"
#include "speech/SessionVocabulary.h"

#include <QFileInfo>
#include <QPointer>

#include <QCoroFuture>


namespace {

constexpr qsizetype chunkBytes = 32000; // one second of audio

// The text shown for a failed re-recognition; the session closes its socket when it goes.
QString retryFailureText(const PipelineError &error)
{
    debugWarning(LogTags::history, QStringLiteral("re-recognition failed: %1").arg(error.detail()));
    return error.localizedDescription();
}

} // namespace

HistoryRetry::HistoryRetry(LibraryServices library, AuthManager &auth, const APIProxy &proxy, HistoryRetryOptions options,
                           QObject *parent)
    : QObject(parent), m_library(library), m_auth(auth), m_proxy(proxy), m_options(std::move(options))
{
}

void HistoryRetry::retry(const TranscriptionRecord &record)
{
    MainThread::expect(LogTags::history, "HistoryRetry::retry");
    if (m_running.contains(record.id))
        return;
    if (!record.audioFilePath || !QFileInfo(*record.audioFilePath).isFile()) {
        emit finished(record.id, QStringLiteral("录音文件不存在"));
        return;
    }
    const std::optional<QString> token = m_auth.cachedToken();
    if (!m_auth.isLoggedIn() || !token) {
        emit finished(record.id, QStringLiteral("请先登录"));
        return;
    }
    // Entered before the signal, so a handler that asks isRunning() gets true, and a second
    // retry() for the record returns at once.
    m_running.insert(record.id);
    emit runningChanged(record.id);
    detach(run(record.id, *record.audioFilePath, *token));
}

// The parameters are values because the coroutine goes on after retry() has returned, when the
// caller's record may be gone.
QCoro::Task<> HistoryRetry::run(QUuid id, QString path, QString token)
{
    QPointer<HistoryRetry> self(this);
    const QString error = co_await recognize(id, path, token);
    // When the object is gone, the empty text from recognize() means abandoned, not success, and
    // nothing is reported.
    if (self)
        end(id, error);
}

void HistoryRetry::end(const QUuid &id, const QString &error)
{
    // Removed before the signals, so their handlers see the record as no longer running and may
    // start it again.
    m_running.remove(id);
    emit runningChanged(id);
    emit finished(id, error);
}

// Only the record's id is kept across the waits: the history may change the
// record meanwhile (move its recording into the recordings), and the outcome
// changes only the fields it brings.
QCoro::Task<QString> HistoryRetry::recognize(QUuid id, QString path, QString token)
{
    QPointer<HistoryRetry> self(this);
    const std::optional<Expected<QByteArray, QString>> read = co_await StoredRecording::readInBackground(path);
    if (!self)
        co_return QString();
    if (!read->hasValue())
        co_return read->error();
    const QByteArray &file = read->value();
    // A file no longer than its header holds no audio; past this check there is at least one byte
    // to send.
    if (file.size() <= StoredRecording::headerSize)
        co_return QStringLiteral("录音文件太小");
    if (!StoredRecording::hasRecorderHeader(file))
        co_return QStringLiteral("录音文件格式不对");
    const QByteArray pcm = file.mid(StoredRecording::headerSize);
    // The length follows from the byte count: 80000 bytes give 2.5 seconds.
    const double duration = double(pcm.size()) / double(chunkBytes);

    const std::shared_ptr<PipelineSession> session = PipelineSession::create(m_options.timeouts);
    const SessionVocabulary vocabulary = SessionVocabulary::gather(m_library.prompts, m_library.hotWords);
    // The address and the token are read before this wait starts. From here to the next check of
    // self only locals are used, so the exchange can go on without this object.
    Expected<void, PipelineError> connected =
        co_await session->start(m_proxy.wsBase(), token + m_options.extraQuery, vocabulary);
    if (connected)
        connected = co_await session->awaitReady();
    if (!connected)
        co_return retryFailureText(connected.error());
    // mid() stops at the end of the data, so the last piece may be shorter: 80000 bytes go out as
    // 32000, 32000 and 16000.
    for (qsizetype at = 0; at < pcm.size(); at += chunkBytes)
        session->sendAudio(pcm.mid(at, chunkBytes));
    const Expected<PipelineResult, PipelineError> result = co_await session->finish(duration);
    if (!result)
        co_return retryFailureText(result.error());
    // The history is reached through a member, so the result is dropped when the object went
    // during the wait.
    if (!self)
        co_return QString();
    const QString &text = result.value().text;
    debugLog(LogTags::history, QStringLiteral("re-recognised a recording, %1 characters").arg(text.size()));
    // A failure is stored without a length; the recording gives it.
    m_library.history.complete(id, text, duration);
    co_return QString();
}
