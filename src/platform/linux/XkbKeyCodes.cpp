/*
 * Builds the table from X keycodes to application key codes. Every slot first gets its fallback
 * code, and then the keys whose XKB name is known are overwritten, so the table is complete even
 * when the keyboard description or its names cannot be had.
 */
#include "platform/linux/XkbKeyCodes.h"

#include "platform/KeyNames.h"

#include <QByteArray>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstring>

std::array<quint16, 256> applicationKeyCodes(Display *display)
{
    std::array<quint16, 256> codes {};
    for (int keycode = 0; keycode < int(codes.size()); ++keycode)
        codes[keycode] = quint16(KeyNames::unnamedKeyBase + keycode);
    // A mask of 0 asks for no map components; the description is needed for its keycode range and
    // as the place XkbGetNames loads the names into.
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard)
        return codes;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys) {
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code && keycode < 256; ++keycode) {
            const char *name = keyboard->names->keys[keycode].name;
            // A name that uses all four characters, such as AD01, has no terminating zero, so its
            // length must be bounded.
            const QByteArray key(name, int(strnlen(name, XkbKeyNameLength)));
            if (const std::optional<quint16> code = KeyNames::codeForXkbName(key))
                codes[keycode] = *code;
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return codes;
}
