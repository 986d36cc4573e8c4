/*
 * Reports the application window in front and brings a given one forward, over an X connection of
 * its own that lasts as long as the object. activeWindow() finds the window, checks that it is
 * viewable and names its application, giving nothing as soon as one step fails. The window id it
 * returns is what activate() takes.
 */
#include "platform/linux/X11WindowActivator.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11AppWindows.h"
#include "shared/MainThread.h"

#include <X11/Xlib.h>

std::shared_ptr<WindowActivator> WindowActivator::create()
{
    return std::make_shared<X11WindowActivator>();
}

X11WindowActivator::X11WindowActivator()
    : m_display(XOpenDisplay(nullptr))
{
}

X11WindowActivator::~X11WindowActivator()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<ActiveWindow> X11WindowActivator::activeWindow()
{
    MainThread::expect(LogTags::platform, "X11WindowActivator::activeWindow");
    const std::optional<X11ActiveWindow> front = X11ActiveWindow::find(m_display);
    if (!front || !X11AppWindows::isMapped(m_display, front->window))
        return std::nullopt;
    const std::optional<RunningApp> app = X11AppWindows::application(m_display, front->window, DesktopEntries::shared());
    if (!app)
        return std::nullopt;
    return ActiveWindow {front->window, app->id};
}

bool X11WindowActivator::activate(quint64 window)
{
    MainThread::expect(LogTags::platform, "X11WindowActivator::activate");
    // False without a display connection or for window 0.
    return X11AppWindows::requestActivation(m_display, window);
}
