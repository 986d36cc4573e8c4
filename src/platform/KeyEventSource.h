#pragma once

#include "platform/Key.h"

#include <QObject>

#include <memory>

// One key event of the whole desktop, in the application's key vocabulary
// (Key): the key's code and the modifier flags as they stand after the event.
struct KeyEvent {
    enum class Kind {
        keyDown,      // a key that is not a modifier went down (repeats included)
        flagsChanged, // a modifier key went down or up
    };
    Kind kind = Kind::keyDown;
    quint16 keyCode = 0;
    quint64 modifierFlags = 0;
    // When the key moved, in milliseconds of the source's own clock; 0 when
    // the source has none. A busy machine reads events late, but their times
    // still tell a tap from a hold. The X server's clock is 32 bits wide and
    // wraps every 49.7 days: compare times only by their difference modulo 2^32.
    qint64 time = 0;
};

// Every key event of the desktop session, whichever window has the focus
// (our own included, once). Keys that this process synthesises itself are
// left out. Main thread only.
class KeyEventSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts listening; false when the session offers no global key events
    // (not X11, or no XInput 2.1). May be called again later.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The source of this session (X11 XInput2 raw key events).
    static std::shared_ptr<KeyEventSource> create();

signals:
    void keyEvent(const KeyEvent &event);
};
