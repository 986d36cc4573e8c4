/*
 * Plays the speech service for tests: prepare(), sendContext() and finish() each record their
 * call, then suspend on a waiter of their own. The test ends those waits with acknowledge() and
 * answer(), while cancel() ends them with an error. Audio collects in one buffer under a mutex;
 * the other records have no lock.
 */
#pragma once

#include "shared/Waiter.h"
#include "speech/RecognitionSession.h"

#include <QByteArray>

#include <memory>
#include <mutex>

// A recognition session whose service the test plays: each wait ends when
// the test resolves or rejects it. Records what the controller sent.
class FakeRecognitionSession : public RecognitionSession
{
public:
    using Step = Waiter<Expected<void, PipelineError>>;
    using Outcome = Waiter<Expected<PipelineResult, PipelineError>>;

    QCoro::Task<Expected<void, PipelineError>> prepare(QString, QString token, SessionVocabulary vocabulary,
                                                       std::optional<QString> activeAppBundle) override
    {
        ++prepares;
        usedToken = token;
        usedVocabulary = vocabulary;
        bundle = activeAppBundle;
        // The local copy keeps this waiter alive while the coroutine is suspended, even if the
        // test puts a new one into prepared meanwhile.
        const std::shared_ptr<Step> wait = prepared;
        co_return co_await wait->wait();
    }

    QCoro::Task<Expected<void, PipelineError>> sendContext(std::optional<QString> screenshotBase64,
                                                           std::optional<QString> screenOCRText) override
    {
        ++contexts;
        screenshot = screenshotBase64;
        screenText = screenOCRText;
        const std::shared_ptr<Step> wait = ready;
        co_return co_await wait->wait();
    }

    void sendAudio(const QByteArray &chunk) override
    {
        // Chunks are joined in order of arrival and their boundaries are lost: "ab" then "cd"
        // reads back as "abcd".
        std::lock_guard lock(m_audioLock);
        m_audio += chunk;
    }

    QCoro::Task<Expected<PipelineResult, PipelineError>> finish(double duration) override
    {
        ++finishes;
        finishDuration = duration;
        const std::shared_ptr<Outcome> wait = result;
        co_return co_await wait->wait();
    }

    void cancel() override
    {
        ++cancels;
        const PipelineError error = PipelineError::connectionFailed(QStringLiteral("Cancelled"));
        // Which step is being awaited is not tracked, so all three waiters get the same error.
        prepared->reject(error);
        ready->reject(error);
        result->reject(error);
    }

    void signalConnectionFailed(const PipelineError &error) override { connectionFailure = error; }

    // The service answers.
    void acknowledge()
    {
        // Covers both opening steps at once; result is left alone, so finish() still waits for
        // answer().
        prepared->resolve({});
        ready->resolve({});
    }
    void answer(const QString &text)
    {
        PipelineResult r;
        r.text = text;
        result->resolve(r);
    }
    void asrDone()
    {
        if (onAsrDone)
            onAsrDone();
    }

    QByteArray audio() const
    {
        // The returned copy is a snapshot: a later append detaches from it.
        std::lock_guard lock(m_audioLock);
        return m_audio;
    }

    std::shared_ptr<Step> prepared = std::make_shared<Step>();
    std::shared_ptr<Step> ready = std::make_shared<Step>();
    std::shared_ptr<Outcome> result = std::make_shared<Outcome>();

    int prepares = 0;
    int contexts = 0;
    int finishes = 0;
    int cancels = 0;
    QString usedToken;
    SessionVocabulary usedVocabulary;
    std::optional<QString> bundle;
    std::optional<QString> screenshot;
    std::optional<QString> screenText;
    // Negative until finish() is called, so a reported duration of 0 can be told apart.
    double finishDuration = -1;
    std::optional<PipelineError> connectionFailure;

private:
    // Mutable so that the const audio() can lock it.
    mutable std::mutex m_audioLock;
    QByteArray m_audio;
};
