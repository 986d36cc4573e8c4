#pragma once

#include <QString>

#include <optional>

typedef struct _XDisplay Display;

// The window that receives the keyboard: the window manager's active window
// (_NET_ACTIVE_WINDOW), else the X input focus, taken up to its top level.
struct X11ActiveWindow
{
    unsigned long window = 0;
    qint64 pid = 0;        // _NET_WM_PID; 0 when the window does not say
    QString wmClass;       // class part of WM_CLASS
    QString wmInstance;    // instance part of WM_CLASS

    static std::optional<X11ActiveWindow> find(Display *display);
    // The same facts of a given client window; none when it has no WM_CLASS.
    static std::optional<X11ActiveWindow> describe(Display *display, unsigned long window);

    // Terminal emulators paste with Ctrl+Shift+V.
    bool isTerminal() const;
};
