#pragma once

#include "platform/KeyGrab.h"

#include <QSocketNotifier>

#include <memory>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;

// A passive grab of one key on the root window, on an X connection of its
// own: the key with its modifiers and with every combination of the lock
// modifiers (Caps Lock, Num Lock, Scroll Lock where the keyboard map has
// them), since a grab matches the modifier state exactly.
//
// While held, the server turns a press of the key into a short keyboard grab
// of this connection: the focused window sees neither the press nor its
// release, and the events come here, where they are read and dropped at once
// (this connection is not Qt's, so none of them reaches a Qt window either).
//
// The key event source still sees a grabbed key: XInput 2.1 raw events go
// to every client that selected them on the root window, grab or no grab,
// and each press is reported exactly once (checked under Xvfb by
// tst_escapekeygrab_desktop and tst_hotkeydesktop).
//
// grab() takes every variant or none: when the server refuses one
// (BadAccess, another client holds it), the ones already taken are given
// back and grab() is false. Outside an X11 session (Wayland, offscreen)
// grab() is false as well.
class X11KeyGrab : public KeyGrab
{
public:
    X11KeyGrab();
    ~X11KeyGrab() override;

    bool grab(quint16 code, quint64 modifierFlags) override;
    void release() override;
    bool isGrabbed() const override { return !m_grabs.empty(); }

private:
    struct Variant {
        unsigned char keycode;
        unsigned short modifiers;
    };

    bool connectToServer();
    // The X modifier mask of the flags; none when a flag has no modifier in
    // this keyboard map (Fn).
    std::optional<unsigned short> modifierMask(quint64 modifierFlags) const;
    void drainEvents();

    Display *m_display = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Variant> m_grabs;
};
