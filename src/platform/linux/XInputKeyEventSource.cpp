/*
 * Turns the X server's raw key events into KeyEvent signals. start() opens a connection, builds
 * the keycode table, finds the XTEST device and selects raw events on the root window; a socket
 * notifier then calls readEvents(), which drains the queue into handleRaw() for filtering,
 * translation and emission. A non-null m_display doubles as the running flag, and m_heldModifiers
 * carries modifier state from one event to the next. start() and stop() expect the main thread.
 */
#include "platform/linux/XInputKeyEventSource.h"

#include "platform/SyntheticKeys.h"
#include "platform/linux/XkbKeyCodes.h"
#include "shared/DebugLog.h"
#include "shared/MainThread.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace {

// Zero means that code is no modifier; handleRaw() uses this to tell modifiers from ordinary keys.
quint64 flagOf(quint16 code)
{
    const std::optional<ModifierKey> modifier = modifierKey(code);
    return modifier ? modifier->flag : 0;
}

} // namespace

std::shared_ptr<KeyEventSource> KeyEventSource::create()
{
    return std::make_shared<XInputKeyEventSource>();
}

XInputKeyEventSource::XInputKeyEventSource() = default;

bool XInputKeyEventSource::hasXInput21(Display *display, int *opcode)
{
    int event = 0, error = 0;
    // XIQueryVersion reads these as the version the client asks for and overwrites them with the
    // one the server grants, so a server that has only 2.0 leaves minor at 0 and fails the test.
    int major = 2, minor = 1;
    return XQueryExtension(display, "XInputExtension", opcode, &event, &error)
        && XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
}

bool XInputKeyEventSource::sessionHasXInput21()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0;
    const bool available = hasXInput21(display, &opcode);
    XCloseDisplay(display);
    return available;
}

XInputKeyEventSource::~XInputKeyEventSource()
{
    stop();
}

bool XInputKeyEventSource::start()
{
    MainThread::expect(LogTags::hotKey, "XInputKeyEventSource::start");
    if (m_display)
        return true;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    if (!hasXInput21(display, &m_opcode)) {
        debugWarning(LogTags::hotKey, QStringLiteral("XInput 2.1 不可用"));
        XCloseDisplay(display);
        return false;
    }

    // Key names of this keyboard map: the layout-independent vocabulary.
    m_codes = applicationKeyCodes(display);

    int devices = 0;
    // Stays -1, which matches no real device id, when no XTEST keyboard is found; with several,
    // the last one listed wins.
    m_xtestDevice = -1;
    if (XIDeviceInfo *info = XIQueryDevice(display, XIAllDevices, &devices)) {
        for (int i = 0; i < devices; ++i) {
            if (info[i].use == XISlaveKeyboard && std::strstr(info[i].name, "XTEST"))
                m_xtestDevice = info[i].deviceid;
        }
        XIFreeDeviceInfo(info);
    }

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    // Selecting on the masters reports a keystroke once, while sourceid still names the physical
    // or XTEST slave it came from, which handleRaw() compares.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // A round trip: once start() returns, the server sends us every key event.
    XSync(display, False);

    // Set only after every step that can fail, so isRunning() stays false after a failed start.
    // Modifiers left from an earlier run are dropped, because their releases may have gone unseen
    // while stopped.
    m_display = display;
    m_heldModifiers.clear();
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XInputKeyEventSource::readEvents);
    // XSync may already have moved events from the socket into Xlib's own queue. The notifier
    // watches only the socket and would not fire for those, so they are read here.
    readEvents();
    return true;
}

void XInputKeyEventSource::stop()
{
    MainThread::expect(LogTags::hotKey, "XInputKeyEventSource::stop");
    // The notifier watches the connection's descriptor, so it goes before XCloseDisplay closes
    // that descriptor.
    m_notifier.reset();
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

void XInputKeyEventSource::readEvents()
{
    // m_display is tested on each round because handleRaw() emits to receivers and stop() sets it
    // to null.
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        // A successful XGetEventData allocates the event's data, so both paths below must call
        // XFreeEventData; when it fails there is nothing to free.
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            // The fields are copied and the data freed before handleRaw() runs receivers' code, so
            // no cookie is outstanding during the signal.
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            const int type = cookie->evtype;
            const int source = raw->sourceid;
            const int keycode = raw->detail;
            const qint64 time = qint64(raw->time);
            XFreeEventData(m_display, cookie);
            handleRaw(type, source, keycode, time);
            continue;
        }
        XFreeEventData(m_display, cookie);
    }
}

void XInputKeyEventSource::handleRaw(int type, int sourceId, int keycode, qint64 time)
{
    // Both conditions are needed: XTEST keys from other programs pass unless this process has just
    // sent some itself.
    if (sourceId == m_xtestDevice && SyntheticKeys::recentlySent())
        return;
    if (keycode < 0 || keycode >= int(m_codes.size()))
        return;
    const quint16 code = m_codes[keycode];
    const bool press = type == XI_RawKeyPress;
    KeyEvent event;
    event.keyCode = code;
    event.time = time;
    // The set changes before the flags are computed, so a modifier's press already carries its own
    // flag and its release no longer does. Pressing a modifier, then a letter, releasing the
    // letter, then the modifier gives flagsChanged, keyDown, flagsChanged; the letter's release is
    // dropped.
    if (flagOf(code) != 0) {
        if (press)
            m_heldModifiers.insert(code);
        else
            m_heldModifiers.remove(code);
        event.kind = KeyEvent::Kind::flagsChanged;
    } else if (press) {
        event.kind = KeyEvent::Kind::keyDown;
    } else {
        return;
    }
    event.modifierFlags = currentFlags();
    emit keyEvent(event);
}

quint64 XInputKeyEventSource::currentFlags() const
{
    quint64 flags = 0;
    // The set holds key codes rather than flags, so when two held keys share a flag, releasing one
    // leaves the flag set.
    for (const quint16 code : m_heldModifiers)
        flags |= flagOf(code);
    return flags;
}
