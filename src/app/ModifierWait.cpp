/*
 * Polls the modifier keys in a coroutine, so the event loop keeps running between two looks.
 */
#include "app/ModifierWait.h"

#include "platform/KeySynthesizer.h"
#include "shared/MainThread.h"

#include <QCoroTimer>

QCoro::Task<bool> waitForModifiersUp(std::shared_ptr<KeySynthesizer> keys, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds poll)
{
    MainThread::expect(LogTags::app, "waitForModifiersUp");
    for (auto waited = std::chrono::milliseconds(0); keys->modifiersHeld(); waited += poll) {
        // Counts sleeps, not real time: limit 100 and poll 30 give up after four sleeps, at 120.
        if (waited >= limit)
            co_return false;
        co_await QCoro::sleepFor(poll);
    }
    co_return true;
}
