/*
 * Grabs plain Escape on demand; arming again keeps the held grab, since grab() would first release
 * it.
 */
#include "platform/linux/X11EscapeKeyGrab.h"

#include "platform/Key.h"
#include "shared/MainThread.h"

std::unique_ptr<EscapeKeyGrab> EscapeKeyGrab::create()
{
    return std::make_unique<X11EscapeKeyGrab>();
}

bool X11EscapeKeyGrab::arm()
{
    MainThread::expect(LogTags::app, "X11EscapeKeyGrab::arm");
    return m_grab.isGrabbed() || m_grab.grab(keyCodeOf(Key::escape), 0);
}
