#pragma once

class Settings;

// X11 lets any client read the screen, so the permission to capture it is the
// user's explicit consent, kept in the setting "screenCaptureConsent". Without
// it nothing is captured.
namespace ScreenCaptureConsent {

// Whether the user has agreed (false when never asked).
bool preflight(const Settings &settings);

// Records the user's answer from our consent prompt.
void record(Settings &settings, bool granted);

} // namespace ScreenCaptureConsent
