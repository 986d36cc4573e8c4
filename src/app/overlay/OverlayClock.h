#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A timer armed by an OverlayClock; destroying it cancels it.
class OverlayTimer
{
public:
    virtual ~OverlayTimer() = default;
};

// Where the overlay's timers come from, so that tests can drive time.
class OverlayClock
{
public:
    virtual ~OverlayClock() = default;

    // Calls action after interval on the main thread, once or every interval.
    // The action may destroy the returned timer.
    virtual std::unique_ptr<OverlayTimer> schedule(std::chrono::milliseconds interval, bool repeating,
                                                   std::function<void()> action) = 0;

    // Real time, on the Qt event loop.
    static OverlayClock &system();
};
