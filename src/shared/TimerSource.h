#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A timer armed by a TimerSource; destroying it cancels it.
class Timer
{
public:
    virtual ~Timer() = default;
};

// Where a service's timers come from, so that tests can drive time.
class TimerSource
{
public:
    virtual ~TimerSource() = default;

    // Calls action after interval on the thread that owns the event loop the
    // source serves (the main thread), once or every interval. Arm timers on
    // that thread; the action may destroy the returned timer.
    virtual std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeating,
                                            std::function<void()> action) = 0;

    // Real time, on the Qt event loop.
    static TimerSource &system();
};
