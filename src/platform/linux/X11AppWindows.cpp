/*
 * Lists, filters and names application windows from the properties the window manager and the
 * clients set, and asks the window manager to activate one. No state is kept between calls:
 * clients() yields window ids, and the other functions query the server afresh for the id they are
 * given, so a window may close between two calls. application() joins the window's class with the
 * desktop entries to get an id, a name and an icon.
 */
#include "platform/linux/X11AppWindows.h"

#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11Property.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace {

// More windows than this are not looked at.
constexpr long maxClients = 4096;
// Upper limit on the types or states read from one window; further ones are ignored.
constexpr long maxAtoms = 64;

Atom atom(Display *display, const char *name)
{
    // True means "only if it exists": a name the server does not know gives None instead of a new
    // atom.
    return XInternAtom(display, name, True);
}

bool contains(const std::vector<unsigned long> &values, Atom value)
{
    // None stands for an unknown name, so it must not count as found even if the list holds a 0.
    return value != None && std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

namespace X11AppWindows {

std::vector<unsigned long> clients(Display *display)
{
    if (!display)
        return {};
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned long> windows =
        X11Property::items(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, maxClients);
    // This list is in mapping order, oldest first, so the reversal below puts the latest mapped
    // window first.
    if (windows.empty())
        windows = X11Property::items(display, root, "_NET_CLIENT_LIST", XA_WINDOW, maxClients);
    std::reverse(windows.begin(), windows.end()); // the stacking list is bottom to top
    return windows;
}

bool isNormal(Display *display, unsigned long window)
{
    const std::vector<unsigned long> types =
        X11Property::items(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, maxAtoms);
    // The first type the window names is its type; a window naming none is normal.
    if (!types.empty() && types.front() != atom(display, "_NET_WM_WINDOW_TYPE_NORMAL"))
        return false;
    const std::vector<unsigned long> states = X11Property::items(display, window, "_NET_WM_STATE", XA_ATOM, maxAtoms);
    return !contains(states, atom(display, "_NET_WM_STATE_SKIP_TASKBAR"));
}

bool isMapped(Display *display, unsigned long window)
{
    XWindowAttributes attributes {};
    // IsViewable also requires every ancestor to be mapped, so a window inside an unmapped frame
    // does not count.
    return display && window != 0 && XGetWindowAttributes(display, window, &attributes)
        && attributes.map_state == IsViewable;
}

qint64 processOf(Display *display, unsigned long window)
{
    return qint64(X11Property::item(display, window, "_NET_WM_PID", XA_CARDINAL).value_or(0));
}

std::optional<RunningApp> application(Display *display, unsigned long window, DesktopEntries &entries)
{
    const std::optional<X11ActiveWindow> described = X11ActiveWindow::describe(display, window);
    if (!described)
        return std::nullopt;
    WindowClass windowClass {QString::fromUtf8(X11Property::text(display, window, "_GTK_APPLICATION_ID")),
                             described->wmClass, described->wmInstance};
    // The GTK id wins; the KDE property is read just when that one is absent or empty.
    if (windowClass.applicationId.isEmpty())
        windowClass.applicationId = QString::fromUtf8(X11Property::text(display, window, "_KDE_NET_WM_DESKTOP_FILE"));
    RunningApp app;
    app.window = window;
    if (const std::optional<InstalledApp> entry = entries.forWindow(windowClass)) {
        app.id = entry->id;
        app.name = entry->name;
        app.iconName = entry->iconName;
    } else {
        // Without a desktop entry the class serves as the id, or the instance if the class is
        // empty; name and iconName are not filled in.
        app.id = described->wmClass.isEmpty() ? described->wmInstance : described->wmClass;
    }
    if (app.id.isEmpty())
        return std::nullopt;
    return app;
}

bool requestActivation(Display *display, unsigned long window)
{
    const Atom active = display ? atom(display, "_NET_ACTIVE_WINDOW") : None;
    if (active == None || window == 0)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager or task bar, acting for the user
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    // The window manager listens on the root window under these two masks, so the event goes there
    // and names its target in xclient.window. True means the event was sent, not that the window
    // was activated.
    const bool sent = XSendEvent(display, DefaultRootWindow(display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event)
        != 0;
    // Xlib buffers the event; without the flush it could wait until a later call on this
    // connection.
    XFlush(display);
    return sent;
}

} // namespace X11AppWindows
