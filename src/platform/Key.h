#pragma once

#include <QtGlobal>

#include <optional>

// The keys the application names, under their codes in its key vocabulary:
// the numbering of a US ANSI keyboard, whatever the layout (0 is the A key,
// 9 V). The settings store these codes. Keys without a place in that
// numbering have KeyNames::unnamedKeyBase + their X keycode (see KeyNames).
enum class Key : quint16 {
    escape = 53,
    rightSuper = 54,
    leftSuper = 55,
    leftShift = 56,
    capsLock = 57,
    leftAlt = 58,
    leftCtrl = 59,
    rightShift = 60,
    rightAlt = 61,
    rightCtrl = 62,
    fn = 63, // laptops keep it to themselves: the desktop never reports it
};

constexpr quint16 keyCodeOf(Key key)
{
    return quint16(key);
}

// The modifier flags of a key event, as they stand after it. A combination's
// hot key stores its flags with these values.
namespace ModifierFlag {
constexpr quint64 capsLock = 0x10000;
constexpr quint64 shift = 0x20000;
constexpr quint64 ctrl = 0x40000;
constexpr quint64 alt = 0x80000;
constexpr quint64 super = 0x100000;
constexpr quint64 fn = 0x800000;
// The flags that count when key combinations are compared: Caps Lock does not.
constexpr quint64 comboMask = shift | ctrl | alt | super | fn;
} // namespace ModifierFlag

enum class KeySide { none, left, right };

// A modifier key: pressing or releasing it changes the modifier flags, and
// is no key-down.
struct ModifierKey {
    Key key;
    quint64 flag;
    KeySide side;
};

// The modifier key of code, none for any other key. Pure.
std::optional<ModifierKey> modifierKey(quint16 code);
