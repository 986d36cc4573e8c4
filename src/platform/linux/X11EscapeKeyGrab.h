#pragma once

#include "platform/EscapeKeyGrab.h"
#include "platform/linux/X11KeyGrab.h"

// Escape taken with a passive grab of the root window (X11KeyGrab): plain
// Escape and Escape with any lock key on.
class X11EscapeKeyGrab : public EscapeKeyGrab
{
public:
    bool arm() override;
    void release() override { m_grab.release(); }
    bool isArmed() const override { return m_grab.isGrabbed(); }

private:
    X11KeyGrab m_grab;
};
