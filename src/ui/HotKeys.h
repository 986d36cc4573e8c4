#pragma once

#include "platform/Key.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Settings;

// Hot keys as the settings store them and as the user reads them (pure, but
// for the keyboard map's names of keys outside the table).
namespace HotKeys {

// How a hot key fires: a modifier key tapped on its own, or a key pressed
// together with modifiers; none for a hot key the user has to set again (the
// Ask AI key, cleared when it was the dictation key too).
enum class HotKeyKind { modifier, combo, none };
// The kind of a stored type: "combo" is a combination, "none" no key,
// anything else a modifier key.
HotKeyKind hotKeyKind(const QString &storedType);
// The type a kind is stored as: "modifier", "combo" or "none".
QString storedType(HotKeyKind kind);

// A hot key as stored under prefix + "Type", "Code" and "Modifiers": the
// code clamped to 0…65535, 0 read as the prefix's default key (right Super,
// or right Alt for "askAIHotKey") unless it is a combination (0 is the A
// key), a negative mask read as none.
struct StoredHotKey {
    HotKeyKind kind = HotKeyKind::modifier;
    quint16 code = keyCodeOf(Key::rightSuper);
    quint64 modifiers = 0;
};
StoredHotKey storedHotKey(const Settings &settings, const QString &prefix);
void storeHotKey(Settings &settings, const QString &prefix, const StoredHotKey &key);
// Whether two hot keys fire on the same key press: a key that is none never does.
bool sameKey(const StoredHotKey &a, const StoredHotKey &b);
// The dictation key and the Ask AI key are never one key (each press would
// start one and stop the other). Settings that hold one key on both keep it
// as the dictation key and clear the Ask AI key; the key's name when they
// did, else empty.
QString separateSharedKey(Settings &settings);

// Names of keys in the words of a PC keyboard: "右 Super",
// "Ctrl+Shift+D".
QString displayName(HotKeyKind type, quint16 code, quint64 modifiers);
// The desktop's name of a key ("Insert", "KP 1"), else the keyboard map's
// (its X keysym name: "XF86Calculator", "Help"), "Key N" for a code no
// keyboard map names.
QString keyName(quint16 code);
// "左 Alt", "右 Super", "Fn"; the key's name for a code that is no modifier.
QString modifierKeyName(quint16 code);
// "Alt", "Super", …; empty for a code that is no modifier.
QString modifierKeyWord(quint16 code);
KeySide modifierKeySide(quint16 code);
// The held modifiers of a combination, in the order they are shown.
QStringList comboModifierNames(quint64 modifiers);
// The flag of a modifier key that can be a hot key; none for any other key
// (Caps Lock included).
std::optional<quint64> modifierFlag(quint16 code);
const QSet<QString> &dangerousCombos();
// Why a key cannot be a hot key, as the user is told it; empty when it can.
// The one rule of the guide and the settings page: a modifier key alone
// (Caps Lock excepted), or any key with modifiers, or, alone, a key that
// neither types nor locks (F keys, Insert, Menu, Pause, media keys); never
// Escape, which cancels a dictation.
QString refusal(HotKeyKind type, quint16 code, quint64 modifiers);
// refusal(), and a key that the other hot key has: why the key cannot be the
// hot key stored under prefix ("hotKey" or "askAIHotKey"); empty when it can.
QString refusal(const Settings &settings, const QString &prefix, HotKeyKind type, quint16 code, quint64 modifiers);

} // namespace HotKeys
