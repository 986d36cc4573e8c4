#include "onboarding/HotKeyDisplay.h"

#include "ui/HotKeys.h"
#include "shared/SettingsKeys.h"

HotKeyDisplay HotKeyDisplay::current(const Settings &settings)
{
    const HotKeys::StoredHotKey key = HotKeys::storedHotKey(settings, SettingsKeys::hotKeyPrefix);
    if (key.type != QLatin1String("modifier"))
        return {{}, HotKeys::displayName(key.type, key.code, key.modifiers)};
    const QString word = HotKeys::modifierKeyWord(key.code);
    switch (HotKeys::modifierKeySide(key.code)) {
    case HotKeys::KeySide::left: return {QStringLiteral("左侧"), word};
    case HotKeys::KeySide::right: return {QStringLiteral("右侧"), word};
    case HotKeys::KeySide::none: break;
    }
    return {{}, HotKeys::modifierKeyName(key.code)};
}
