#include "onboarding/HotKeyDisplay.h"

#include "app/HotKeyManager.h"

#include <QHash>

HotKeyDisplay HotKeyDisplay::current(const Settings &settings)
{
    const HotKeyManager::StoredHotKey key = HotKeyManager::storedHotKey(settings, QStringLiteral("hotKey"));
    if (key.type != QLatin1String("modifier"))
        return {{}, {}, HotKeyManager::displayName(key.type, key.code, key.modifiers)};
    static const QHash<quint16, HotKeyDisplay> modifiers {
        {54, {QStringLiteral("右侧"), QStringLiteral("⌘"), QStringLiteral("Command")}},
        {55, {QStringLiteral("左侧"), QStringLiteral("⌘"), QStringLiteral("Command")}},
        {56, {QStringLiteral("左侧"), QStringLiteral("⇧"), QStringLiteral("Shift")}},
        {58, {QStringLiteral("左侧"), QStringLiteral("⌥"), QStringLiteral("Option")}},
        {59, {QStringLiteral("左侧"), QStringLiteral("⌃"), QStringLiteral("Control")}},
        {60, {QStringLiteral("右侧"), QStringLiteral("⇧"), QStringLiteral("Shift")}},
        {61, {QStringLiteral("右侧"), QStringLiteral("⌥"), QStringLiteral("Option")}},
        {62, {QStringLiteral("右侧"), QStringLiteral("⌃"), QStringLiteral("Control")}},
        {63, {{}, {}, QStringLiteral("Fn")}},
    };
    return modifiers.value(key.code, {{}, {}, QStringLiteral("Key ") + QString::number(key.code)});
}
