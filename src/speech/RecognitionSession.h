#pragma once

#include "speech/PipelineError.h"
#include "speech/PipelineResult.h"
#include "speech/SessionVocabulary.h"
#include "shared/Expected.h"

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

// What a live dictation asks of its recognition session: connect and
// announce, send the screen context, stream audio, finish or cancel. The
// dictation controller drives one per dictation through this, so that its
// tests can stand in for the service.
class RecognitionSession
{
public:
    virtual ~RecognitionSession() = default;

    // Runs on the main thread when the service reports "asr_done".
    std::function<void()> onAsrDone;

    // Each step ends with the session's error when it fails.
    virtual QCoro::Task<Expected<void, PipelineError>> prepare(QString wsBase, QString token,
                                                               SessionVocabulary vocabulary,
                                                               std::optional<QString> activeAppBundle) = 0;
    virtual QCoro::Task<Expected<void, PipelineError>> sendContext(std::optional<QString> screenshotBase64,
                                                                   std::optional<QString> screenOCRText) = 0;
    // Any thread.
    virtual void sendAudio(const QByteArray &chunk) = 0;
    virtual QCoro::Task<Expected<PipelineResult, PipelineError>> finish(double duration) = 0;
    // Fails the waits and closes the socket; any thread.
    virtual void cancel() = 0;
    // Any thread.
    virtual void signalConnectionFailed(const PipelineError &error) = 0;
};
