#include "platform/linux/X11KeyGrab.h"

#include "platform/Key.h"
#include "platform/linux/XkbKeyCodes.h"
#include "shared/MainThread.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {

// The modifier bits the first of syms that the keyboard map has sits on; 0
// when none of them is on a modifier.
unsigned short modifierOf(Display *display, std::initializer_list<KeySym> syms)
{
    for (const KeySym sym : syms) {
        const unsigned int mask = XkbKeysymToModifiers(display, sym);
        if (mask != 0)
            return static_cast<unsigned short>(mask);
    }
    return 0;
}

} // namespace

std::unique_ptr<KeyGrab> KeyGrab::create()
{
    return std::make_unique<X11KeyGrab>();
}

X11KeyGrab::X11KeyGrab() = default;

X11KeyGrab::~X11KeyGrab()
{
    m_notifier.reset();
    if (m_display)
        XCloseDisplay(m_display); // gives back any grab
}

bool X11KeyGrab::connectToServer()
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
    m_display = display;
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11KeyGrab::drainEvents);
    return true;
}

std::optional<unsigned short> X11KeyGrab::modifierMask(quint64 modifierFlags) const
{
    struct FlagModifier {
        quint64 flag;
        unsigned short mask;
    };
    const std::array<FlagModifier, 5> modifiers {{
        {ModifierFlag::shift, ShiftMask},
        {ModifierFlag::ctrl, ControlMask},
        {ModifierFlag::alt, modifierOf(m_display, {XK_Alt_L, XK_Alt_R, XK_Meta_L})},
        {ModifierFlag::super, modifierOf(m_display, {XK_Super_L, XK_Super_R})},
        {ModifierFlag::fn, 0},
    }};
    unsigned short mask = 0;
    for (const FlagModifier &modifier : modifiers) {
        if (!(modifierFlags & modifier.flag))
            continue;
        if (modifier.mask == 0)
            return std::nullopt;
        mask |= modifier.mask;
    }
    return mask;
}

bool X11KeyGrab::grab(quint16 code, quint64 modifierFlags)
{
    MainThread::expect(LogTags::hotKey, "X11KeyGrab::grab");
    release();
    if (!connectToServer())
        return false;
    const std::optional<unsigned short> held = modifierMask(modifierFlags & ModifierFlag::comboMask);
    if (!held)
        return false;
    // The lock modifiers this keyboard map has, each on bits of its own.
    std::vector<unsigned short> locks;
    for (const unsigned short lock : {static_cast<unsigned short>(LockMask), modifierOf(m_display, {XK_Num_Lock}),
                                      modifierOf(m_display, {XK_Scroll_Lock})}) {
        bool distinct = lock != 0 && !(lock & *held);
        for (const unsigned short other : locks)
            distinct = distinct && !(lock & other);
        if (distinct)
            locks.push_back(lock);
    }
    const std::array<quint16, 256> codes = applicationKeyCodes(m_display);
    for (size_t keycode = 8; keycode < codes.size(); ++keycode) {
        if (codes[keycode] != code)
            continue;
        for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
            unsigned short modifiers = *held;
            for (size_t i = 0; i < locks.size(); ++i)
                if (subset & (1u << i))
                    modifiers |= locks[i];
            m_grabs.push_back({static_cast<unsigned char>(keycode), modifiers});
        }
    }
    if (m_grabs.empty())
        return false;
    // Checked requests: a refusal is known here, not later through Xlib's
    // process-wide error handler.
    xcb_connection_t *connection = XGetXCBConnection(m_display);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(m_display));
    std::vector<xcb_void_cookie_t> cookies;
    for (const Variant &variant : m_grabs)
        cookies.push_back(xcb_grab_key_checked(connection, 0, root, variant.modifiers, variant.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        release();
        return false;
    }
    drainEvents();
    return true;
}

void X11KeyGrab::release()
{
    MainThread::expect(LogTags::hotKey, "X11KeyGrab::release");
    if (m_grabs.empty())
        return;
    xcb_connection_t *connection = XGetXCBConnection(m_display);
    const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(m_display));
    for (const Variant &variant : m_grabs)
        xcb_ungrab_key(connection, variant.keycode, root, variant.modifiers);
    m_grabs.clear();
    // A round trip: once this returns, the key reaches the focused window again.
    XSync(m_display, False);
    drainEvents();
}

void X11KeyGrab::drainEvents()
{
    // Grabbed presses and releases: nothing to do with them, the key event
    // source reports the key.
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
    }
}
