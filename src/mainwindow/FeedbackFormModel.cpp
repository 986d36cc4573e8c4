/*
 * Runs the feedback form as a small state machine. submitFeedback() enters uploading and starts a
 * coroutine that waits for the uploader, then moves to success or error; a timer takes a success
 * back to idle. Each move goes through setState(), so status and error text change together under
 * one signal.
 */
#include "mainwindow/FeedbackFormModel.h"

#include "account/FeedbackUploader.h"
#include "shared/Detach.h"
#include "shared/MainThread.h"

#include <QPointer>
#include <QTimer>

FeedbackFormModel::FeedbackFormModel(FeedbackUploader &uploader, std::chrono::milliseconds successHold,
                                     QObject *parent)
    : QObject(parent), m_uploader(uploader), m_successHold(successHold)
{
}

void FeedbackFormModel::setNote(const QString &note)
{
    MainThread::expect(LogTags::feedback, "FeedbackFormModel::setNote");
    if (note == m_note)
        return;
    m_note = note;
    emit noteChanged();
}

void FeedbackFormModel::setIncludeRecording(bool include)
{
    MainThread::expect(LogTags::feedback, "FeedbackFormModel::setIncludeRecording");
    if (include == m_includeRecording)
        return;
    m_includeRecording = include;
    emit includeRecordingChanged();
}

QString FeedbackFormModel::status() const
{
    switch (m_state) {
    case State::uploading: return QStringLiteral("uploading");
    case State::success: return QStringLiteral("success");
    case State::error: return QStringLiteral("error");
    case State::idle: break;
    }
    return QStringLiteral("idle");
}

void FeedbackFormModel::submitFeedback()
{
    MainThread::expect(LogTags::feedback, "FeedbackFormModel::submitFeedback");
    if (m_state == State::uploading)
        return;
    // Set before the coroutine starts, so a second press finds the upload running and is turned
    // away.
    setState(State::uploading);
    detach(upload(m_includeRecording, m_note));
}

// The parameters are values, so what is sent stays as it was at the press even if the form is
// edited during the wait.
QCoro::Task<> FeedbackFormModel::upload(bool includeRecording, QString note)
{
    QPointer<FeedbackFormModel> self(this);
    const std::optional<FeedbackError> error = co_await m_uploader.submit(includeRecording, std::move(note));
    // The form may be destroyed during the wait; no member may be touched before this check.
    if (!self)
        co_return;
    if (error) {
        setState(State::error, error->localizedDescription);
        co_return;
    }
    setState(State::success);
    setNote(QString());
    // Each success schedules its own reset, which looks only at the case:
    // a later success may so end early.
    QTimer::singleShot(m_successHold, this, [this] {
        if (m_state == State::success)
            setState(State::idle);
    });
}

// The message defaults to empty, so leaving the error state also clears its text.
void FeedbackFormModel::setState(State state, const QString &errorMessage)
{
    m_state = state;
    m_errorMessage = errorMessage;
    emit stateChanged();
}
