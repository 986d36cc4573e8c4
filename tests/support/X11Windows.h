#pragma once

#include <QByteArray>
#include <QList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

// Top-level windows of the X display in DISPLAY, as another client sees them.
namespace X11Windows {

// Client windows as a window manager lists them, else the root's children
// (a display without a window manager does not reparent).
inline QList<Window> clientWindows(Display *display)
{
    QList<Window> windows;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW,
                           &type, &format, &items, &after, &data) == Success && data) {
        const auto *listed = reinterpret_cast<const Window *>(data);
        windows = QList<Window>(listed, listed + items);
        XFree(data);
    }
    unsigned int count = 0;
    if (windows.isEmpty() && XQueryTree(display, root, &root, &parent, &children, &count)) {
        windows = QList<Window>(children, children + count);
        if (children)
            XFree(children);
    }
    return windows;
}

// Calls found(display, window) for every top-level window whose _NET_WM_NAME
// is title; false when the display cannot be opened or none has it.
inline bool withWindow(const QByteArray &title, const std::function<void(Display *, Window)> &found)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    bool any = false;
    for (const Window window : clientWindows(display)) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &items, &after, &data) !=
                Success
            || !data)
            continue;
        if (QByteArray(reinterpret_cast<const char *>(data), int(items)) == title) {
            found(display, window);
            any = true;
        }
        XFree(data);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return any;
}

// Sends the window titled title a client message of type carrying data, to
// the window itself or, for a request to the window manager, to the root window.
inline bool sendMessage(const QByteArray &title, const char *type, const std::function<long(Display *)> &data,
                        bool toWindowManager)
{
    return withWindow(title, [&](Display *display, Window window) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = data(display);
        event.xclient.data.l[1] = CurrentTime;
        if (toWindowManager)
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
        else
            XSendEvent(display, window, False, NoEventMask, &event);
    });
}

// Brings the window titled title to the front with the keyboard focus, as a
// click on its taskbar entry does (a pager's request, which window managers grant).
inline bool activate(const QByteArray &title)
{
    return sendMessage(title, "_NET_ACTIVE_WINDOW", [](Display *) { return 2L; /* from a pager */ }, true);
}

// Asks the window titled title to close, as a window manager's close button does.
inline bool close(const QByteArray &title)
{
    const auto deleteWindow = [](Display *display) { return long(XInternAtom(display, "WM_DELETE_WINDOW", False)); };
    return sendMessage(title, "WM_PROTOCOLS", deleteWindow, false);
}

// Whether the window manager names the window titled title as the active one.
inline bool isActive(const QByteArray &title)
{
    bool active = false;
    withWindow(title, [&active](Display *display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                               0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) != Success || !data)
            return;
        active = active || (items == 1 && *reinterpret_cast<const Window *>(data) == window);
        XFree(data);
    });
    return active;
}

// The names of the _NET_WM_STATE atoms of the windows titled title.
inline QList<QByteArray> states(const QByteArray &title)
{
    QList<QByteArray> names;
    withWindow(title, [&names](Display *display, Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                               &type, &format, &items, &after, &data) != Success || !data)
            return;
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < items; ++i) {
            char *name = XGetAtomName(display, atoms[i]);
            names << QByteArray(name);
            XFree(name);
        }
        XFree(data);
    });
    return names;
}

// The first window, from the root down, of process pid (its _NET_WM_PID)
// that accept takes (any, without it); 0 when there is none.
inline Window windowOfProcess(Display *display, qint64 pid, const std::function<bool(Window)> &accept = {})
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::function<Window(Window)> search = [&](Window window) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success && data) {
            const bool ours = items == 1 && qint64(*reinterpret_cast<const unsigned long *>(data)) == pid;
            XFree(data);
            if (ours && (!accept || accept(window)))
                return window;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i)
                found = search(children[i]);
            if (children)
                XFree(children);
        }
        return found;
    };
    return search(DefaultRootWindow(display));
}

// Closes the X connection that made a window of process pid (its
// _NET_WM_PID), as the server does to its clients when it goes away; false
// when no window of that process is found.
inline bool killConnectionOf(qint64 pid)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = windowOfProcess(display, pid);
    if (window)
        XKillClient(display, window);
    XCloseDisplay(display);
    return window != 0;
}

} // namespace X11Windows
