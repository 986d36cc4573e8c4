/*
 * Implements the overlay's timers with QTimer. system() hands out one shared clock, whose
 * schedule() returns an already running timer that the caller must keep, since destroying it stops
 * the action.
 */
#include "app/overlay/OverlayClock.h"

#include <QTimer>

namespace {

class EventLoopTimer : public OverlayTimer
{
public:
    EventLoopTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> action)
        : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        m_timer->setInterval(interval);
        // The QTimer is also the context object, so the connection and the stored action go when
        // it is deleted.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(action));
        m_timer->start();
    }
    ~EventLoopTimer() override
    {
        // The action may be what destroys this timer: delete the QTimer once
        // its signal has returned.
        m_timer->stop();
        // Until the event loop deletes it, the stopped timer fires no more.
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

class EventLoopClock : public OverlayClock
{
public:
    std::unique_ptr<OverlayTimer> schedule(std::chrono::milliseconds interval, bool repeating,
                                           std::function<void()> action) override
    {
        return std::make_unique<EventLoopTimer>(interval, repeating, std::move(action));
    }
};

} // namespace

OverlayClock &OverlayClock::system()
{
    static EventLoopClock clock;
    return clock;
}
