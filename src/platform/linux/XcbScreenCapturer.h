#pragma once

#include "platform/ScreenCapturer.h"

class Settings;

// xcb GetImage of the root window on a connection of its own per capture, so
// any thread may call it. Reads nothing without the user's consent.
class XcbScreenCapturer : public ScreenCapturer
{
public:
    explicit XcbScreenCapturer(const Settings &settings);
    QImage captureDesktop() override;

private:
    const Settings &m_settings;
};
