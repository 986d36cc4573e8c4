/*
 * Sends key chords to the focused window as XTest events. sendPaste(), sendNew() and sendReturn()
 * all go through sendChord(), which maps keysyms to keycodes and presses and releases them; the
 * paste chord depends on what the front window expects. The constructor leaves m_display null when
 * the server or the XTest extension is unavailable, and every method then gives its fallback
 * answer without touching the server.
 */
#include "platform/linux/XTestKeySynthesizer.h"

#include "platform/SyntheticKeys.h"
#include "platform/linux/X11ActiveWindow.h"
#include "shared/MainThread.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

std::shared_ptr<KeySynthesizer> KeySynthesizer::create()
{
    return std::make_shared<XTestKeySynthesizer>();
}

XTestKeySynthesizer::XTestKeySynthesizer()
    : m_display(XOpenDisplay(nullptr))
{
    int event = 0, error = 0, major = 0, minor = 0;
    if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

XTestKeySynthesizer::~XTestKeySynthesizer()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XTestKeySynthesizer::modifiersHeld()
{
    MainThread::expect(LogTags::platform, "XTestKeySynthesizer::modifiersHeld");
    if (!m_display)
        return false;
    static constexpr std::array modifiers {
        XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R,
        XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift, XK_Hyper_L, XK_Hyper_R,
    };
    // XQueryKeymap fills 256 bits, one per keycode, set while the key is down. Keycode 50, for
    // instance, is bit 2 of byte 6.
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    for (KeySym sym : modifiers) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        // Code 0 means the current keyboard map has no key for this keysym, so there is no bit to
        // test.
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
}

bool XTestKeySynthesizer::sendChord(std::initializer_list<unsigned long> modifiers, unsigned long key)
{
    if (!m_display)
        return false;
    // Every keysym is resolved before the first key goes down, so a missing one returns false
    // without leaving a modifier pressed.
    std::vector<KeyCode> held;
    for (const unsigned long sym : modifiers) {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code == 0)
            return false;
        held.push_back(code);
    }
    const KeyCode code = XKeysymToKeycode(m_display, key);
    if (code == 0)
        return false;
    // The keys come back as desktop key events; they must not look like a hot key.
    SyntheticKeys::markSending();
    // Modifiers are released in reverse order of pressing. For Ctrl+Shift+V: Control down, Shift
    // down, V down, V up, Shift up, Control up.
    for (const KeyCode modifier : held)
        XTestFakeKeyEvent(m_display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
    // Sends the buffered requests and waits until the server has processed them; without it they
    // could linger in Xlib's buffer. The true result says nothing about whether the window acted
    // on the keys.
    XSync(m_display, False);
    return true;
}

X11ActiveWindow::PasteKeys XTestKeySynthesizer::frontPasteKeys() const
{
    // With no connection or no front window found, the answer is the common Ctrl+V.
    const std::optional<X11ActiveWindow> front = m_display ? X11ActiveWindow::find(m_display) : std::nullopt;
    return front ? front->pasteKeys() : X11ActiveWindow::PasteKeys::ctrlV;
}

bool XTestKeySynthesizer::pastesPrimarySelection()
{
    MainThread::expect(LogTags::platform, "XTestKeySynthesizer::pastesPrimarySelection");
    // The front window is looked up afresh here and again in sendPaste(), so the two can disagree
    // if focus moves in between.
    return frontPasteKeys() == X11ActiveWindow::PasteKeys::shiftInsert;
}

bool XTestKeySynthesizer::sendPaste()
{
    MainThread::expect(LogTags::platform, "XTestKeySynthesizer::sendPaste");
    if (!m_display)
        return false;
    switch (frontPasteKeys()) {
    case X11ActiveWindow::PasteKeys::shiftInsert:
        return sendChord({XK_Shift_L}, XK_Insert);
    case X11ActiveWindow::PasteKeys::ctrlShiftV:
        return sendChord({XK_Control_L, XK_Shift_L}, XK_v);
    case X11ActiveWindow::PasteKeys::ctrlV:
        break;
    }
    return sendChord({XK_Control_L}, XK_v);
}

bool XTestKeySynthesizer::sendNew()
{
    MainThread::expect(LogTags::platform, "XTestKeySynthesizer::sendNew");
    return sendChord({XK_Control_L}, XK_n);
}

bool XTestKeySynthesizer::sendReturn()
{
    MainThread::expect(LogTags::platform, "XTestKeySynthesizer::sendReturn");
    // With no modifiers the chord is a plain tap of the key.
    return sendChord({}, XK_Return);
}
