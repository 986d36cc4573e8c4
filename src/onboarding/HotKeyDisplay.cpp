/*
 * Splits the stored hot key into side and key word when it is a left or right modifier. Any other
 * key gets one full name and an empty side.
 */
#include "onboarding/HotKeyDisplay.h"

#include "ui/HotKeys.h"
#include "shared/SettingsKeys.h"

HotKeyDisplay HotKeyDisplay::current(const Settings &settings)
{
    const HotKeys::StoredHotKey key = HotKeys::storedHotKey(settings, SettingsKeys::hotKeyPrefix);
    if (key.kind != HotKeys::HotKeyKind::modifier)
        return {{}, HotKeys::displayName(key.kind, key.code, key.modifiers)};
    const QString word = HotKeys::modifierKeyWord(key.code);
    switch (HotKeys::modifierKeySide(key.code)) {
    case KeySide::left: return {QStringLiteral("左侧"), word};
    case KeySide::right: return {QStringLiteral("右侧"), word};
    case KeySide::none: break;
    }
    // A modifier without a side keeps its whole name.
    return {{}, HotKeys::modifierKeyName(key.code)};
}
