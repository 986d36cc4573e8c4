#pragma once

#include <QObject>

#include <memory>

// Takes the Escape key away from the other applications of the desktop while
// it is armed: their windows do not see a grabbed Escape press. Observing
// Escape is the key event source's job; this only decides who else gets it.
// Main thread only.
class EscapeKeyGrab : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Grabs Escape; false when the desktop refused (another program holds
    // it, or the session has no global grabs), in which case Escape keeps
    // reaching the front application. Arming an armed grab changes nothing.
    virtual bool arm() = 0;
    // Lets Escape through again. Releasing a released grab changes nothing.
    virtual void release() = 0;
    virtual bool isArmed() const = 0;

    // The grab of this session (a passive key grab on the X11 root window).
    static std::unique_ptr<EscapeKeyGrab> create();
};
