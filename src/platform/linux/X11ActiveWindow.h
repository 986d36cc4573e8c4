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

    // The keys the window pastes with: Ctrl+V; Ctrl+Shift+V in most terminal
    // emulators, where Ctrl+V types a control character; Shift+Insert in
    // xterm and the rxvt family, which paste the primary selection with it.
    enum class PasteKeys { ctrlV, ctrlShiftV, shiftInsert };
    PasteKeys pasteKeys() const;
};
