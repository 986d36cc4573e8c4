#pragma once

#include "shared/TimerSource.h"

#include <QList>

#include <algorithm>
#include <memory>

// A TimerSource whose time moves only when a test calls advance(), firing
// every timer that falls due, in order.
class ManualTimerSource : public TimerSource
{
public:
    std::unique_ptr<Timer> schedule(std::chrono::milliseconds interval, bool repeating,
                                    std::function<void()> action) override
    {
        auto entry = std::make_shared<Entry>(Entry{m_now + interval, interval, repeating, std::move(action), true});
        m_entries.append(entry);
        return std::make_unique<Handle>(entry);
    }

    void advance(std::chrono::milliseconds by)
    {
        const auto end = m_now + by;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto &entry : std::as_const(m_entries)) {
                if (entry->armed && entry->due <= end && (!next || entry->due < next->due))
                    next = entry;
            }
            if (!next)
                break;
            m_now = next->due;
            if (next->repeating)
                next->due += next->interval;
            else
                next->armed = false;
            const auto action = next->action; // the action may cancel its own timer
            action();
        }
        m_now = end;
        m_entries.removeIf([](const auto &entry) { return !entry->armed; });
    }

    // How far time has moved since the source was made.
    std::chrono::milliseconds now() const { return m_now; }

    // Timers armed and not yet fired or cancelled.
    int armedCount() const
    {
        return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const auto &entry) { return entry->armed; }));
    }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> action;
        bool armed;
    };
    struct Handle : Timer {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->armed = false; }
        std::shared_ptr<Entry> entry;
    };

    std::chrono::milliseconds m_now{0};
    QList<std::shared_ptr<Entry>> m_entries;
};
