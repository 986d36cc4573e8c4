/*
 * Runs timers on the Qt event loop: one shared source wraps each request in an object whose QTimer
 * starts at once and calls the action until that object is destroyed.
 */
#include "shared/TimerSource.h"

#include <QTimer>

namespace {

class EventLoopTimer : public Timer
{
public:
    EventLoopTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> action)
        : m_timer(new QTimer)
    {
        // The default coarse type may miss the interval by up to 5 percent.
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        m_timer->setInterval(interval);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(action));
        m_timer->start();
    }
    ~EventLoopTimer() override
    {
        // The action may be what destroys this timer: the QTimer goes once
        // its signal has returned.
        m_timer->stop();
        // Until the event loop deletes it, the stop() above keeps a repeating timer from firing
        // again.
        m_timer->deleteLater();
    }

private:
    // A raw pointer, since a unique_ptr would delete it at once.
    QTimer *m_timer;
};

class EventLoopTimerSource : public TimerSource
{
public:
    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeating,
                                    std::function<void()> action) override
    {
        return std::make_unique<EventLoopTimer>(interval, repeating, std::move(action));
    }
};

} // namespace

TimerSource &TimerSource::system()
{
    static EventLoopTimerSource source;
    return source;
}
