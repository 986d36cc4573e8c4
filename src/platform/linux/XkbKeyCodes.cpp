#include "platform/linux/XkbKeyCodes.h"

#include <QHash>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstring>

std::optional<quint16> keyCodeForXkbName(const QByteArray &name)
{
    static const QHash<QByteArray, quint16> codes {
        {"AC01", 0}, {"AC02", 1}, {"AC03", 2}, {"AC04", 3}, {"AC06", 4}, {"AC05", 5}, {"AB01", 6},
        {"AB02", 7}, {"AB03", 8}, {"AB04", 9}, {"AB05", 11}, {"AD01", 12}, {"AD02", 13}, {"AD03", 14},
        {"AD04", 15}, {"AD06", 16}, {"AD05", 17}, {"AE01", 18}, {"AE02", 19}, {"AE03", 20}, {"AE04", 21},
        {"AE06", 22}, {"AE05", 23}, {"AE12", 24}, {"AE09", 25}, {"AE07", 26}, {"AE11", 27}, {"AE08", 28},
        {"AE10", 29}, {"AD12", 30}, {"AD09", 31}, {"AD07", 32}, {"AD11", 33}, {"AD08", 34}, {"AD10", 35},
        {"RTRN", 36}, {"AC09", 37}, {"AC07", 38}, {"AC11", 39}, {"AC08", 40}, {"AC10", 41}, {"BKSL", 42},
        {"AB08", 43}, {"AB10", 44}, {"AB06", 45}, {"AB07", 46}, {"AB09", 47}, {"TAB", 48}, {"SPCE", 49},
        {"TLDE", 50}, {"BKSP", 51}, {"ESC", 53}, {"RWIN", 54}, {"LWIN", 55}, {"LFSH", 56}, {"CAPS", 57},
        {"LALT", 58}, {"LCTL", 59}, {"RTSH", 60}, {"RALT", 61}, {"RCTL", 62}, {"FK05", 96}, {"FK06", 97},
        {"FK07", 98}, {"FK03", 99}, {"FK08", 100}, {"FK09", 101}, {"FK11", 103}, {"FK13", 105},
        {"FK14", 107}, {"FK10", 109}, {"FK12", 111}, {"FK15", 113}, {"FK04", 118}, {"FK02", 120},
        {"FK01", 122}, {"LEFT", 123}, {"RGHT", 124}, {"DOWN", 125}, {"UP", 126},
        // Aliases some keymaps use for the Super keys.
        {"LMTA", 55}, {"RMTA", 54},
    };
    const auto it = codes.constFind(name);
    if (it == codes.constEnd())
        return std::nullopt;
    return *it;
}

std::array<quint16, 256> applicationKeyCodes(Display *display)
{
    std::array<quint16, 256> codes {};
    for (int keycode = 0; keycode < int(codes.size()); ++keycode)
        codes[keycode] = quint16(unnamedKeyBase + keycode);
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard)
        return codes;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys) {
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code && keycode < 256; ++keycode) {
            const char *name = keyboard->names->keys[keycode].name;
            const QByteArray key(name, int(strnlen(name, XkbKeyNameLength)));
            if (const std::optional<quint16> code = keyCodeForXkbName(key))
                codes[keycode] = *code;
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return codes;
}
