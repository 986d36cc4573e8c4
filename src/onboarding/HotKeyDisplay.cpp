#include "onboarding/HotKeyDisplay.h"

#include "app/HotKeyManager.h"

HotKeyDisplay HotKeyDisplay::current(const Settings &settings)
{
    const HotKeyManager::StoredHotKey key = HotKeyManager::storedHotKey(settings, QStringLiteral("hotKey"));
    if (key.type != QLatin1String("modifier"))
        return {{}, HotKeyManager::displayName(key.type, key.code, key.modifiers)};
    const QString word = HotKeyManager::modifierKeyWord(key.code);
    switch (HotKeyManager::modifierKeySide(key.code)) {
    case HotKeyManager::KeySide::left: return {QStringLiteral("左侧"), word};
    case HotKeyManager::KeySide::right: return {QStringLiteral("右侧"), word};
    case HotKeyManager::KeySide::none: break;
    }
    return {{}, HotKeyManager::modifierKeyName(key.code)};
}
