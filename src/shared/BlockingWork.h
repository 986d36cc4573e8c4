#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

// Decides a race between a job and its timer: the first to resolve the gate
// wins, every later attempt learns that it lost.
class TimeoutGate
{
public:
    bool resolve()
    {
        std::lock_guard guard(lock);
        if (resolved)
            return false;
        resolved = true;
        return true;
    }

private:
    std::mutex lock;
    bool resolved = false;
};

// Qt's thread pool and futures order what crosses them with Qt's own locks,
// which ThreadSanitizer does not see. In its builds these tell it: what one
// thread did before handOver(token) comes before what another does after
// takeOver(token). They do nothing in other builds.
#if defined(__SANITIZE_THREAD__) && __has_include(<sanitizer/tsan_interface.h>)
#include <sanitizer/tsan_interface.h>
inline void handOver(void *token) { __tsan_release(token); }
inline void takeOver(void *token) { __tsan_acquire(token); }
#else
inline void handOver(void *) {}
inline void takeOver(void *) {}
#endif

// The threads for work that blocks (file and image work, recognition, calls
// into other processes). Kept apart from QThreadPool::globalInstance(), so
// that blocking jobs never hold up the short tasks Qt itself runs there.
QThreadPool &blockingPool();

// Runs operation on a thread of pool and returns its value, or none when the
// time runs out first. The operation is told to stop through its stop token
// when it loses, and its late value is dropped; everything it shares with the
// caller is owned by the race, so the caller may be gone when it finishes.
// The value that wins goes to the caller alone: the race, which the timer
// keeps until the time is up, only signals that it is decided.
// Call from a thread with an event loop (the timer runs there).
template<typename T>
QCoro::Task<std::optional<T>> runWithTimeout(std::chrono::milliseconds limit,
                                             std::function<std::optional<T>(std::stop_token)> operation,
                                             QThreadPool &pool = blockingPool())
{
    struct Race
    {
        TimeoutGate gate;
        std::optional<T> value; // written once, by the winner, before decided finishes
        QPromise<void> decided;
        std::stop_source stop;

        void complete(std::optional<T> outcome)
        {
            if (!gate.resolve())
                return;
            value = std::move(outcome);
            handOver(this);
            decided.finish();
        }
    };
    struct Job : QRunnable
    {
        std::shared_ptr<Race> race;
        std::function<std::optional<T>(std::stop_token)> operation;

        void run() override
        {
            takeOver(this);
            race->complete(operation(race->stop.get_token()));
        }
    };
    auto race = std::make_shared<Race>();
    race->decided.start();
    QFuture<void> decided = race->decided.future();

    auto *job = new Job; // the pool deletes it once it has run
    job->race = race;
    job->operation = std::move(operation);
    handOver(job);
    pool.start(job);
    QTimer::singleShot(limit, [race] {
        race->stop.request_stop();
        race->complete(std::nullopt);
    });
    co_await decided;
    takeOver(race.get());
    co_return std::exchange(race->value, std::nullopt);
}
