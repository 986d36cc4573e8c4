// Keys pressed on the X server's own keyboard through XTest, as the user
// presses them: they reach whichever window has the input focus.
#pragma once

#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros that clash with Qt's names.
#undef KeyPress
#undef KeyRelease
#undef None
#undef Status
#undef Bool
#undef Unsorted

namespace XTestKeyboard {

inline void press(Display *display, KeySym sym, bool down)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
    XFlush(display);
}

inline void tap(Display *display, KeySym sym)
{
    press(display, sym, true);
    QTest::qWait(30);
    press(display, sym, false);
}

} // namespace XTestKeyboard
