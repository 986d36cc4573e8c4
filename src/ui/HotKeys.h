#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Settings;

// Hot keys as the settings store them and as the user reads them (pure).
namespace HotKeys {

// A hot key as stored under prefix + "Type", "Code" and "Modifiers": the
// code clamped to 0…65535, 0 read as the prefix's default key (54, or 61
// for "askAIHotKey") unless the type is "combo" (0 is the A key), a
// negative mask read as none.
struct StoredHotKey {
    QString type;
    quint16 code = 54;
    quint64 modifiers = 0;
};
StoredHotKey storedHotKey(const Settings &settings, const QString &prefix);

// Names of keys in the words of a PC keyboard (pure): "右 Super",
// "Ctrl+Shift+D". Stored codes keep their own meaning (54 right Super,
// 61 right Alt).
enum class KeySide { none, left, right };
QString displayName(const QString &type, quint16 code, quint64 modifiers);
// The desktop's name of a key ("Insert", "KP 1"), "Key N" for a code no
// keyboard map names.
QString keyName(quint16 code);
// "左 Alt", "右 Super", "Fn"; the key's name for a code that is no modifier.
QString modifierKeyName(quint16 code);
// "Alt", "Super", …; empty for a code that is no modifier.
QString modifierKeyWord(quint16 code);
KeySide modifierKeySide(quint16 code);
// The held modifiers of a combination, in the order they are shown.
QStringList comboModifierNames(quint64 modifiers);
std::optional<quint64> modifierFlag(quint16 code);
const QSet<QString> &dangerousCombos();

} // namespace HotKeys
