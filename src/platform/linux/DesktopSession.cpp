/*
 * Tells Wayland sessions from others and shows or hides a window's taskbar entry over xcb. The
 * entry hangs on the skip-taskbar atom in the window's _NET_WM_STATE: for a visible window a
 * request goes to the window manager, for an unexposed one the property is rewritten, and a window
 * that is visible but not yet exposed gets both. Without an X11 connection, a window or the two
 * atoms, nothing changes.
 */
#include "platform/DesktopSession.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // Waits for the server's answer; a failed request gives XCB_ATOM_NONE, and the reply is the
    // caller's to free.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

bool DesktopSession::isWayland()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString DesktopSession::x11OnlyFeatures()
{
    return QStringLiteral("全局快捷键、文字输入到其他应用、屏幕上下文");
}

void DesktopSession::setTaskbarEntry(QWindow *window, bool shown)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // winId() creates the native window if there is none yet, so the property below has a window
    // to sit on.
    const xcb_window_t id = xcb_window_t(window->winId());

    if (window->isVisible()) {
        // A shown window asks the window manager.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = shown ? 0 : 1; // remove : add
        event.data.data32[1] = skip;
        event.data.data32[3] = 1; // from an application
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // Sent to the root window with these masks, as the window manager listens there for state
        // requests.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }
    if (!window->isExposed()) {
        // A window not on screen yet (also one being shown, whose surface is
        // just created) carries the state for the window manager to read when it maps it.
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (reply && reply->format == 32) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four: 12 bytes are 3 atoms.
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // The other states are kept, and erasing first prevents a duplicate when the atom is added
        // again.
        std::erase(atoms, skip);
        if (!shown)
            atoms.push_back(skip);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.data());
    }
    // xcb buffers its requests; without the flush they could sit unsent.
    xcb_flush(connection);
}
