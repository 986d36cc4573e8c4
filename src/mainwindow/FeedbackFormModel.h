#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class FeedbackUploader;

// The feedback form of the settings page: a note, whether the latest
// recording goes along, and the upload's progress and outcome. A success
// clears the note and is shown for a while; an error stays until the next
// send. Nothing of it is kept when the page goes. Main thread only.
class FeedbackFormModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings view model makes it")
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(bool includeRecording READ includeRecording WRITE setIncludeRecording NOTIFY includeRecordingChanged)
    // "idle", "uploading", "success" or "error", for the view.
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    enum class State { idle, uploading, success, error };
    Q_ENUM(State)

    static constexpr std::chrono::milliseconds defaultSuccessHold {5000};

    explicit FeedbackFormModel(FeedbackUploader &uploader, std::chrono::milliseconds successHold = defaultSuccessHold,
                               QObject *parent = nullptr);

    QString note() const { return m_note; }
    void setNote(const QString &note);
    bool includeRecording() const { return m_includeRecording; }
    void setIncludeRecording(bool include);
    State state() const { return m_state; }
    QString status() const;
    QString errorMessage() const { return m_errorMessage; }

    // Sends the note as typed (an empty one too); does nothing while an upload runs.
    Q_INVOKABLE void submitFeedback();

signals:
    void noteChanged();
    void includeRecordingChanged();
    void stateChanged();

private:
    QCoro::Task<> upload(bool includeRecording, QString note);
    void setState(State state, const QString &errorMessage = {});

    FeedbackUploader &m_uploader;
    QString m_note;
    bool m_includeRecording = true;
    State m_state = State::idle;
    QString m_errorMessage;
    std::chrono::milliseconds m_successHold;
};
