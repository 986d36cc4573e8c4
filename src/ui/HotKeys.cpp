#include "ui/HotKeys.h"

#include "platform/KeyEventSource.h"
#include "platform/KeyNames.h"
#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace HotKeys {

StoredHotKey storedHotKey(const Settings &settings, const QString &prefix)
{
    StoredHotKey key;
    const QString typeKey = prefix + QStringLiteral("Type");
    key.type = settings.contains(typeKey) ? settings.stringValue(typeKey) : QStringLiteral("modifier");
    key.code = quint16(std::clamp<qint64>(settings.value(prefix + QStringLiteral("Code")).toLongLong(), 0, 65535));
    // 0 is no modifier key (an absent code reads as 0), but in a combination it is the A key.
    if (key.code == 0 && key.type != QLatin1String("combo"))
        key.code = prefix == SettingsKeys::askAIHotKeyPrefix ? 61 : 54;
    // A negative mask is no mask at all.
    const qint64 modifiers = settings.value(prefix + QStringLiteral("Modifiers")).toLongLong();
    key.modifiers = modifiers < 0 ? 0 : quint64(modifiers);
    return key;
}

std::optional<quint64> modifierFlag(quint16 code)
{
    switch (code) {
    case 54:
    case 55: return ModifierFlag::command;
    case 56:
    case 60: return ModifierFlag::shift;
    case 58:
    case 61: return ModifierFlag::option;
    case 59:
    case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return std::nullopt;
    }
}

QString modifierKeyWord(quint16 code)
{
    switch (code) {
    case 54:
    case 55: return QStringLiteral("Super");
    case 56:
    case 60: return QStringLiteral("Shift");
    case 58:
    case 61: return QStringLiteral("Alt");
    case 59:
    case 62: return QStringLiteral("Ctrl");
    case 63: return QStringLiteral("Fn");
    default: return {};
    }
}

KeySide modifierKeySide(quint16 code)
{
    switch (code) {
    case 55:
    case 56:
    case 58:
    case 59: return KeySide::left;
    case 54:
    case 60:
    case 61:
    case 62: return KeySide::right;
    default: return KeySide::none;
    }
}

QString modifierKeyName(quint16 code)
{
    const QString word = modifierKeyWord(code);
    if (word.isEmpty())
        return keyName(code);
    switch (modifierKeySide(code)) {
    case KeySide::left: return QStringLiteral("左 ") + word;
    case KeySide::right: return QStringLiteral("右 ") + word;
    case KeySide::none: break;
    }
    return word;
}

QString keyName(quint16 code)
{
    const QString name = KeyNames::label(code);
    return name.isEmpty() ? QStringLiteral("Key ") + QString::number(code) : name;
}

QString displayName(const QString &type, quint16 code, quint64 modifiers)
{
    if (type != QLatin1String("combo"))
        return modifierKeyName(code);
    QStringList keys = comboModifierNames(modifiers);
    keys.append(keyName(code));
    return keys.join(u'+');
}

QStringList comboModifierNames(quint64 modifiers)
{
    static const std::array<std::pair<quint64, QString>, 5> order {{
        {ModifierFlag::function, QStringLiteral("Fn")},
        {ModifierFlag::control, QStringLiteral("Ctrl")},
        {ModifierFlag::option, QStringLiteral("Alt")},
        {ModifierFlag::shift, QStringLiteral("Shift")},
        {ModifierFlag::command, QStringLiteral("Super")},
    }};
    QStringList names;
    for (const auto &[flag, name] : order)
        if (modifiers & flag)
            names.append(name);
    return names;
}

const QSet<QString> &dangerousCombos()
{
    // The shortcuts every application and this desktop answer to.
    static const QSet<QString> combos {
        QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V"), QStringLiteral("Ctrl+X"), QStringLiteral("Ctrl+Z"),
        QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+S"), QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+W"),
        QStringLiteral("Ctrl+T"), QStringLiteral("Ctrl+N"), QStringLiteral("Super+Space"), QStringLiteral("Alt+Tab"),
    };
    return combos;
}

} // namespace HotKeys
