#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

// A one-shot value that a coroutine can co_await and that its owner completes
// once (with an Expected when the wait can fail). The waiting coroutine is
// resumed from the main thread's event loop, never from inside the call that
// completes it, so completing a waiter cannot re-enter its owner.
//
//   auto waiter = std::make_shared<Waiter<int>>();
//   int v = co_await waiter->wait();   // elsewhere: waiter->resolve(42);
template<typename T>
class Waiter : public std::enable_shared_from_this<Waiter<T>>
{
public:
    Waiter() = default;
    Waiter(const Waiter &) = delete;
    Waiter &operator=(const Waiter &) = delete;

    // The awaitable; copies of it all refer to this waiter.
    struct Awaiter {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->m_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->m_handle = handle; }
        T await_resume() { return waiter->take(); }
    };
    Awaiter wait() { return Awaiter {this->shared_from_this()}; }

    void resolve(T value)
    {
        if (m_done)
            return;
        m_value = std::move(value);
        finish();
    }

    // Completes a waiter whose value is an Expected with its error.
    template<typename E>
    void reject(const E &error) { resolve(T(error)); }

private:
    T take() { return std::move(*m_value); }

    void finish()
    {
        m_done = true;
        if (const std::coroutine_handle<> handle = std::exchange(m_handle, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
    }

    bool m_done = false;
    std::optional<T> m_value;
    std::coroutine_handle<> m_handle;
};

// Waits for sender's signal, at most limit: true when it came in time, false
// when the time ran out or the sender went. Once the wait is over the signal
// reaches nothing: unlike qCoro(sender, signal, limit), whose queued delivery
// of a second emission lands in the ended wait.
template<typename Sender, typename Signal>
QCoro::Task<bool> nextSignal(const Sender *sender, Signal signal, std::chrono::milliseconds limit)
{
    auto came = std::make_shared<Waiter<bool>>();
    const QObject context; // the wait's connections and timer end with it
    QObject::connect(sender, signal, &context, [came] { came->resolve(true); });
    QObject::connect(sender, &QObject::destroyed, &context, [came] { came->resolve(false); });
    QTimer::singleShot(limit, &context, [came] { came->resolve(false); });
    co_return co_await came->wait();
}
