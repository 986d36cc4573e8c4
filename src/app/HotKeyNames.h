#pragma once

#include <QString>

#include <cstdint>

// How a hot key reads to the user. Key codes are the virtual key codes the
// settings store (54 right Command … 63 Fn); modifier masks use the flags
// Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000, Fn 0x800000.
namespace HotKeyNames {

// "A", "Space", "F5", "←" …; an unknown code reads "Key" and its number.
QString keyName(std::uint16_t code);
// "右 ⌘", "左 ⇧", "Fn" …; an unknown code reads "Key " and its number.
QString modifierKeyName(std::uint16_t code);
// A "combo" key reads as its modifier symbols (Fn ⌃ ⌥ ⇧ ⌘) and its key name;
// any other type reads as the modifier key's name.
QString displayName(const QString &type, std::uint16_t code, std::uint32_t modifiers);

// A stored dictation hot key as the hot-key loader reads it: a code above
// 65535 reads 65535, below 1 the default 54; a negative mask reads 0.
struct StoredHotKey {
    QString type;
    std::uint16_t code = 54;
    std::uint32_t modifiers = 0;
};
StoredHotKey readStored(const QString &type, qint64 code, qint64 modifiers);

} // namespace HotKeyNames
