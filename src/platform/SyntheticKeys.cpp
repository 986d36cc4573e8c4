/*
 * Keeps one process-wide deadline on the steady clock, which marking moves later and the query
 * compares with now.
 */
#include "platform/SyntheticKeys.h"

#include <atomic>

namespace {

std::atomic<std::chrono::steady_clock::rep> sendingUntil {0};

} // namespace

void SyntheticKeys::markSending(std::chrono::milliseconds tail)
{
    const auto until = (std::chrono::steady_clock::now() + tail).time_since_epoch().count();
    auto current = sendingUntil.load();
    // A failed exchange reloads current, so a short tail never pulls back a later deadline set by
    // another thread.
    while (current < until && !sendingUntil.compare_exchange_weak(current, until)) {
    }
}

bool SyntheticKeys::recentlySent()
{
    return std::chrono::steady_clock::now().time_since_epoch().count() < sendingUntil.load();
}
