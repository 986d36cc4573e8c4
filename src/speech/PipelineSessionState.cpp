/*
 * Holds a session's progress and lets coroutines wait for its milestones. The on... methods record
 * what happened and settle the waiters parked in three lists; the await... methods answer at once
 * from recorded state, or park a waiter and start a deadline. State is changed before waiters are
 * settled, so a resumed coroutine reads the new value. No lock guards any of this, so calls have
 * to stay on one thread.
 */
#include "speech/PipelineSessionState.h"

#include <QTimer>

PipelineSessionState::PipelineSessionState(PipelineTimeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_timeouts(timeouts)
{
}

void PipelineSessionState::setOnReadyTransition(std::function<void(bool)> callback)
{
    m_onReadyTransition = std::move(callback);
}

template<typename W, typename E>
void PipelineSessionState::rejectAll(std::list<std::shared_ptr<W>> &waiters, const E &error)
{
    // The list is emptied before the first rejection, so a wait added meanwhile goes into the
    // fresh list and cannot disturb this loop.
    for (const auto &waiter : std::exchange(waiters, {}))
        waiter->reject(error);
}

void PipelineSessionState::postReadyTransition(bool ready)
{
    // m_onReadyTransition is read on delivery, so a callback installed after the change but before
    // the event loop runs is still called.
    QMetaObject::invokeMethod(this, [this, ready] {
        if (m_onReadyTransition)
            m_onReadyTransition(ready);
    }, Qt::QueuedConnection);
}

void PipelineSessionState::onPrepareAck()
{
    m_didReceivePrepareAck = true;
    for (const auto &waiter : std::exchange(m_earlyProbeWaiters, {}))
        waiter->resolve(EarlyProbe::passed);
}

void PipelineSessionState::onReady()
{
    // A repeated "ready", or one that comes after a failure, changes nothing and posts nothing.
    if (m_connectionState != ConnectionState::waiting)
        return;
    m_connectionState = ConnectionState::ready;
    postReadyTransition(true);
    for (const auto &waiter : std::exchange(m_earlyProbeWaiters, {}))
        waiter->resolve(EarlyProbe::passed);
    for (const auto &waiter : std::exchange(m_readyWaiters, {}))
        waiter->resolve({});
}

void PipelineSessionState::fail(const PipelineError &error)
{
    // A later failure posts false again but leaves the first error in place: after a ready
    // timeout, a lost socket still reports the timeout.
    if (!m_terminalError)
        m_terminalError = error;
    m_connectionState = ConnectionState::failed;
    postReadyTransition(false);
}

void PipelineSessionState::onError(const PipelineError &error)
{
    fail(error);
    rejectAll(m_earlyProbeWaiters, *m_terminalError);
    rejectAll(m_readyWaiters, *m_terminalError);
    rejectAll(m_resultWaiters, *m_terminalError);
}

void PipelineSessionState::signalConnectionFailed(const PipelineError &error)
{
    if (m_connectionState == ConnectionState::failed)
        return;
    onError(error);
}

void PipelineSessionState::onResult(const PipelineResult &result)
{
    // There is one slot: a second result that comes before any wait replaces the first.
    if (m_resultWaiters.empty()) {
        m_bufferedResult = result;
        return;
    }
    for (const auto &waiter : std::exchange(m_resultWaiters, {}))
        waiter->resolve(result);
}

QCoro::Task<Expected<PipelineSessionState::EarlyProbe, PipelineError>>
PipelineSessionState::awaitEarlyProbe(std::chrono::milliseconds timeout)
{
    if (m_terminalError)
        co_return *m_terminalError;
    if (m_didReceivePrepareAck || m_connectionState == ConnectionState::ready)
        co_return EarlyProbe::passed;
    auto waiter = std::make_shared<ProbeWaiter>();
    m_earlyProbeWaiters.push_back(waiter);
    QTimer::singleShot(timeout, this, [this, waiter] { fireEarlyProbeTimeoutIfStillPending(waiter); });
    co_return co_await waiter->wait();
}

void PipelineSessionState::fireEarlyProbeTimeoutIfStillPending(const std::shared_ptr<ProbeWaiter> &waiter)
{
    // erase returns 1 while the waiter is still parked and 0 once it has been settled, so a late
    // timer does nothing.
    if (std::erase(m_earlyProbeWaiters, waiter))
        waiter->resolve(EarlyProbe::timedOut);
}

QCoro::Task<Expected<void, PipelineError>> PipelineSessionState::awaitReady()
{
    if (m_connectionState == ConnectionState::ready)
        co_return {};
    if (m_connectionState == ConnectionState::failed)
        co_return *m_terminalError;
    auto waiter = std::make_shared<ReadyWaiter>();
    m_readyWaiters.push_back(waiter);
    QTimer::singleShot(m_timeouts.ready, this, &PipelineSessionState::fireReadyTimeoutIfStillPending);
    co_return co_await waiter->wait();
}

void PipelineSessionState::fireReadyTimeoutIfStillPending()
{
    // Every ready wait ends with the outcome of the first one's deadline.
    if (m_readyWaiters.empty())
        return;
    // Marks the whole session failed, so later awaitReady() calls end with this error and a late
    // "ready" is ignored. With waits begun at 0 s and 4 s and the default 10 s, both end at 10 s.
    fail(PipelineError::connectionFailed(QStringLiteral("等待连接超时")));
    rejectAll(m_readyWaiters, *m_terminalError);
}

QCoro::Task<Expected<PipelineResult, PipelineError>> PipelineSessionState::awaitResult(std::chrono::milliseconds timeout)
{
    // A result that arrived before a failure is still delivered.
    if (m_bufferedResult)
        co_return *std::exchange(m_bufferedResult, std::nullopt);
    if (m_terminalError)
        co_return *m_terminalError;
    auto waiter = std::make_shared<ResultWaiter>();
    m_resultWaiters.push_back(waiter);
    QTimer::singleShot(timeout, this, [this, waiter] { fireResultTimeoutIfStillPending(waiter); });
    co_return co_await waiter->wait();
}

void PipelineSessionState::fireResultTimeoutIfStillPending(const std::shared_ptr<ResultWaiter> &waiter)
{
    // The session is not marked failed: only this wait ends.
    if (std::erase(m_resultWaiters, waiter))
        waiter->reject(PipelineError::timeout());
}
