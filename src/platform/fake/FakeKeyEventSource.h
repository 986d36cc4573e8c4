/*
 * Turns plain arguments into key events for whoever listens to keyEvent, and keeps a running flag
 * that start() sets from available.
 */
#pragma once

#include "platform/KeyEventSource.h"

// Key events the test hands in; start() succeeds unless told otherwise.
class FakeKeyEventSource : public KeyEventSource
{
public:
    bool start() override
    {
        ++starts;
        m_running = available;
        return available;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    // Does not look at m_running, so events go out before start() and after stop() too.
    void send(KeyEvent::Kind kind, quint16 code, quint64 flags, qint64 time = 0)
    {
        KeyEvent event;
        event.kind = kind;
        event.keyCode = code;
        event.modifierFlags = flags;
        event.time = time;
        emit keyEvent(event);
    }

    bool available = true;
    int starts = 0;

private:
    bool m_running = false;
};
