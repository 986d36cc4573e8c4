#pragma once

#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

// A setting as the settings page shows it: the stored value, else the
// table's default, else what an absent key means.
inline QVariant storedSetting(const Settings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    return value.isValid() ? value : SettingsKeys::defaultValue(key);
}
