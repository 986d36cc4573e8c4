#pragma once

#include "platform/Permissions.h"

// The permissions as this desktop has them: a sound server with a capture
// device, an X11 session with XInput 2.1 and the accessibility bus switched
// on, and our own screen-capture consent.
class LinuxPermissions : public Permissions
{
public:
    LinuxPermissions(AudioBackend &audio, Settings &settings);

    QCoro::Task<PermissionStates> check() override;
    QCoro::Task<bool> enableAccessibilityBus() override;
    void recordScreenCaptureConsent(bool granted) override;
    bool openSystemSettings(Pane pane) override;

private:
    AudioBackend &m_audio;
    Settings &m_settings;
};
