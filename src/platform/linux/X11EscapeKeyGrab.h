#pragma once

#include "platform/EscapeKeyGrab.h"

#include <QSocketNotifier>

#include <memory>
#include <vector>

typedef struct _XDisplay Display;

// A passive grab of Escape on the root window, on an X connection of its
// own: plain Escape and Escape with Caps Lock, Num Lock or both on, since a
// grab matches the modifier state exactly.
//
// While armed, the server turns an Escape press into a short keyboard grab
// of this connection: the focused window sees neither the press nor its
// release, and the events come here, where they are read and dropped at once
// (this connection is not Qt's, so none of them reaches a Qt window).
//
// The key event source still sees a grabbed Escape: XInput 2.1 raw events go
// to every client that selected them on the root window, grab or no grab,
// and each press is reported exactly once, armed or released (checked under
// Xvfb by tst_escapekeygrab_desktop).
//
// arm() grabs the four variants or none: when the server refuses one
// (BadAccess, another client holds it), the ones already taken are given
// back and arm() is false. Outside an X11 session (Wayland, offscreen) arm()
// is false as well.
class X11EscapeKeyGrab : public EscapeKeyGrab
{
public:
    X11EscapeKeyGrab();
    ~X11EscapeKeyGrab() override;

    bool arm() override;
    void release() override;
    bool isArmed() const override { return m_armed; }

private:
    bool connectToServer();
    void ungrabAll();
    void drainEvents();

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<unsigned char> m_keycodes; // the X keycodes of Escape
    std::vector<unsigned short> m_modifierSets;
    bool m_armed = false;
};
