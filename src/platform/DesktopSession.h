#pragma once

#include <QString>

// The kind of desktop session the application runs in.
namespace DesktopSession {

// True in a Wayland session (also when the application itself runs through
// XWayland): global hot keys, synthesized keys and screen capture reach only
// X11 clients there.
bool isWayland();

// The features that need an X11 session, in the words shown to the user.
QString x11OnlyFeatures();

} // namespace DesktopSession
