#pragma once

#include <QObject>

#include <memory>

// Takes one key of the application's vocabulary (Key), pressed with exactly
// the given modifier flags, away from the other applications of the desktop
// while it is held: their windows see neither its press nor its release,
// whatever lock keys (Caps Lock, Num Lock, Scroll Lock) are on. Observing the
// key is the key event source's job; this only decides who else gets it.
// Main thread only.
class KeyGrab : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Grabs the key, giving back the one held before; false when the desktop
    // refused (another program holds it, the keyboard map has no such key or
    // modifier, or the session has no global grabs), in which case nothing is
    // held and the key keeps reaching the front application.
    virtual bool grab(quint16 code, quint64 modifierFlags) = 0;
    // Lets the key through again. Releasing a released grab changes nothing.
    virtual void release() = 0;
    virtual bool isGrabbed() const = 0;

    // The grab of this session (a passive key grab on the X11 root window).
    static std::unique_ptr<KeyGrab> create();
};
