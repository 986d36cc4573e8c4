#pragma once

#include <QString>

class QWindow;

// The kind of desktop session the application runs in.
namespace DesktopSession {

// True in a Wayland session (also when the application itself runs through
// XWayland): global hot keys, synthesized keys and screen capture reach only
// X11 clients there.
bool isWayland();

// The features that need an X11 session, in the words shown to the user.
QString x11OnlyFeatures();

// Whether window has an entry in the desktop's taskbar (and window switcher).
// Set it on a window before it is shown, or on a shown one; on sessions
// without X11 nothing changes.
void setTaskbarEntry(QWindow *window, bool shown);

} // namespace DesktopSession
