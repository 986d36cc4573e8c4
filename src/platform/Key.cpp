/*
 * Maps a key code to its modifier flag and side by a linear search of one constant table, so no
 * state is kept.
 */
#include "platform/Key.h"

namespace {

// Left and right keys share one flag; only the side tells them apart.
constexpr ModifierKey modifierKeys[] = {
    {Key::rightSuper, ModifierFlag::super, KeySide::right},
    {Key::leftSuper, ModifierFlag::super, KeySide::left},
    {Key::leftShift, ModifierFlag::shift, KeySide::left},
    {Key::capsLock, ModifierFlag::capsLock, KeySide::none},
    {Key::leftAlt, ModifierFlag::alt, KeySide::left},
    {Key::leftCtrl, ModifierFlag::ctrl, KeySide::left},
    {Key::rightShift, ModifierFlag::shift, KeySide::right},
    {Key::rightAlt, ModifierFlag::alt, KeySide::right},
    {Key::rightCtrl, ModifierFlag::ctrl, KeySide::right},
    {Key::fn, ModifierFlag::fn, KeySide::none},
};

} // namespace

std::optional<ModifierKey> modifierKey(quint16 code)
{
    // Code 60 matches rightShift, giving shift and right; code 9 matches no row.
    for (const ModifierKey &key : modifierKeys)
        if (keyCodeOf(key.key) == code)
            return key;
    return std::nullopt;
}
