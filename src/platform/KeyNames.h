#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application's key vocabulary (see Key) against the desktop's own
// names of keys: the XKB key name ("RWIN", "AC01", "INS") that the keyboard
// map gives each key whatever its layout or keycode numbering, and the name a
// user reads ("Insert", "KP 1", "Mute"). Keys of a US ANSI layout have their
// codes in that keyboard's numbering; the others have unnamedKeyBase + their
// keycode on an X server with evdev numbering. Pure.
namespace KeyNames {

// Codes for keys outside the table: unnamedKeyBase + the X keycode.
constexpr quint16 unnamedKeyBase = 0x1000;

// The code of an XKB key name. Alt Gr keys ("RALT" acting as
// ISO_Level3_Shift) keep the right Alt key's code.
std::optional<quint16> codeForXkbName(const QByteArray &name);

// The name users read for the key of code, empty for a code outside the table.
// Modifier keys read as their word alone ("Super", "Alt").
QString label(quint16 code);

// What a key does when pressed on its own: it types or moves through text
// (the main block's letters, digits, punctuation, Space, Enter, Tab and
// Backspace, the arrows, Home, End, Page Up, Page Down, Delete, the keypad),
// it locks (Caps Lock, Num Lock, Scroll Lock), or something else (function,
// Insert, Menu, media keys, keys outside the table).
enum class KeyUse { typing, lock, other };
KeyUse use(quint16 code);

} // namespace KeyNames
