/*
 * Reads and writes the consent as one boolean setting; both functions have to use the same key.
 */
#include "platform/ScreenCaptureConsent.h"

#include "shared/Settings.h"
#include "shared/SettingsKeys.h"

namespace ScreenCaptureConsent {

bool preflight(const Settings &settings)
{
    return settings.boolValue(SettingsKeys::screenCaptureConsent);
}

void record(Settings &settings, bool granted)
{
    settings.setValue(SettingsKeys::screenCaptureConsent, granted);
}

} // namespace ScreenCaptureConsent
