#include "platform/linux/X11EscapeKeyGrab.h"

#include "platform/Key.h"
#include "platform/linux/XkbKeyCodes.h"

#include <QGuiApplication>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {

// The modifier bit Num Lock sits on in this keyboard map (usually Mod2); 0
// when no modifier carries it.
unsigned short numLockMask(Display *display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return 0;
    unsigned short mask = 0;
    for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                mask = static_cast<unsigned short>(1u << modifier);
        }
    }
    XFreeModifiermap(map);
    return mask;
}

} // namespace

std::unique_ptr<EscapeKeyGrab> EscapeKeyGrab::create()
{
    return std::make_unique<X11EscapeKeyGrab>();
}

X11EscapeKeyGrab::X11EscapeKeyGrab() = default;

X11EscapeKeyGrab::~X11EscapeKeyGrab()
{
    m_notifier.reset();
    if (m_display)
        XCloseDisplay(m_display); // gives back any grab
}

bool X11EscapeKeyGrab::connectToServer()
{
    if (m_display)
        return true;
    // Only a Qt session on X11: under Wayland an X server may exist
    // (Xwayland), but grabbing there would only reach its own clients.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const std::array<quint16, 256> codes = applicationKeyCodes(display);
    m_keycodes.clear();
    for (size_t keycode = 8; keycode < codes.size(); ++keycode) {
        if (codes[keycode] == keyCodeOf(Key::escape))
            m_keycodes.push_back(static_cast<unsigned char>(keycode));
    }
    const unsigned short numLock = numLockMask(display);
    m_modifierSets = {0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
        m_modifierSets.push_back(numLock);
        m_modifierSets.push_back(numLock | XCB_MOD_MASK_LOCK);
    }
    m_display = display;
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11EscapeKeyGrab::drainEvents);
    return true;
}

bool X11EscapeKeyGrab::arm()
{
    if (m_armed)
        return true;
    if (!connectToServer() || m_keycodes.empty())
        return false;
    // Checked requests: a refusal is known here, not later through Xlib's
    // process-wide error handler.
    xcb_connection_t *connection = XGetXCBConnection(m_display);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(m_display));
    std::vector<xcb_void_cookie_t> cookies;
    for (const unsigned char keycode : m_keycodes) {
        for (const unsigned short modifiers : m_modifierSets)
            cookies.push_back(xcb_grab_key_checked(connection, 0, root, modifiers, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        ungrabAll();
        return false;
    }
    m_armed = true;
    drainEvents();
    return true;
}

void X11EscapeKeyGrab::release()
{
    if (!m_armed)
        return;
    ungrabAll();
    m_armed = false;
}

void X11EscapeKeyGrab::ungrabAll()
{
    xcb_connection_t *connection = XGetXCBConnection(m_display);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(m_display));
    for (const unsigned char keycode : m_keycodes) {
        for (const unsigned short modifiers : m_modifierSets)
            xcb_ungrab_key(connection, keycode, root, modifiers);
    }
    // A round trip: once this returns, Escape reaches the focused window again.
    XSync(m_display, False);
    drainEvents();
}

void X11EscapeKeyGrab::drainEvents()
{
    // Grabbed Escape presses and releases: nothing to do with them, the key
    // event source reports the key.
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
}
