#pragma once

#include "platform/AppCatalog.h"

#include <optional>
#include <vector>

typedef struct _XDisplay Display;

class DesktopEntries;

// Application windows as the window manager lists them (EWMH). Xlib errors
// about windows that closed meanwhile are left to the process's Xlib error
// handler (Qt's xcb platform installs one that ignores them).
namespace X11AppWindows {

// Top-level client windows, top-most first.
std::vector<unsigned long> clients(Display *display);
// A window the task bar would show: a normal window, not asking to be skipped.
bool isNormal(Display *display, unsigned long window);
// Mapped and viewable (not minimised, on the current desktop).
bool isMapped(Display *display, unsigned long window);
// The process that owns window; 0 when it does not say.
qint64 processOf(Display *display, unsigned long window);
// The application window belongs to, named as AppCatalog names applications.
std::optional<RunningApp> application(Display *display, unsigned long window, DesktopEntries &entries);
// Asks the window manager to activate window, as a task bar would.
bool requestActivation(Display *display, unsigned long window);

} // namespace X11AppWindows
