#include "ScreenCaptureConsent.h"

#include "Settings.h"
#include "SettingsKeys.h"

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
