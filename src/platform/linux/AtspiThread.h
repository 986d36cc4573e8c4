#pragma once

#include "shared/Waiter.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

typedef struct _AtspiAccessible AtspiAccessible;

// The one thread that makes every libatspi call: the library is one per
// process and not thread-safe, and its calls block for up to seconds when an
// application is slow. The thread's event loop also delivers the bus's
// events, so their callbacks run there as well.
class AtspiThread
{
public:
    // The process's thread, started with the library set up on first use and
    // ended when its last user lets it go. Two threads would hand the bus's
    // connection from one event loop to the other while the first still
    // dispatches on it.
    static std::shared_ptr<AtspiThread> shared(std::chrono::milliseconds callTimeout);

    AtspiThread();
    ~AtspiThread();

    AtspiThread(const AtspiThread &) = delete;
    AtspiThread &operator=(const AtspiThread &) = delete;

    // Runs job on the thread; none when it has not finished within timeout
    // (once started it still runs to its end, and its value is dropped; one
    // still queued then never runs, so that calls nobody waits for do not
    // hold up the ones after them).
    template<typename T>
    QCoro::Task<std::optional<T>> call(std::function<T()> job, std::chrono::milliseconds timeout);

    // On the thread, before calls to accessible: moves its application's
    // own connection to this thread's event loop. libatspi attaches the
    // direct connection it opens to each application to the process's
    // default GLib context, which the main thread's event loop polls too; a
    // reply read there first never reaches the call waiting for it here,
    // which then runs into its time limit while the application is idle.
    // Nothing to do once moved, or while the application has no connection
    // of its own.
    static void ownConnectionOf(AtspiAccessible *accessible);

    // Queues job on the thread without waiting for it.
    void post(std::function<void()> job);
    // Runs job on the thread and blocks until it has run: for setting up and
    // tearing down only.
    void runAndWait(std::function<void()> job);

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread
};

template<typename T>
QCoro::Task<std::optional<T>> AtspiThread::call(std::function<T()> job, std::chrono::milliseconds timeout)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    post([promise, abandoned, job = std::move(job)] {
        if (!*abandoned)
            promise->addResult(job());
        promise->finish();
    });
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await nextSignal(&watcher, &QFutureWatcher<T>::finished, timeout);
    if (!future.isFinished() || future.resultCount() == 0) {
        *abandoned = true;
        co_return std::nullopt;
    }
    co_return future.result();
}
