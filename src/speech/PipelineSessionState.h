#pragma once

#include "speech/PipelineError.h"
#include "speech/PipelineResult.h"
#include "shared/Expected.h"
#include "shared/Waiter.h"

#include <QObject>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

// How long a session waits for each milestone. Tests shorten them.
struct PipelineTimeouts
{
    std::chrono::milliseconds earlyProbe {100};
    std::chrono::milliseconds ready {10000};
    std::chrono::milliseconds result {30000};
    std::chrono::milliseconds contextFailureGrace {50};
    std::chrono::milliseconds handshake {30000};
};

// What the service has said during one session, and the waits on it. Lives on
// the main thread; every change and every wait goes through it. The first
// error wins and fails every wait; "ready" counts once and only from waiting;
// a result that comes before anyone waits is kept.
class PipelineSessionState : public QObject
{
    Q_OBJECT
public:
    enum class ConnectionState { waiting, ready, failed };
    // How the early probe's window ended: "prepare_ack" or "ready" came, or
    // neither did, which is not a failure of the session.
    enum class EarlyProbe { passed, timedOut };

    explicit PipelineSessionState(PipelineTimeouts timeouts = {}, QObject *parent = nullptr);

    ConnectionState connectionState() const { return m_connectionState; }
    const std::optional<PipelineError> &terminalError() const { return m_terminalError; }
    bool didReceivePrepareAck() const { return m_didReceivePrepareAck; }
    bool hasBufferedResult() const { return m_bufferedResult.has_value(); }
    const PipelineTimeouts &timeouts() const { return m_timeouts; }

    // Called with true when the session becomes ready and with false whenever
    // it fails; always posted to the main thread, never run inside the change.
    void setOnReadyTransition(std::function<void(bool)> callback);

    void onPrepareAck();
    void onReady();
    void onError(const PipelineError &error);
    void onResult(const PipelineResult &result);
    void signalConnectionFailed(const PipelineError &error);

    // Each wait ends with the session's terminal error once there is one.
    QCoro::Task<Expected<EarlyProbe, PipelineError>> awaitEarlyProbe(std::chrono::milliseconds timeout);
    QCoro::Task<Expected<void, PipelineError>> awaitReady();
    QCoro::Task<Expected<PipelineResult, PipelineError>> awaitResult(std::chrono::milliseconds timeout);

private:
    using ProbeWaiter = Waiter<Expected<EarlyProbe, PipelineError>>;
    using ReadyWaiter = Waiter<Expected<void, PipelineError>>;
    using ResultWaiter = Waiter<Expected<PipelineResult, PipelineError>>;

    // Deadline bodies: each ends only the wait that started it, if it is still pending.
    void fireEarlyProbeTimeoutIfStillPending(const std::shared_ptr<ProbeWaiter> &waiter);
    void fireReadyTimeoutIfStillPending();
    void fireResultTimeoutIfStillPending(const std::shared_ptr<ResultWaiter> &waiter);

    void fail(const PipelineError &error);
    void postReadyTransition(bool ready);
    template<typename W, typename E>
    static void rejectAll(std::list<std::shared_ptr<W>> &waiters, const E &error);

    PipelineTimeouts m_timeouts;
    ConnectionState m_connectionState = ConnectionState::waiting;
    std::optional<PipelineError> m_terminalError;
    bool m_didReceivePrepareAck = false;
    std::list<std::shared_ptr<ProbeWaiter>> m_earlyProbeWaiters;
    std::list<std::shared_ptr<ReadyWaiter>> m_readyWaiters;
    std::list<std::shared_ptr<ResultWaiter>> m_resultWaiters;
    std::optional<PipelineResult> m_bufferedResult;
    std::function<void(bool)> m_onReadyTransition;
};
